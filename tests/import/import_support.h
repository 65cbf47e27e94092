#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "run_program.h"

// Helpers of the quellix-import tests: the program, the library's test models, the
// summary it prints, and pictures rendered from what it writes.

std::string importPath();

// The folder of Debian's assimp-testmodels, if installed.
std::optional<std::filesystem::path> testModelsDir();

// Triangles over every node's meshes, as the library reads the file; -1 if it cannot.
long libraryTriangleCount(const std::filesystem::path& model);

struct Summary {
    long meshes = -1;
    long written = -1;
    long leftOut = -1;
    std::array<double, 3> lower{};
    std::array<double, 3> upper{};
};
// The figures of quellix-import's standard output; -1 where a line is missing.
Summary parseSummary(const std::string& out);

// A binary PPM picture.
struct Ppm {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};
std::optional<Ppm> readPpm(const std::filesystem::path& file);

// The value after `keyword` in `text` ("position <1 2 3>" -> 1 2 3), first occurrence.
std::array<double, 3> vectorAfter(const std::string& text, const std::string& keyword);
double numberAfter(const std::string& text, const std::string& keyword);

// The pixel rectangle that the box covers in a picture of width x height from the scene's
// camera (flat projection, up <0 0 1>, default ratio 4/3). False when a corner lies behind
// the camera.
struct PixelRect {
    double left, top, right, bottom;
};
bool projectBox(const std::string& sceneText, const std::array<double, 3>& lower,
                const std::array<double, 3>& upper, int width, int height, PixelRect& rect);

// Names of the files in `dir`, sorted.
std::vector<std::string> filesIn(const std::filesystem::path& dir);

// The number after "label" and blanks in `text`, or -1.
long countAfter(const std::string& text, const std::string& label);
