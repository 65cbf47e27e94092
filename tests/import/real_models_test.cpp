/*
 * Runs the import program with --scene on packaged models of several formats, renders the written
 * scene with quellix, and checks the outcome three ways. First, the counts must add up: faces
 * written plus faces left out equal the library's triangle count, and quellix reports reading as
 * many faces as were written. Then the scene is rendered again with the model's include cut off.
 * Within the box's projected rectangle, at least one pixel in ten must differ between the two
 * pictures. Each entry of kModels becomes one test case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "import_support.h"

// Models nobody here wrote, from Debian's assimp-testmodels: each is converted with a
// scene around it, the scene is rendered by quellix, and the picture must show the model.

namespace {

struct RealModel {
    const char* file; // under the test models folder
    std::vector<std::string> options;
};

const RealModel kModels[] = {
    {"OBJ/spider.obj", {}}, // 19 meshes, materials, degenerate faces
    {"OBJ/spider.obj", {"--flat"}},
    {"OBJ/box.obj", {}},
    {"PLY/Wuson.ply", {"--up", "y"}}, // y-up although PLY defaults to z
    {"PLY/Wuson.ply", {"--up", "y", "--flat", "--fit", "10"}},
    {"PLY/cube_binary.ply", {}},
    {"STL/Spider_binary.stl", {}},
    {"STL/Spider_ascii.stl", {"--scale", "100"}},
    {"glTF2/BoxTextured-glTF/BoxTextured.gltf", {}},
    {"glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", {}}, // 115 meshes, node transforms
    {"OFF/Wuson.off", {"--up", "y"}},
    {"3DS/fels.3ds", {}},
    {"Collada/duck.dae", {}},
};

// Lets gtest print a parameter in failure messages as its file followed by its options.
void PrintTo(const RealModel& model, std::ostream* out) {
    *out << model.file << testing::PrintToString(model.options);
}

class RealModelTest : public ::testing::TestWithParam<RealModel> {};

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_P(RealModelTest, ConvertsRendersAndShowsTheModel) {
    const std::optional<std::filesystem::path> models = testModelsDir();
    if (!models) {
        GTEST_SKIP() << "assimp-testmodels is not installed (scripts/run-tests installs it)";
    }
    const RealModel& model = GetParam();
    const std::filesystem::path source = *models / model.file;
    const bool flat =
        std::find(model.options.begin(), model.options.end(), "--flat") != model.options.end();
    TempDir dir;

    std::vector<std::string> args = {source.string(), "-o", "model", "--scene"};
    args.insert(args.end(), model.options.begin(), model.options.end());
    const RunResult converted = runProgram(importPath(), args, dir.path());
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.err, "");
    const Summary summary = parseSummary(converted.out);
    ASSERT_GT(summary.written, 0) << converted.out;
    // -1 would mean the summary lacks the left-out line.
    ASSERT_GE(summary.leftOut, 0) << converted.out;
    EXPECT_EQ(summary.written + summary.leftOut, libraryTriangleCount(source))
        << "every face the library reads is written or counted as left out\n"
        << converted.out;
    // The model is read from the package folder, so the temporary folder holds only what the
    // program wrote.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"model.qlx", "model_scene.qlx"}));

    // quellix reads every face back: none refused, none lost.
    constexpr int kWidth = 160, kHeight = 120;
    const RunResult rendered = runProgram(
        quellixPath(), {"-i", "model_scene.qlx", "-r", "160", "120", "-ppm"}, dir.path());
    ASSERT_EQ(rendered.status, 0) << rendered.out << rendered.err;
    // --flat runs write plain triangles and the others write patches, and quellix reports each
    // kind on its own line.
    const long read =
        countAfter(rendered.out, flat ? "Number of triangle(s):" : "Number of patch(es):");
    EXPECT_EQ(read, summary.written) << rendered.out;

    // The same scene without the model: the floor and the sky alone.
    const std::string scene = readText(dir.path() / "model_scene.qlx");
    const std::size_t include = scene.find("include \"model.qlx\"");
    ASSERT_NE(include, std::string::npos) << scene;
    // Everything before the include line. This works only because the floor, sky and camera all
    // come before the model's include.
    dir.write("empty_scene.qlx", scene.substr(0, include));
    const RunResult background = runProgram(
        quellixPath(), {"-i", "empty_scene.qlx", "-o", "empty", "-r", "160", "120", "-ppm"},
        dir.path());
    ASSERT_EQ(background.status, 0) << background.out << background.err;

    const std::optional<Ppm> withModel = readPpm(dir.path() / "model.ppm");
    const std::optional<Ppm> without = readPpm(dir.path() / "empty.ppm");
    ASSERT_TRUE(withModel && without);
    ASSERT_EQ(withModel->width, kWidth);
    ASSERT_EQ(withModel->height, kHeight);

    // The camera frames the whole box, and the model covers a fair share of it.
    PixelRect rect{};
    // A false result would mean a box corner lies behind the camera. The four checks after it
    // require the whole box to fall inside the picture.
    ASSERT_TRUE(projectBox(scene, summary.lower, summary.upper, kWidth, kHeight, rect));
    EXPECT_GE(rect.left, 0);
    EXPECT_GE(rect.top, 0);
    EXPECT_LE(rect.right, kWidth);
    EXPECT_LE(rect.bottom, kHeight);
    long inside = 0, differing = 0;
    // The casts truncate to whole pixels, so a rectangle thinner than a pixel can cover no pixels;
    // ASSERT_GT(inside, 0) catches that.
    for (int y = static_cast<int>(rect.top); y < static_cast<int>(rect.bottom); ++y) {
        for (int x = static_cast<int>(rect.left); x < static_cast<int>(rect.right); ++x) {
            // Row-major with three bytes per pixel: pixel (x, y) starts at (y * 160 + x) * 3.
            const std::size_t at = (static_cast<std::size_t>(y) * kWidth + x) * 3;
            ++inside;
            differing += withModel->rgb[at] != without->rgb[at] ||
                                 withModel->rgb[at + 1] != without->rgb[at + 1] ||
                                 withModel->rgb[at + 2] != without->rgb[at + 2]
                             ? 1
                             : 0;
        }
    }
    ASSERT_GT(inside, 0);
    EXPECT_GE(static_cast<double>(differing) / inside, 0.1)
        << differing << " of " << inside << " pixels inside the model's box differ";
}

std::string caseName(const ::testing::TestParamInfo<RealModel>& info) {
    std::string name = info.param.file;
    for (const std::string& option : info.param.options) {
        name += "_" + option;
    }
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    // Replacing every non-alphanumeric character can make two entries' names alike, and gtest
    // requires unique names. The index keeps each one unique.
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Formats, RealModelTest, ::testing::ValuesIn(kModels), caseName);

} // namespace
