/*
 * Runs the import program on tiny OBJ, STL and MTL texts written into a temporary folder, then
 * checks the mesh file it writes and the summary it prints. convert stages one model, runs the
 * program with "-o out" and reads out.qlx back. verticesOf and the support helpers pull numbers
 * out of that text. The cases cover axis turns, scaling and fitting, faces dropped and counted,
 * float text, materials, computed normals, output names and replacing an earlier file. Two of the
 * tests also render the written scene with quellix.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "import_support.h"

// Small models written here, each showing one rule of the conversion exactly.

namespace {

// One right triangle in the x-y plane, normals along +z.
const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n";

// mesh stays empty when no out.qlx was written, so a failed run shows up as zero vertices instead
// of a read of a file that is not there.
struct Converted {
    RunResult result;
    std::string mesh; // the mesh file, "" if none
};

// Stages `text` as `model` and runs the program on it, with the model first and "-o out" last, so
// each case lists only its own options. The program adds ".qlx" to the -o name, which is why
// out.qlx is read.
Converted convert(const TempDir& dir, const std::string& model, const std::string& text,
                  std::vector<std::string> options) {
    dir.write(model, text);
    options.insert(options.begin(), model);
    options.insert(options.end(), {"-o", "out"});
    Converted converted{runProgram(importPath(), options, dir.path()), ""};
    if (std::filesystem::exists(dir.path() / "out.qlx")) {
        converted.mesh = dir.read("out.qlx");
    }
    return converted;
}

// Every "vertex <...>" of the mesh file, as the scene reader reads the numbers.
std::vector<std::array<double, 3>> verticesOf(const std::string& mesh) {
    std::vector<std::array<double, 3>> vertices;
    // Searching again from at + 1 moves past the match just used. vectorAfter reads the three
    // numbers after the first '<' that follows "vertex", so a normal written after the position is
    // not taken.
    for (std::size_t at = mesh.find("vertex <"); at != std::string::npos;
         at = mesh.find("vertex <", at + 1)) {
        vertices.push_back(vectorAfter(mesh.substr(at), "vertex"));
    }
    return vertices;
}

// Corner (0, 1, 0) is followed through each axis choice. An OBJ file's y-up is turned into z-up,
// so the corner lands on (0, 0, 1), while --up z leaves it where it is. --scale 2.5 multiplies it,
// and --fit 10 scales so the largest extent, 1 here, becomes 10. After each turn the triangle has
// no negative coordinate, so the lower corner stays at the origin in all six cases.
TEST(Conversion, UpAxisScaleAndFit) {
    const struct {
        std::string model;
        std::vector<std::string> options;
        std::array<double, 3> third; // where (0, 1, 0) of the file ends up
        std::array<double, 3> upper; // the box's upper corner
    } cases[] = {
        // OBJ is y-up: y turns into z, z into -y.
        {"t.obj", {}, {0, 0, 1}, {1, 0, 1}},
        {"t.obj", {"--up", "z"}, {0, 1, 0}, {1, 1, 0}},
        // STL is z-up.
        {"t.stl", {}, {0, 1, 0}, {1, 1, 0}},
        {"t.stl", {"--up", "Y"}, {0, 0, 1}, {1, 0, 1}},
        {"t.obj", {"--up", "z", "--scale", "2.5"}, {0, 2.5, 0}, {2.5, 2.5, 0}},
        {"t.obj", {"--up", "z", "--fit", "10"}, {0, 10, 0}, {10, 10, 0}},
    };
    // The same triangle as a single ASCII STL facet, used by the .stl cases.
    const std::string stl = "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                            "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid t\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model + " " + testing::PrintToString(c.options));
        TempDir dir;
        const Converted converted =
            convert(dir, c.model, c.model == "t.obj" ? kTriangle : stl, c.options);
        ASSERT_EQ(converted.result.status, 0) << converted.result.err;
        const std::vector<std::array<double, 3>> vertices = verticesOf(converted.mesh);
        ASSERT_EQ(vertices.size(), 3u) << converted.mesh;
        // Index 2 is the file's third corner: the test requires the writer to keep the order of a
        // face's corners.
        EXPECT_EQ(vertices[2], c.third) << converted.mesh;
        // The bounding box is read from standard output, not from the mesh file.
        const Summary summary = parseSummary(converted.result.out);
        EXPECT_EQ(summary.lower, (std::array<double, 3>{0, 0, 0}));
        EXPECT_EQ(summary.upper, c.upper) << converted.result.out;
    }
}

TEST(Conversion, FacesTheReaderWouldRefuseAreLeftOutAndCounted) {
    // Faces 1 and 2 are good; 3 repeats a vertex, 4 has three collinear vertices, 5 has a
    // zero normal at one corner, 6 lies beyond what a float holds.
    const std::string model = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 2 0 0\nv 1 1 0\nv 1e39 0 0\n"
                              "vn 0 0 1\nvn 0 0 0\n"
                              "f 1//1 2//1 3//1\nf 2//1 5//1 3//1\nf 1//1 2//1 2//1\n"
                              "f 1//1 2//1 4//1\nf 2//1 5//2 3//1\nf 1//1 6//1 3//1\n";
    // Face 4's corners (0,0,0), (1,0,0), (2,0,0) all lie on the x axis, and face 6 has x = 1e39,
    // past the largest float of about 3.4e38. Without --flat, faces 3 and 4 count as collinear or
    // repeated, face 5 as a zero normal and face 6 as too large: 2 written, 4 left out. With
    // --flat, face 5 is written, giving 3 and 3.
    const struct {
        std::vector<std::string> options;
        long written;
        const char* leftOut;
    } cases[] = {
        {{"--up", "z"},
         2,
         "faces left out    4: coordinates not finite or too large 1, collinear or repeated "
         "vertices 2, zero or invalid normals 1"},
        // Flat triangles need no normals.
        {{"--up", "z", "--flat"},
         3,
         "faces left out    3: coordinates not finite or too large 1, collinear or repeated "
         "vertices 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        TempDir dir;
        const Converted converted = convert(dir, "m.obj", model, c.options);
        ASSERT_EQ(converted.result.status, 0) << converted.result.err;
        EXPECT_EQ(parseSummary(converted.result.out).written, c.written);
        EXPECT_NE(converted.result.out.find(c.leftOut), std::string::npos) << converted.result.out;
        // Each written face brings its own three vertices, so the mesh holds exactly 3 * written
        // of them and left-out faces leave none behind.
        EXPECT_EQ(verticesOf(converted.mesh).size(), static_cast<std::size_t>(3 * c.written));
        // Face 6 must be dropped, not written with an infinite coordinate.
        EXPECT_EQ(converted.mesh.find("inf"), std::string::npos);
    }
}

TEST(Conversion, ScalingBeyondWhatAFloatHoldsLeavesFacesOut) {
    // Numbers are written with the digits of a float: scaled far down, a small triangle's
    // corners all become 0; scaled far up, a large one's become infinite.
    const std::string model = "v 0 0 0\nv 1e-20 0 0\nv 0 1e-20 0\n"
                              "v 5 5 5\nv 6 5 5\nv 5 6 5\n"
                              "v 1e20 0 0\nv 0 1e20 0\nv 0 0 1e20\n"
                              "f 1 2 3\nf 4 5 6\nf 7 8 9\n";
    // With 1e-30, the first triangle's 1e-20 becomes 1e-50, below the smallest float, so its three
    // corners all read 0 and repeat. The other triangles give 5e-30 and 1e-10 and stay apart. With
    // 1e30, the last triangle's 1e20 becomes 1e50, above the largest float, while 1e-20 becomes
    // 1e10 and fits. Each scale therefore leaves out exactly one face.
    const struct {
        const char* scale;
        const char* leftOut;
    } cases[] = {
        {"1e-30", "faces left out    1: collinear or repeated vertices 1"},
        {"1e30", "faces left out    1: coordinates not finite or too large 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        TempDir dir;
        const Converted converted =
            convert(dir, "m.obj", model, {"--up", "z", "--scale", c.scale, "--flat"});
        ASSERT_EQ(converted.result.status, 0) << converted.result.err;
        EXPECT_NE(converted.result.out.find(c.leftOut), std::string::npos) << converted.result.out;
        EXPECT_EQ(converted.mesh.find("inf"), std::string::npos);
    }
}

TEST(Conversion, NumbersReadBackAsTheFileSaidThem) {
    TempDir dir;
    // -2.5e-07 shows its exponent with two digits, as printf's %g does. 123456.7 is not exactly a
    // float, yet its shortest round-trip text is what the file said.
    const Converted converted =
        convert(dir, "n.obj", "v 0.1 -2.5e-7 123456.7\nv 1 0.3333333 0\nv 0 1 0\nf 1 2 3\n",
                {"--up", "z", "--flat"});
    ASSERT_EQ(converted.result.status, 0) << converted.result.err;
    // The shortest text of each float: what the file said, not the float's long expansion.
    EXPECT_NE(converted.mesh.find("vertex <0.1 -2.5e-07 123456.7>"), std::string::npos)
        << converted.mesh;
    // 0.3333333 must come back with the same seven digits, not a longer expansion.
    EXPECT_NE(converted.mesh.find("vertex <1 0.3333333 0>"), std::string::npos);
}

TEST(Conversion, MaterialsBecomeSurfaces) {
    TempDir dir;
    dir.write("m.mtl", "newmtl shiny\nKd 0.2 0.4 0.8\nKs 0.5 0.5 0.5\nNs 50\nd 0.25\nNi 1.5\n"
                       "newmtl matte\nKd 0.6 0.3 0.3\n");
    // The triangle's v and vn lines (everything before the first 'f'), then one face per material.
    // The second face lists its corners the other way round.
    const std::string model = "mtllib m.mtl\n" + kTriangle.substr(0, kTriangle.find('f')) +
                              "usemtl shiny\nf 1//1 2//1 3//1\nusemtl matte\nf 3//1 2//1 1//1\n";
    const Converted converted = convert(dir, "m.obj", model, {});
    ASSERT_EQ(converted.result.status, 0) << converted.result.err;
    // One mesh for each material the faces use.
    EXPECT_EQ(parseSummary(converted.result.out).meshes, 2);
    // Kd 0.2 0.4 0.8 is split into a color whose largest channel is 1 (0.25 0.5 1) and a diffuse
    // of 0.8, that largest value. Ks gives specular, Ns gives roughness, d 0.25 gives refraction
    // 0.75, and Ni gives the refraction index.
    EXPECT_NE(converted.mesh.find("surface {\n  color 0.25 0.5 1\n  ambient 0.1\n  diffuse 0.8\n"
                                  "  specular 0.5\n  roughness 50\n  refraction 0.75\n"
                                  "  refraction_index 1.5\n}"),
              std::string::npos)
        << converted.mesh;
    // matte has only Kd 0.6 0.3 0.3. That gives color 1 0.5 0.5 and diffuse 0.6, and the surface
    // closes right after diffuse, with no specular or refraction lines.
    EXPECT_NE(converted.mesh.find("surface {\n  color 1 0.5 0.5\n  ambient 0.1\n  diffuse 0.6\n}"),
              std::string::npos)
        << converted.mesh;

    // No material: a plain grey surface.
    TempDir plain;
    const Converted grey = convert(plain, "g.stl",
                                   "solid g\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                                   "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid g\n",
                                   {});
    ASSERT_EQ(grey.result.status, 0) << grey.result.err;
    // Ambient 0.1 appears in every surface. Without a material, the color is 0.7 grey and diffuse
    // is 0.8.
    EXPECT_NE(grey.mesh.find("surface {\n  color 0.7 0.7 0.7\n  ambient 0.1\n  diffuse 0.8\n}"),
              std::string::npos)
        << grey.mesh;
}

TEST(Conversion, SmoothNormalsAreComputedWhereTheFileHasNone) {
    // Two triangles folded along their shared edge: the edge's normals lean half way.
    TempDir dir;
    const Converted converted = convert(
        dir, "fold.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 4 2\n", {"--up", "z"});
    ASSERT_EQ(converted.result.status, 0) << converted.result.err;
    // Face 1 2 3 lies in z = 0 and face 1 4 2 in y = 0, so corners (0,0,0) and (1,0,0) are shared.
    // Averaging unit normals along z and y gives components of magnitude sqrt(0.5) each. fabs
    // keeps the sign, which depends on each face's winding, out of the check.
    const std::size_t shared = converted.mesh.find("vertex <1 0 0> normal <");
    ASSERT_NE(shared, std::string::npos) << converted.mesh;
    // Skipping the 14 characters of "vertex <1 0 0>" starts the text at this vertex's own normal.
    const std::array<double, 3> n = vectorAfter(converted.mesh.substr(shared + 14), "normal");
    EXPECT_NEAR(std::fabs(n[1]), std::sqrt(0.5), 1e-6) << converted.mesh;
    EXPECT_NEAR(std::fabs(n[2]), std::sqrt(0.5), 1e-6);
}

TEST(Conversion, NamesAreSceneWordsAndTheSceneRenders) {
    const struct {
        const char* model;
        const char* name; // the files written: name.qlx and name_scene.qlx
    } cases[] = {
        {"plain.obj", "plain"},
        {"my model-v2.obj", "my_model_v2"},
        {"3d.obj", "model_3d"},
        {"caf\xc3\xa9.obj", "caf__"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        TempDir dir;
        dir.write(c.model, kTriangle);
        // There is no -o here, so the written names come from the model's name; --scene adds the
        // second file.
        const RunResult result = runProgram(importPath(), {c.model, "--scene"}, dir.path());
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string name = c.name;
        std::vector<std::string> expected = {c.model, name + ".qlx", name + "_scene.qlx"};
        std::sort(expected.begin(), expected.end());
        // The folder must hold exactly the model and the two written files, and nothing under the
        // unconverted name.
        EXPECT_EQ(filesIn(dir.path()), expected);
        // The scene must parse and render, and the picture is expected under the plain name with
        // .ppm.
        const RunResult rendered = runProgram(
            quellixPath(), {"-i", name + "_scene.qlx", "-r", "32", "24", "-ppm"}, dir.path());
        EXPECT_EQ(rendered.status, 0) << rendered.out;
        EXPECT_TRUE(std::filesystem::exists(dir.path() / (name + ".ppm")));
    }
}

TEST(Conversion, WritesIntoAnotherFolderAndReplacesTheOldFile) {
    TempDir dir;
    dir.write("t.obj", kTriangle);
    std::filesystem::create_directory(dir.path() / "out");
    // A long earlier file. Writing the new mesh over it without cutting it to length would leave a
    // tail of semicolons, which the find below catches.
    dir.write("out/t.qlx", std::string(100000, ';'));
    const RunResult result =
        runProgram(importPath(), {"t.obj", "-o", "out/t", "--scene"}, dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    // The out folder holds only the two written files; the input stays outside it.
    EXPECT_EQ(filesIn(dir.path() / "out"), (std::vector<std::string>{"t.qlx", "t_scene.qlx"}));
    EXPECT_EQ(dir.read("out/t.qlx").find(";;;;"), std::string::npos);
    // The scene includes the mesh file by its own name: render from that folder.
    const RunResult rendered =
        runProgram(quellixPath(), {"-i", "t_scene.qlx", "-r", "32", "24"}, dir.path() / "out");
    EXPECT_EQ(rendered.status, 0) << rendered.out;
}

} // namespace
