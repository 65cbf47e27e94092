/*
 * Implements the import tests' helpers: finding the programs and the packaged test models,
 * counting triangles through the Assimp library as a reference, and reading figures out of printed
 * text. parseSummary, vectorAfter, numberAfter and countAfter all search for a keyword and read
 * the numbers after it, so only its first occurrence counts. readPpm and projectBox serve the
 * picture checks. The first loads a rendered P6 file, and the second works out where a bounding
 * box lands in it, using the camera in the scene text.
 */
#include "import_support.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

std::string importPath() {
    // A preprocessor macro, so the path is fixed when the tests are compiled.
    return QUELLIX_IMPORT_BIN;
}

std::optional<std::filesystem::path> testModelsDir() {
    const std::filesystem::path dir = "/usr/share/assimp/models";
    // The OBJ subfolder marks an installed package; the bare folder without it counts as missing.
    if (std::filesystem::is_directory(dir / "OBJ")) {
        return dir;
    }
    return std::nullopt;
}

long libraryTriangleCount(const std::filesystem::path& model) {
    Assimp::Importer importer;
    const aiScene* scene =
        importer.ReadFile(model.string(), aiProcess_Triangulate | aiProcess_SortByPType);
    if (scene == nullptr || scene->mRootNode == nullptr) {
        return -1;
    }
    long count = 0;
    // Depth-first over the node tree with an explicit stack. A mesh listed by several nodes is
    // counted once for each node that lists it.
    std::vector<const aiNode*> pending = {scene->mRootNode};
    while (!pending.empty()) {
        const aiNode* node = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), node->mChildren, node->mChildren + node->mNumChildren);
        for (unsigned k = 0; k < node->mNumMeshes; ++k) {
            const aiMesh* mesh = scene->mMeshes[node->mMeshes[k]];
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
                count += mesh->mFaces[f].mNumIndices == 3 ? 1 : 0;
            }
        }
    }
    return count;
}

long countAfter(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) {
        return -1;
    }
    // strtol skips the blanks after the label and stops at the first non-digit, so "faces left out
    // 4: ..." gives 4. When no digits follow, the result is 0.
    return std::strtol(text.c_str() + at + label.size(), nullptr, 10);
}

Summary parseSummary(const std::string& out) {
    Summary summary;
    summary.meshes = countAfter(out, "meshes");
    summary.written = countAfter(out, "faces written");
    summary.leftOut = countAfter(out, "faces left out");
    const std::size_t box = out.find("bounding box");
    if (box != std::string::npos) {
        // Only the box's own line is searched, so "to" cannot match later output; the first "to"
        // in it is the one between the two corners. With no newline after it, substr runs to the
        // end of the text.
        const std::string line = out.substr(box, out.find('\n', box) - box);
        summary.lower = vectorAfter(line, "box");
        summary.upper = vectorAfter(line, "to");
    }
    return summary;
}

std::optional<Ppm> readPpm(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    Ppm picture;
    int maxValue = 0;
    if (!(in >> magic >> picture.width >> picture.height >> maxValue) || magic != "P6" ||
        maxValue != 255) {
        return std::nullopt;
    }
    // Skips the single whitespace byte that ends the header, so the read below starts exactly at
    // the first pixel byte.
    in.get();
    // One byte per channel and three per pixel, since the header check allows only 255 as the
    // maximum.
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    if (!in.read(reinterpret_cast<char*>(picture.rgb.data()),
                 static_cast<std::streamsize>(picture.rgb.size()))) {
        return std::nullopt;
    }
    return picture;
}

std::array<double, 3> vectorAfter(const std::string& text, const std::string& keyword) {
    // NaN in every component marks a keyword that is not there.
    std::array<double, 3> v = {NAN, NAN, NAN};
    const std::size_t at = text.find(keyword);
    if (at == std::string::npos) {
        return v;
    }
    const std::size_t open = text.find('<', at);
    // The '>' after the third number ends the extraction, so "1 2 3>" yields 1, 2 and 3.
    std::istringstream in(text.substr(open + 1));
    in >> v[0] >> v[1] >> v[2];
    return v;
}

double numberAfter(const std::string& text, const std::string& keyword) {
    const std::size_t at = text.find(keyword);
    return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + keyword.size(), nullptr);
}

bool projectBox(const std::string& sceneText, const std::array<double, 3>& lower,
                const std::array<double, 3>& upper, int width, int height, PixelRect& rect) {
    const std::array<double, 3> eye = vectorAfter(sceneText, "position");
    const std::array<double, 3> target = vectorAfter(sceneText, "look_at");
    const double fov = numberAfter(sceneText, "fov");
    auto unit = [](std::array<double, 3> v) {
        const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return std::array<double, 3>{v[0] / length, v[1] / length, v[2] / length};
    };
    auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    // The camera's frame with up <0 0 1>: `right` points to the picture's right.
    const auto view = unit({target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]});
    // Horizontal and at right angles to the view, so the horizon stays level. up is right crossed
    // with view: a view of (0,1,0) gives right (1,0,0) and up (0,0,1).
    const auto right = unit({view[1], -view[0], 0});
    const std::array<double, 3> up = {right[1] * view[2] - right[2] * view[1],
                                      right[2] * view[0] - right[0] * view[2],
                                      right[0] * view[1] - right[1] * view[0]};
    const double pi = 3.141592653589793;
    // Half-width and half-height of the picture plane at depth 1. For example, fov 60 gives across
    // = tan 30° ≈ 0.577 and upDown = tan 22.5° ≈ 0.414.
    const double across = std::tan(fov / 2 * pi / 180);
    const double upDown = std::tan(fov / 2 / (4.0 / 3.0) * pi / 180);
    // Starts inverted, so the first corner sets all four sides.
    rect = {1e300, 1e300, -1e300, -1e300};
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of corner choose upper or lower for x, y and z. Corner 5 is (upper x,
        // lower y, upper z).
        const std::array<double, 3> p = {(corner & 1 ? upper : lower)[0] - eye[0],
                                         (corner & 2 ? upper : lower)[1] - eye[1],
                                         (corner & 4 ? upper : lower)[2] - eye[2]};
        const double depth = dot(p, view);
        if (depth <= 0) {
            return false;
        }
        // A point on the view axis lands in the middle, e.g. (80, 60) in a 160 x 120 picture.
        // Pixel y grows downward, hence the minus below.
        const double x = width / 2.0 * (1 + dot(p, right) / (depth * across));
        const double y = height / 2.0 * (1 - dot(p, up) / (depth * upDown));
        rect = {std::min(rect.left, x), std::min(rect.top, y), std::max(rect.right, x),
                std::max(rect.bottom, y)};
    }
    return true;
}

std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    // Only the folder's own entries, subfolders included, not what they contain.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}
