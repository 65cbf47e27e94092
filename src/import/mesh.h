#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "import/options.h"

struct aiScene;

// A model turned into what the scene files need: per mesh a surface and its faces, with
// every number already in the text form it is written in.

// A surface block's values.
struct SurfaceValues {
    std::array<double, 3> color = {0.7, 0.7, 0.7};
    double ambient = 0.1;
    double diffuse = 0.8;
    double specular = 0;
    double roughness = 0;
    double refraction = 0;
    double refractionIndex = 1;
};

// Why a face was left out.
enum class SkipReason { NotFinite, Degenerate, ZeroNormal, Count };

// Three numbers as written ("x y z") and as the scene reader will read them back.
struct Triple {
    std::array<double, 3> value;
    std::size_t textBegin; // into MeshOut::text
    std::uint8_t textLength;
};

struct MeshOut {
    std::string name;
    SurfaceValues surface;
    std::string text;                                // every number triple, back to back
    std::vector<Triple> positions;                   // one per vertex
    std::vector<Triple> normals;                     // one per vertex; empty with --flat
    std::vector<std::array<std::uint32_t, 3>> faces; // only the faces to write
};

struct ModelOut {
    std::vector<MeshOut> meshes;
    std::size_t facesWritten = 0;
    std::array<std::size_t, static_cast<int>(SkipReason::Count)> skipped = {};
    std::size_t pointsAndLines = 0;          // primitives that are no faces
    std::array<double, 3> lower = {0, 0, 0}; // box of the written faces
    std::array<double, 3> upper = {0, 0, 0};
};

const char* skipReasonText(SkipReason reason);

// Builds the meshes of every node of `scene` (each with its node's transform), turned
// z-up, scaled or fitted as `options` asks. Faces that the scene reader would refuse, or
// that could not be rendered, are counted in `skipped` and left out.
ModelOut convertModel(const aiScene& scene, const ImportOptions& options);
