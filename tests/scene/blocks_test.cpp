// Light, surface and primitive blocks, read in-process from scene snippets.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver/scene_state.h"
#include "geometry/object.h"
#include "render/light.h"
#include "run_program.h"
#include "scene/blocks.h"
#include "scene/parser.h"
#include "scene/reader.h"
#include "scene/scene_error.h"
#include "scene_checks.h"
#include "scene_fixture.h"

namespace {

// Result of one in-process parse. On a SceneError, failed is set and line and message are copied
// from the error. out holds whatever reached standard output, whether or not the parse failed.
struct ParseOutcome {
    bool failed = false;
    int line = 0;
    std::string message;
    std::string out; // standard output of the parse
};

// SetUp opens a CurrentSurfaceScope after the base class resets the scene state, and TearDown
// closes it before the base teardown, so the scope never outlives the state it was built on.
class SceneBlocks : public SceneStateTest {
  protected:
    void SetUp() override {
        SceneStateTest::SetUp();
        surfaceScope.emplace();
    }
    void TearDown() override {
        surfaceScope.reset();
        SceneStateTest::TearDown();
    }

    // Reads `text` as one scene file (outside parseFile, so no camera or settings needed).
    ParseOutcome parse(const std::string& text) {
        const std::string path = dir.write("scene.qlx", text).string();
        ParseOutcome outcome;
        // Capturing starts before the parse so that warnings printed while reading land in
        // outcome.out.
        testing::internal::CaptureStdout();
        try {
            parseScene(path.c_str());
        } catch (const SceneError& error) {
            outcome.failed = true;
            outcome.line = error.line;
            outcome.message = error.message;
        } catch (...) {
            // The capture is ended before rethrowing; gtest allows only one stdout capture at a
            // time, so an open one would break the next capture.
            testing::internal::GetCapturedStdout();
            throw;
        }
        // The capture is read even after a SceneError, so out also holds the text printed before
        // the failing block.
        outcome.out = testing::internal::GetCapturedStdout();
        return outcome;
    }

    // Parses a scene that must be accepted.
    void accept(const std::string& text) {
        ParseOutcome outcome = parse(text);
        // An ASSERT inside this helper only returns from accept, so callers still check its
        // results themselves (for example myLightList against nullptr) before using them.
        ASSERT_FALSE(outcome.failed) << "line " << outcome.line << ":" << outcome.message;
    }

    // Objects in file order (the list holds them newest first).
    static std::vector<const Object*> objectsInFileOrder() {
        // The list holds objects newest first, so inserting each one at the front reverses it. For
        // example, a list C, B, A gives the vector A, B, C.
        std::vector<const Object*> objects;
        for (const Object* o = myObjectList; o != nullptr; o = o->next)
            objects.insert(objects.begin(), o);
        return objects;
    }

    // Temporary directory; parse writes every snippet to scene.qlx inside it.
    TempDir dir;
    std::optional<CurrentSurfaceScope> surfaceScope; // as parseFile holds one
};

// EXPECT_DOUBLE_EQ allows a few units in the last place, so normalised or computed vectors still
// match written decimals.
void expectVector(const Vector& actual, double x, double y, double z) {
    EXPECT_DOUBLE_EQ(actual.x, x);
    EXPECT_DOUBLE_EQ(actual.y, y);
    EXPECT_DOUBLE_EQ(actual.z, z);
}

// Compares every listed field exactly with EXPECT_EQ. The values are copied, not recomputed, so
// bit-exact equality is expected.
void expectSameSurface(const SurfaceAttrib& a, const SurfaceAttrib& b) {
    EXPECT_EQ(a.color.red, b.color.red);
    EXPECT_EQ(a.color.green, b.color.green);
    EXPECT_EQ(a.color.blue, b.color.blue);
    EXPECT_EQ(a.ambient, b.ambient);
    EXPECT_EQ(a.diffuse, b.diffuse);
    EXPECT_EQ(a.brilliance, b.brilliance);
    EXPECT_EQ(a.specular, b.specular);
    EXPECT_EQ(a.roughness, b.roughness);
    EXPECT_EQ(a.reflection, b.reflection);
    EXPECT_EQ(a.reflection_type, b.reflection_type);
    EXPECT_EQ(a.reflection_samples, b.reflection_samples);
    EXPECT_EQ(a.reflection_radius, b.reflection_radius);
    EXPECT_EQ(a.refraction, b.refraction);
    EXPECT_EQ(a.refraction_index, b.refraction_index);
}

// ---------------------------------------------------------------------------------------
// Rejected blocks: message and line. Checks made at "}" report the line of the "}", checks
// made at a value the line of that value; the snippets put them on different lines.

struct RejectedCase {
    // Label for the case, snippet text, expected 1-based line and expected message, including its
    // leading space.
    const char* name;
    const char* scene;
    int line;
    const char* message;
};

const RejectedCase kRejected[] = {
    // Light block.
    {"light without brace", "light\nposition <0 0 0>", 2, " Opening bracket '{' expected"},
    {"light direction keyword", "light {\n direction <0 0 1>\n}", 2,
     " Unkown parameter in light structure"},
    {"light center keyword", "light {\n center <0 0 1>\n}", 2,
     " Unkown parameter in light structure"},
    {"light plain word", "light {\n position <0 0 0>\n bright\n}", 3,
     " Unkown parameter in light structure"},
    {"light number", "light {\n 12\n}", 2, " Unkown parameter in light structure"},
    {"light end of file", "light {\n position <0 0 0>\n", 3,
     " Unkown parameter in light structure"},
    {"light colour with a zero", "light {\n position <0 0 0>\n color 1 0 1\n}", 3,
     " invalid color component(s)"},
    {"light colour negative", "light {\n color 1 1 -0.5\n}", 2, " invalid color component(s)"},
    {"light type", "light {\n light_type \"area\"\n}", 2, " invalid light type specified"},
    {"light type case", "light {\n light_type \"Spot\"\n}", 2, " invalid light type specified"},
    {"attenuation type", "light {\n attenuation_type \"d3\"\n}", 2,
     " invalid light attenuation type specified"},
    {"shadow type", "light {\n shadow_type \"soft\"\n}", 2, " invalid shadow type specified"},
    {"light radius zero", "light {\n radius 0\n}", 2,
     " smooth light radius must be greater than 0"},
    {"light radius negative", "light {\n radius -1\n}", 2,
     " smooth light radius must be greater than 0"},
    {"light samples zero", "light {\n light_samples 0\n}", 2,
     " smooth light samples must be greater than 0"},
    {"light samples synonym negative", "light {\n samples -3\n}", 2,
     " smooth light samples must be greater than 0"},
    {"target equal to position", "light {\n position <1 2 3>\n color 1 1 1\n target <1 2 3>\n}", 5,
     " Error in light structure - invalid target"},
    {"invalid target before missing parameters", "light {\n target <0 0 0>\n}", 3,
     " Error in light structure - invalid target"},
    {"light without position", "light {\n color 1 1 1\n}", 3,
     " Error in light structure - missing parameters"},
    {"light without colour", "light {\n position <0 0 0>\n}", 3,
     " Error in light structure - missing parameters"},
    {"light colour twice", "light {\n position <0 0 0>\n color 1 1 1\n color 1 1 1\n}", 5,
     " Error in light structure - missing parameters"},
    {"smooth light without samples",
     "light {\n position <0 0 0>\n color 1 1 1\n shadow_type \"smooth\"\n radius 1\n}", 6,
     " Error in light structure - missing parameters"},
    {"smooth light without radius",
     "light {\n position <0 0 0>\n color 1 1 1\n shadow_type \"smooth\"\n samples 4\n}", 6,
     " Error in light structure - missing parameters"},
    {"smooth light with both sample keywords",
     "light {\n position <0 0 0> color 1 1 1 shadow_type \"smooth\" radius 1\n"
     " samples 4 light_samples 4\n}",
     4, " Error in light structure - missing parameters"},
    {"smooth light radius twice",
     "light {\n position <0 0 0> color 1 1 1 shadow_type \"smooth\" radius 1\n"
     " samples 4 radius 2\n}",
     4, " Error in light structure - missing parameters"},

    // Surface block.
    {"surface without brace", "surface\ncolor 1 1 1", 2, " Opening bracket '{' expected"},
    {"surface colour above 1", "surface {\n color 1 1.5 1\n}", 2, " invalid color component(s)"},
    {"surface colour below 0", "surface {\n color -0.1 0 0\n}", 2, " invalid color component(s)"},
    {"reflection type", "surface {\n reflection_type \"blurred\"\n}", 2,
     " invalid reflection type specified"},
    {"surface unknown keyword", "surface {\n radius 1\n}", 2,
     " Unkown parameter in surface structure"},
    {"surface plain word", "surface {\n shiny 1\n}", 2, " Unkown parameter in surface structure"},

    // Sphere block.
    {"sphere without brace", "sphere center <0 0 0>", 1, " Opening bracket '{' expected"},
    {"sphere colour", "sphere {\n center <0 0 0>\n color 1 1 1\n}", 3,
     " Unkown parameter in sphere structure"},
    {"sphere radius zero before center", "sphere {\n radius 0\n}", 2,
     " sphere radius must be greater than 0"},
    {"sphere radius negative", "sphere {\n center <0 0 0>\n radius -2\n}", 3,
     " sphere radius must be greater than 0"},
    {"sphere center twice", "sphere {\n center <0 0 0>\n center <1 0 0>\n radius 1\n}", 5,
     " error in sphere structure declaration"},
    {"sphere without radius", "sphere {\n center <0 0 0>\n}", 3,
     " error in sphere structure declaration"},

    // Plane block.
    {"plane unknown keyword", "plane {\n normal <0 1 0>\n center <0 0 0>\n}", 3,
     " Unkown parameter in plane structure"},
    {"plane without distance", "plane {\n normal <0 1 0>\n}", 3,
     " error in plane structure declaration"},
    {"plane distance twice", "plane {\n normal <0 1 0>\n distance 1\n distance 2\n}", 5,
     " error in plane structure declaration"},
    {"plane zero normal", "plane {\n normal <0 -0 0>\n distance 1\n}", 4,
     " plane normal cannot be <0 0 0>"},
    {"plane count before zero normal", "plane {\n normal <0 0 0>\n}", 3,
     " error in plane structure declaration"},

    // Cylinder block.
    {"cylinder without brace", "cylinder\n[ no brace ]\nbase <0 0 0>", 3,
     " Opening bracket '{' expected"},
    {"cylinder unknown keyword", "cylinder {\n base <0 0 0>\n base_radius 1\n}", 3,
     " Unkown parameter in cylinder structure"},
    {"cylinder without cap", "cylinder {\n base <0 0 0>\n radius 1\n}", 4,
     " error in cylinder structure declaration"},
    {"cylinder radius zero", "cylinder {\n base <0 0 0>\n cap <0 1 0>\n radius 0\n}", 5,
     " radius cannot be null or negative"},
    {"cylinder radius negative", "cylinder {\n base <0 0 0>\n cap <0 1 0>\n radius -1\n}", 5,
     " radius cannot be null or negative"},
    {"cylinder base equals cap", "cylinder {\n base <1 2 3>\n cap <1 2 3>\n radius 1\n}", 5,
     " cylinder base and cap cannot be the same point"},
    {"cylinder radius before same point", "cylinder {\n base <1 2 3>\n cap <1 2 3>\n radius 0\n}",
     5, " radius cannot be null or negative"},

    // Cone block.
    {"cone unknown keyword", "cone {\n base <0 0 0>\n radius 1\n}", 3,
     " Unkown parameter in cone structure"},
    {"cone without cap radius", "cone {\n base <0 0 0>\n cap <0 1 0>\n base_radius 1\n}", 5,
     " Error in cone structure"},
    {"cone both radii zero",
     "cone {\n base <0 0 0>\n cap <0 1 0>\n base_radius 0\n cap_radius 0\n}", 6,
     " base radius and cap radius cannot be both null"},
    {"cone negative radius",
     "cone {\n base <0 0 0>\n cap <0 1 0>\n base_radius -1\n cap_radius 0\n}", 6,
     " base radius or cap radius cannot be negative"},
    {"cone negative cap radius",
     "cone {\n base <0 0 0>\n cap <0 1 0>\n base_radius 1\n cap_radius -0.5\n}", 6,
     " base radius or cap radius cannot be negative"},
    {"cone base equals cap",
     "cone {\n base <0 1 0>\n cap <0 1 0>\n base_radius 1\n cap_radius 0\n}", 6,
     " cone base and cap cannot be the same point"},
    {"cone radii before same point",
     "cone {\n base <0 1 0>\n cap <0 1 0>\n base_radius 0\n cap_radius 0\n}", 6,
     " base radius and cap radius cannot be both null"},

    // Ring block.
    {"ring unknown keyword", "ring {\n center <0 0 0>\n radius 1\n}", 3,
     " Unkown parameter in ring structure"},
    {"ring without normal", "ring {\n center <0 0 0>\n internal_radius 1\n external_radius 2\n}", 5,
     " missing parameter(s) in disc structure"},
    {"ring internal radius zero",
     "ring {\n center <0 0 0>\n normal <0 1 0>\n internal_radius 0\n external_radius 2\n}", 6,
     " external and internal radius cannot be null or negative"},
    {"ring external radius negative",
     "ring {\n center <0 0 0>\n normal <0 1 0>\n internal_radius 1\n external_radius -2\n}", 6,
     " external and internal radius cannot be null or negative"},
    {"ring equal radii",
     "ring {\n center <0 0 0>\n normal <0 1 0>\n internal_radius 2\n external_radius 2\n}", 6,
     " both radius are equal"},
    {"ring zero normal",
     "ring {\n center <0 0 0>\n normal <0 0 0>\n internal_radius 3\n external_radius 1\n}", 6,
     " ring normal cannot be <0 0 0>"},
    {"ring radii before zero normal",
     "ring {\n center <0 0 0>\n normal <0 0 0>\n internal_radius 2\n external_radius 2\n}", 6,
     " both radius are equal"},

    // Disc block.
    {"disc unknown keyword", "disc {\n center <0 0 0>\n normal <0 1 0>\n internal_radius 1\n}", 4,
     " Unkown parameter in disc structure"},
    {"disc without center", "disc {\n normal <0 1 0>\n radius 1\n}", 4,
     " missing parameter(s) in disc structure"},
    {"disc radius zero", "disc {\n center <0 0 0>\n normal <0 1 0>\n radius 0\n}", 5,
     " radius cannot be null or negative"},
    {"disc zero normal", "disc {\n center <0 0 0>\n normal <0 0 0>\n radius 1\n}", 5,
     " disc normal cannot be <0 0 0>"},
    {"disc radius before zero normal", "disc {\n center <0 0 0>\n normal <0 0 0>\n radius -1\n}", 5,
     " radius cannot be null or negative"},

    // Polygon block.
    {"polygon without brace", "polygon 4", 1, " Opening bracket '{' expected"},
    {"polygon count 3", "polygon {\n 3\n}", 2, " valid number of vertices expected"},
    {"polygon count 0", "polygon {\n 0\n}", 2, " valid number of vertices expected"},
    {"polygon count negative", "polygon {\n -5\n}", 2, " valid number of vertices expected"},
    {"polygon count after a vertex", "polygon {\n vertex <0 0 0>\n 4\n}", 2,
     " Integer value expected"},
    {"polygon unknown keyword", "polygon {\n 4\n vertex <0 0 0>\n normal <0 0 1>\n}", 4,
     " Unkown parameter in polygon structure"},
    {"polygon too many vertices",
     "polygon { 4\n vertex <0 0 0> vertex <1 0 0> vertex <1 1 0> vertex <0 1 0>\n vertex\n"
     " <0 2 0>\n}",
     3, " Too many vertices in polygon structure"},
    {"polygon too few vertices",
     "polygon { 5\n vertex <0 0 0> vertex <1 0 0> vertex <1 1 0> vertex <0 1 0>\n}", 3,
     " Too few vertices in polygon structure"},
    {"polygon with an enormous count",
     "polygon { 2000000000\n vertex <0 0 0> vertex <1 0 0> vertex <1 1 0> vertex <0 1 0>\n}", 3,
     " Too few vertices in polygon structure"},
    {"polygon collinear start",
     "polygon { 4\n vertex <0 0 0> vertex <1 0 0> vertex <2 0 0> vertex <0 1 0>\n}", 3,
     " degenerate polygon"},

    // Triangle block.
    {"triangle without brace", "triangle\nvertex <0 0 0>", 2, " Opening bracket '{' expected"},
    {"triangle fourth vertex",
     "triangle {\n vertex <0 0 0> vertex <1 0 0> vertex <0 1 0> vertex\n <1 1 0>\n}", 2,
     " Too many vertices in triangle structure"},
    {"triangle unknown keyword", "triangle {\n vertex <0 0 0>\n normal <0 0 1>\n}", 3,
     " Unkown parameter in triangle structure"},
    {"triangle two vertices", "triangle {\n vertex <0 0 0>\n vertex <1 0 0>\n}", 4,
     " Too few vertices in triangle structure"},
    {"triangle coincident vertices",
     "triangle {\n vertex <0 0 0>\n vertex <1 1 1>\n vertex <1 1 1>\n}", 5, " degenerate triangle"},

    // Patch block, under both names.
    {"patch without brace", "patch\nvertex <0 0 0>", 2, " Opening bracket '{' expected"},
    {"patch fourth vertex",
     "patch {\n vertex <0 0 0> vertex <1 0 0> vertex <0 1 0> vertex\n <1 1 0>\n}", 2,
     " Too many vertices in patch structure"},
    {"patch fourth normal",
     "smooth_triangle {\n normal <0 0 1> normal <0 0 1> normal <0 0 1> normal\n <0 0 1>\n}", 2,
     " Too many normals in patch structure"},
    {"patch unknown keyword", "patch {\n vertex <0 0 0>\n center <0 0 1>\n}", 3,
     " Unkown parameter in patch structure"},
    {"patch two vertices",
     "patch {\n vertex <0 0 0> vertex <1 0 0>\n normal <0 0 1> normal <0 0 1> normal <0 0 1>\n}", 4,
     " Too few vertices in patch structure"},
    {"patch two normals",
     "patch {\n vertex <0 0 0> vertex <1 0 0> vertex <0 1 0>\n normal <0 0 1> normal <0 0 1>\n}", 4,
     " Too few normals in patch structure"},
    {"patch vertices checked before normals", "smooth_triangle {\n vertex <0 0 0>\n}", 3,
     " Too few vertices in patch structure"},
    {"patch collinear vertices",
     "smooth_triangle {\n vertex <0 0 0> normal <0 0 1>\n vertex <1 1 0> normal <0 0 1>\n"
     " vertex <2 2 0> normal <0 0 1>\n}",
     5, " degenerate patch"},
};

TEST_F(SceneBlocks, RejectedBlocksReportTheirMessageAndLine) {
    // The callback turns each outcome into an optional SceneError, left empty when the snippet was
    // accepted.
    expectSceneErrors(kRejected, [&](const RejectedCase& test) -> std::optional<SceneError> {
        // Calling emplace on an engaged optional destroys the old surface scope before it builds
        // the new one, so calling SetUp again does not stack scopes.
        SetUp(); // a fresh state for every snippet: each error stops its parse midway
        ParseOutcome outcome = parse(test.scene);
        if (!outcome.failed)
            return std::nullopt;
        return SceneError(outcome.line, outcome.message);
    });
}

// The third block fails. The first sphere and the light stay registered, the triangle is never
// counted, and the last sphere is never read.
TEST_F(SceneBlocks, FaultyBlockMakesNoObjectAfterTheGoodOnes) {
    ParseOutcome outcome = parse("sphere { center <0 0 0> radius 1 }\n"
                                 "light { position <0 0 0> color 1 1 1 }\n"
                                 "triangle { vertex <0 0 0> vertex <1 0 0> }\n"
                                 "sphere { center <0 0 0> radius 1 }\n");
    ASSERT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.message, " Too few vertices in triangle structure");
    // Only the first sphere became a primitive, so the list is that one sphere with no successor.
    EXPECT_EQ(nPrims, 1);
    EXPECT_EQ(iNumSphere, 1);
    EXPECT_EQ(iNumTriangle, 0);
    ASSERT_NE(myObjectList, nullptr);
    EXPECT_EQ(myObjectList->kind, kSphere);
    EXPECT_EQ(myObjectList->next, nullptr);
    // Lights are counted apart from primitives, so the light before the faulty block still counts
    // as one.
    EXPECT_EQ(iNumLight, 1);
}

// Through the program: a block error ends the run with status 255 and the reader's text.
TEST(SceneBlocksProgram, BlockErrorEndsTheRunWithItsLine) {
    // block is appended after a camera line and a settings line; tail must be the exact end of the
    // program's output.
    struct Case {
        const char* block;
        const char* tail;
    };
    const Case cases[] = {
        {"ring {\n center <0 0 0>\n normal <0 0 0>\n internal_radius 1 external_radius 2\n}",
         "\n Parser Error - line: 7 -  ring normal cannot be <0 0 0>\n"},
        {"sphere {\n radius -2\n}",
         "\n Parser Error - line: 4 -  sphere radius must be greater than 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        TempDir dir;
        dir.write("s.qlx", std::string("camera { position <0 0 -10> look_at <0 0 0> up <0 1 0> }\n"
                                       "settings { output_name \"out\" output_type \"ppm\" }\n") +
                               c.block);
        // Runs the built program on s.qlx with dir as its working directory.
        RunResult run = runProgram(quellixPath(), {"-i", "s.qlx"}, dir.path());
        EXPECT_EQ(run.status, 255);
        const std::string tail = c.tail;
        // This guard keeps substr from throwing out_of_range when the output is shorter than the
        // expected tail.
        ASSERT_GE(run.out.size(), tail.size()) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
        // The run ends while parsing, so no image file may be written.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.ppm"));
    }
}

// ---------------------------------------------------------------------------------------
// Lights.

TEST_F(SceneBlocks, LightsStandInReverseFileOrder) {
    // Each light goes on the front of myLightList, so walking the list meets the positions 3, 2,
    // 1.
    accept("light { position <1 0 0> color 1 1 1 }\n"
           "light { position <2 0 0> color 1 1 1 }\n"
           "light { position <3 0 0> color 1 1 1 }\n");
    EXPECT_EQ(iNumLight, 3);
    std::vector<double> xs;
    for (const Light* light = myLightList; light != nullptr; light = light->next)
        xs.push_back(light->position.x);
    EXPECT_EQ(xs, (std::vector<double>{3, 2, 1}));
}

TEST_F(SceneBlocks, LightWithOnlyPositionAndColourTakesTheDefaults) {
    // At the origin and without target: no target test, and the spot axis looks down -z.
    accept("light { position <0 0 0> color 0.5 2 1 }");
    ASSERT_NE(myLightList, nullptr);
    const Light& light = *myLightList;
    expectVector(light.position, 0, 0, 0);
    // Light colour components above 1 are accepted, as green 2 shows, while a zero or negative
    // component is rejected.
    EXPECT_EQ(light.color.red, 0.5);
    EXPECT_EQ(light.color.green, 2);
    EXPECT_EQ(light.color.blue, 1);
    // By the mapping in LightStringsAndSampleSynonyms, these defaults are a point light, "d2"
    // attenuation and sharp shadows.
    EXPECT_EQ(light.light_type, 0);
    EXPECT_EQ(light.attenuation_type, 2);
    EXPECT_EQ(light.shadow_type, 0);
    EXPECT_EQ(light.radius, 0);
    EXPECT_EQ(light.light_samples, 0);
    // Runtime values, computed by the same cos as the parser's.
    volatile double minAngle = 0.08726646259971647, maxAngle = 0.2617993877991494;
    EXPECT_EQ(light.cosMinAngle, std::cos(minAngle));
    EXPECT_EQ(light.cosMaxAngle, std::cos(maxAngle));
    expectVector(light.direction, 0, 0, -1);
}

TEST_F(SceneBlocks, LightTakesEveryKeyword) {
    accept("light {\n"
           " position <1 2 3> color 1 1 1\n"
           " light_type \"spot\" attenuation_type \"d\" shadow_type \"smooth\"\n"
           " radius 0.25 light_samples 6\n"
           " min_angle 20 max_angle 50\n"
           " target <1 2 13>\n"
           "}");
    ASSERT_NE(myLightList, nullptr);
    const Light& light = *myLightList;
    expectVector(light.position, 1, 2, 3);
    EXPECT_EQ(light.light_type, 1);
    EXPECT_EQ(light.attenuation_type, 1);
    EXPECT_EQ(light.shadow_type, 1);
    EXPECT_EQ(light.radius, 0.25);
    EXPECT_EQ(light.light_samples, 6);
    // The parser halves each angle given in degrees and converts it to radians before taking its
    // cosine. For example, min_angle 20 becomes 10 degrees, and cos(10 degrees) is about 0.985.
    volatile double minAngle = 20, maxAngle = 50;
    EXPECT_EQ(light.cosMinAngle, std::cos(minAngle * 0.5 * 3.141592653589793 / 180));
    EXPECT_EQ(light.cosMaxAngle, std::cos(maxAngle * 0.5 * 3.141592653589793 / 180));
    // Checks within tolerance that the halving really gives cos of 10 degrees, independent of the
    // exact expression above.
    EXPECT_DOUBLE_EQ(light.cosMinAngle, std::cos(10 * 3.141592653589793 / 180));
    // target - position, made unit.
    expectVector(light.direction, 0, 0, 1);
}

TEST_F(SceneBlocks, LightStringsAndSampleSynonyms) {
    struct Case {
        const char* settings;
        // The expected integers come from the strings: point is 0 and spot is 1; none is 0, d is 1
        // and d2 is 2; sharp is 0 and smooth is 1.
        int light_type, attenuation_type, shadow_type, light_samples;
    };
    const Case cases[] = {
        {"light_type \"point\"", 0, 2, 0, 0},
        {"light_type \"spot\"", 1, 2, 0, 0},
        {"attenuation_type \"none\"", 0, 0, 0, 0},
        {"attenuation_type \"d\"", 0, 1, 0, 0},
        {"attenuation_type \"d2\"", 0, 2, 0, 0},
        {"shadow_type \"sharp\"", 0, 2, 0, 0},
        {"shadow_type \"smooth\" radius 1 samples 3", 0, 2, 1, 3},
        {"shadow_type \"smooth\" radius 1 light_samples 5", 0, 2, 1, 5},
        {"light_type \"spot\" light_type \"point\"", 0, 2, 0, 0}, // the last one counts
        {"samples 7", 0, 2, 0, 7}, // sharp shadows still keep a given count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // Resets the state and reopens the surface scope, so myLightList holds only this case's
        // light.
        SetUp();
        accept(std::string("light { position <0 0 0> color 1 1 1 ") + c.settings + " }");
        ASSERT_NE(myLightList, nullptr);
        EXPECT_EQ(myLightList->light_type, c.light_type);
        EXPECT_EQ(myLightList->attenuation_type, c.attenuation_type);
        EXPECT_EQ(myLightList->shadow_type, c.shadow_type);
        EXPECT_EQ(myLightList->light_samples, c.light_samples);
    }
}

// ---------------------------------------------------------------------------------------
// Surfaces.

TEST_F(SceneBlocks, EachPrimitiveKeepsItsOwnCopyOfTheSurfaceBefore) {
    accept("sphere { center <0 0 0> radius 1 }\n" // before any surface block
           "surface {\n"
           " color 0.1 0.2 0.3 ambient 0.4 diffuse 0.5 brilliance 6 specular 0.7\n"
           " roughness 80 reflection 0.9 reflection_type \"fuzzy\" reflection_samples 11\n"
           " reflection_radius 1.2 refraction 0.13 refraction_index 1.4\n"
           "}\n"
           "sphere { center <0 0 0> radius 1 }\n"
           "surface { color 1 0 0 }\n"
           "sphere { center <0 0 0> radius 1 }\n");
    std::vector<const Object*> objects = objectsInFileOrder();
    ASSERT_EQ(objects.size(), 3u);
    // iNumSurface counts surface blocks read, not distinct surfaces held by objects.
    EXPECT_EQ(iNumSurface, 2);

    // A primitive read before any surface block takes defaultSurface().
    expectSameSurface(objects[0]->surfaceAttrib, defaultSurface());

    SurfaceAttrib first{};
    first.color = {0.1, 0.2, 0.3};
    first.ambient = 0.4;
    first.diffuse = 0.5;
    first.brilliance = 6;
    first.specular = 0.7;
    first.roughness = 80;
    first.reflection = 0.9;
    // The string "fuzzy" is stored as reflection_type 1.
    first.reflection_type = 1;
    first.reflection_samples = 11;
    first.reflection_radius = 1.2;
    first.refraction = 0.13;
    first.refraction_index = 1.4;
    {
        SCOPED_TRACE("primitive after the first surface");
        expectSameSurface(objects[1]->surfaceAttrib, first);
    }

    // The second block starts again from the defaults.
    SurfaceAttrib second = defaultSurface();
    second.color = {1, 0, 0};
    {
        SCOPED_TRACE("primitive after the second surface");
        expectSameSurface(objects[2]->surfaceAttrib, second);
        // The current surface still equals the second block after the last sphere copies it.
        expectSameSurface(*currentSurface(), second);
    }
}

TEST_F(SceneBlocks, EmptySurfaceBlockRestoresTheDefaults) {
    // Whatever the current surface held before.
    accept("surface { ambient 0.5 reflection_samples 99 }\nsurface { }");
    // Spelled out field by field: every field is zero except these three, which is what an empty
    // block must give whatever came before.
    SurfaceAttrib expected{};
    expected.reflection_samples = 10;
    expected.reflection_radius = 1;
    expected.refraction_index = 1;
    expectSameSurface(*currentSurface(), expected);
    // The empty block still counts as a surface.
    EXPECT_EQ(iNumSurface, 2);
}

TEST_F(SceneBlocks, SurfaceColourBoundsAreValid) {
    // For surfaces, 0 and 1 are both allowed, unlike light colours where 0 is rejected.
    accept("surface { color 0 1 0 }\nsphere { center <0 0 0> radius 1 }");
    ASSERT_NE(myObjectList, nullptr);
    EXPECT_EQ(myObjectList->surfaceAttrib.color.red, 0);
    EXPECT_EQ(myObjectList->surfaceAttrib.color.green, 1);
}

TEST_F(SceneBlocks, LowRefractionIndexIsWarnedAndCorrected) {
    ParseOutcome outcome = parse("surface { refraction_index 0.5 diffuse 0.25 }\n"
                                 "disc { center <0 0 0> normal <0 1 0> radius 1 }\n");
    ASSERT_FALSE(outcome.failed) << outcome.message;
    // A refraction index below 1 is not an error. It prints this text, is set to 1.0, and parsing
    // goes on.
    const std::string warning = " indice of refraction cannot be lower than 1.0";
    const std::size_t at = outcome.out.find(warning);
    ASSERT_NE(at, std::string::npos) << outcome.out;
    // Searching again from one past the first match finds a second copy if the warning was printed
    // twice.
    EXPECT_EQ(outcome.out.find(warning, at + 1), std::string::npos) << "printed twice";
    // The suffix starting at the warning must be the warning alone, so it carries no trailing
    // newline and is the last text printed.
    EXPECT_EQ(outcome.out.substr(at), warning) << "nothing may follow the warning";
    ASSERT_NE(myObjectList, nullptr);
    // diffuse, read after the index, keeps its value, so the clamp does not cut the block short.
    EXPECT_EQ(myObjectList->surfaceAttrib.refraction_index, 1.0);
    EXPECT_EQ(myObjectList->surfaceAttrib.diffuse, 0.25);
}

TEST_F(SceneBlocks, RefractionIndexOfOneDrawsNoWarning) {
    ParseOutcome outcome = parse("surface { refraction_index 1 }");
    ASSERT_FALSE(outcome.failed);
    // An index of exactly 1 draws no warning; only values strictly below 1 do.
    EXPECT_EQ(outcome.out.find("indice"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Primitives.

TEST_F(SceneBlocks, SphereKeepsCentreAndRadius) {
    // Keywords can come in any order; here radius comes before center.
    accept("sphere { radius 2 center <1 -2 3> }");
    ASSERT_NE(myObjectList, nullptr);
    EXPECT_EQ(myObjectList->kind, kSphere);
    expectVector(myObjectList->shape.sphere.center, 1, -2, 3);
    EXPECT_EQ(myObjectList->shape.sphere.radius, 2);
    EXPECT_EQ(iNumSphere, 1);
    EXPECT_EQ(nPrims, 1);
}

// The stored normal is the given one made unit and then negated, and planeConstant is the given
// distance. For example, <0 2 0> becomes <0 1 0> and is stored as <0 -1 0> with planeConstant 3.
TEST_F(SceneBlocks, PlaneReceivesNegatedNormalAndDistance) {
    struct Case {
        const char* block;
        Vector storedNormal;
        double planeConstant;
    };
    // The plane n.P = distance, seen from the side n points into.
    const Case cases[] = {
        {"plane { normal <0 1 0> distance -1 }", {0, -1, 0}, -1},
        {"plane { normal <0 2 0> distance 3 }", {0, -1, 0}, 3},
        {"plane { distance 0.5 normal <-4 0 0> }", {1, 0, 0}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        SetUp();
        accept(c.block);
        ASSERT_NE(myObjectList, nullptr);
        EXPECT_EQ(myObjectList->kind, kPlane);
        expectVector(myObjectList->shape.plane.normal, c.storedNormal.x, c.storedNormal.y,
                     c.storedNormal.z);
        EXPECT_EQ(myObjectList->shape.plane.planeConstant, c.planeConstant);
        EXPECT_EQ(iNumPlane, 1);
    }
}

// A cylinder is stored as a kCone whose base and cap radii both equal radius. It is counted only
// in iNumCylinder.
TEST_F(SceneBlocks, CylinderIsAConeWithOneRadiusCountedAsCylinder) {
    accept("cylinder { base <0 0 0> cap <0 0 2> radius 1 }");
    ASSERT_NE(myObjectList, nullptr);
    EXPECT_EQ(myObjectList->kind, kCone);
    const ConeData& cone = myObjectList->shape.cone;
    expectVector(cone.base, 0, 0, 0);
    expectVector(cone.cap, 0, 0, 2);
    EXPECT_EQ(cone.base_radius, 1);
    EXPECT_EQ(cone.cap_radius, 1);
    EXPECT_EQ(iNumCylinder, 1);
    EXPECT_EQ(iNumCone, 0);
}

TEST_F(SceneBlocks, PointedConeIsAccepted) {
    // cap_radius 0 is allowed as long as base_radius is not also 0; "cone both radii zero" shows
    // that pair is rejected.
    accept("cone { cap_radius 0 base <0 0 0> base_radius 1 cap <0 1 0> }");
    ASSERT_NE(myObjectList, nullptr);
    const ConeData& cone = myObjectList->shape.cone;
    expectVector(cone.base, 0, 0, 0);
    expectVector(cone.cap, 0, 1, 0);
    EXPECT_EQ(cone.base_radius, 1);
    EXPECT_EQ(cone.cap_radius, 0);
    EXPECT_EQ(iNumCone, 1);
    EXPECT_EQ(iNumCylinder, 0);
}

// The two radii are stored squared with the smaller one as the inner radius. Both orders of 3 and
// 1 give 1 and 9.
TEST_F(SceneBlocks, RingRadiiInEitherOrderMakeTheSameRing) {
    accept("ring { center <1 2 3> normal <0 1 0> internal_radius 3 external_radius 1 }\n"
           "ring { center <1 2 3> normal <0 1 0> internal_radius 1 external_radius 3 }\n");
    std::vector<const Object*> objects = objectsInFileOrder();
    ASSERT_EQ(objects.size(), 2u);
    for (const Object* ring : objects) {
        EXPECT_EQ(ring->kind, kRing);
        EXPECT_EQ(ring->shape.ring.internalRadiusSquared, 1);
        EXPECT_EQ(ring->shape.ring.externalRadiusSquared, 9);
        expectVector(ring->shape.ring.center, 1, 2, 3);
    }
    EXPECT_EQ(iNumRing, 2);
    EXPECT_EQ(iNumDisc, 0);
}

// A disc is stored as a kRing with an inner square of 0 and an outer square of radius squared,
// here 4. The normal <0 0 3> is made unit, and the disc counts in iNumDisc, not iNumRing.
TEST_F(SceneBlocks, DiscIsARingWithoutHole) {
    accept("disc { center <0 1 0> normal <0 0 3> radius 2 }");
    ASSERT_NE(myObjectList, nullptr);
    EXPECT_EQ(myObjectList->kind, kRing);
    EXPECT_EQ(myObjectList->shape.ring.internalRadiusSquared, 0);
    EXPECT_EQ(myObjectList->shape.ring.externalRadiusSquared, 4);
    expectVector(myObjectList->shape.ring.normal, 0, 0, 1);
    EXPECT_EQ(iNumDisc, 1);
    EXPECT_EQ(iNumRing, 0);
}

TEST_F(SceneBlocks, PolygonKeepsItsVerticesInOrder) {
    // The count comes first and must match the number of vertex entries that follow; the vertices
    // are stored in file order.
    accept("polygon { 5\n"
           " vertex <0 0 0> vertex <2 0 0> vertex <2 2 0> vertex <1 3 0> vertex <0 2 0>\n"
           "}");
    ASSERT_NE(myObjectList, nullptr);
    EXPECT_EQ(myObjectList->kind, kPolygon);
    const PolygonData& polygon = myObjectList->shape.polygon;
    ASSERT_EQ(polygon.vertexCount, 5);
    const double xs[] = {0, 2, 2, 1, 0}, ys[] = {0, 0, 2, 3, 2};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        expectVector(polygon.vertices[k], xs[k], ys[k], 0);
    }
    EXPECT_EQ(iNumPolygone, 1);
}

TEST_F(SceneBlocks, TriangleKeepsItsVerticesInOrder) {
    accept("triangle { vertex <0 0 0> vertex <1 0 0> vertex <0 1 0> }");
    ASSERT_NE(myObjectList, nullptr);
    EXPECT_EQ(myObjectList->kind, kTriangle);
    const PolygonData& triangle = myObjectList->shape.polygon;
    expectVector(triangle.vertices[0], 0, 0, 0);
    expectVector(triangle.vertices[1], 1, 0, 0);
    expectVector(triangle.vertices[2], 0, 1, 0);
    // (A - B) x (C - B) for these vertices.
    expectVector(triangle.normal, 0, 0, -1);
    EXPECT_EQ(iNumTriangle, 1);
}

TEST_F(SceneBlocks, PatchNormalsFollowTheirVerticesHoweverInterleaved) {
    // The k-th normal belongs to the k-th vertex; distinct normals show any mix-up.
    const char* layouts[] = {
        "vertex <0 0 0> vertex <1 0 0> vertex <0 1 0>"
        " normal <0 0 1> normal <1 0 1> normal <0 1 1>",
        "vertex <0 0 0> normal <0 0 1> vertex <1 0 0> normal <1 0 1>"
        " vertex <0 1 0> normal <0 1 1>",
        "normal <0 0 1> normal <1 0 1> vertex <0 0 0> normal <0 1 1>"
        " vertex <1 0 0> vertex <0 1 0>",
    };
    // The normals <1 0 1> and <0 1 1> are stored made unit, so their nonzero parts become
    // sqrt(0.5).
    const double h = std::sqrt(0.5);
    // Both keywords make a kPatch and are counted in iNumPatch.
    for (const char* keyword : {"patch", "smooth_triangle"}) {
        for (const char* layout : layouts) {
            SCOPED_TRACE(std::string(keyword) + " " + layout);
            // Each layout starts from a fresh state, so myObjectList holds only this patch.
            SetUp();
            accept(std::string(keyword) + " { " + layout + " }");
            ASSERT_NE(myObjectList, nullptr);
            EXPECT_EQ(myObjectList->kind, kPatch);
            const PatchData& patch = myObjectList->shape.patch;
            expectVector(patch.vertices[0], 0, 0, 0);
            expectVector(patch.vertices[1], 1, 0, 0);
            expectVector(patch.vertices[2], 0, 1, 0);
            expectVector(patch.vertexNormals[0], 0, 0, 1);
            expectVector(patch.vertexNormals[1], h, 0, h);
            expectVector(patch.vertexNormals[2], 0, h, h);
            EXPECT_EQ(iNumPatch, 1);
        }
    }
}

TEST_F(SceneBlocks, EveryPrimitiveCopiesTheCurrentSurface) {
    // One surface block comes before nine primitives, so every primitive must carry the surface
    // that is still current at the end.
    accept("surface { color 0.25 0.5 0.75 specular 0.3 reflection_samples 4 }\n"
           "sphere { center <0 0 0> radius 1 }\n"
           "plane { normal <0 1 0> distance 0 }\n"
           "cone { base <0 0 0> cap <0 1 0> base_radius 1 cap_radius 0.5 }\n"
           "cylinder { base <0 0 0> cap <0 1 0> radius 1 }\n"
           "ring { center <0 0 0> normal <0 1 0> internal_radius 1 external_radius 2 }\n"
           "disc { center <0 0 0> normal <0 1 0> radius 1 }\n"
           "polygon { 4 vertex <0 0 0> vertex <1 0 0> vertex <1 1 0> vertex <0 1 0> }\n"
           "triangle { vertex <0 0 0> vertex <1 0 0> vertex <0 1 0> }\n"
           "patch { vertex <0 0 0> vertex <1 0 0> vertex <0 1 0>"
           " normal <0 0 1> normal <0 0 1> normal <0 0 1> }\n");
    std::vector<const Object*> objects = objectsInFileOrder();
    ASSERT_EQ(objects.size(), 9u);
    // A cylinder and a disc count as primitives like the others, though they are stored as a cone
    // and a ring.
    EXPECT_EQ(nPrims, 9);
    for (const Object* object : objects) {
        SCOPED_TRACE(object->kind);
        expectSameSurface(object->surfaceAttrib, *currentSurface());
    }
}

// ---------------------------------------------------------------------------------------
// A whole scene through parseFile: every block, and the statistics it prints.

TEST_F(SceneBlocks, SceneWithEveryBlockPrintsItsStatistics) {
    // Unlike parse, this goes through parseFile, so the scene needs its camera and settings lines.
    // The final empty surface block counts but is followed by no primitive.
    const std::string path =
        dir.write("all.qlx", "camera { position <0 0 -10> look_at <0 0 0> up <0 1 0> }\n"
                             "settings { output_name \"out\" output_type \"ppm\" }\n"
                             "light { position <0 10 0> color 1 1 1 }\n"
                             "light { position <5 10 0> color 1 1 1"
                             " shadow_type \"smooth\" radius 1 samples 4 }\n"
                             "surface { color 1 1 1 }\n"
                             "sphere { center <0 0 0> radius 1 }\n"
                             "sphere { center <3 0 0> radius 1 }\n"
                             "plane { normal <0 1 0> distance -1 }\n"
                             "cone { base <0 0 0> cap <0 1 0> base_radius 1"
                             " cap_radius 0 }\n"
                             "surface { diffuse 1 }\n"
                             "cylinder { base <0 0 0> cap <0 1 0> radius 1 }\n"
                             "cylinder { base <1 0 0> cap <1 1 0> radius 1 }\n"
                             "cylinder { base <2 0 0> cap <2 1 0> radius 1 }\n"
                             "ring { center <0 0 0> normal <0 1 0>"
                             " internal_radius 1 external_radius 2 }\n"
                             "disc { center <0 0 0> normal <0 1 0> radius 1 }\n"
                             "disc { center <0 1 0> normal <0 1 0> radius 1 }\n"
                             "polygon { 4 vertex <0 0 0> vertex <1 0 0>"
                             " vertex <1 1 0> vertex <0 1 0> }\n"
                             "triangle { vertex <0 0 0> vertex <1 0 0>"
                             " vertex <0 1 0> }\n"
                             "patch { vertex <0 0 0> vertex <1 0 0> vertex <0 1 0>"
                             " normal <0 0 1> normal <0 0 1> normal <0 0 1> }\n"
                             "smooth_triangle { vertex <0 0 0> vertex <1 0 0>"
                             " vertex <0 1 0> normal <0 0 1> normal <0 0 1>"
                             " normal <0 0 1> }\n"
                             "surface { }\n")
            .string();
    testing::internal::CaptureStdout();
    // -2 stays if parseFile throws; the exception is then rethrown after the capture is closed.
    int result = -2;
    try {
        result = parseFile(path.c_str());
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    // The printed counts follow the keywords, not the stored kinds. Three cylinders and two discs
    // are listed apart from cones and rings, patch and smooth_triangle both count as patches, and
    // the empty block makes three surfaces.
    EXPECT_EQ(out, "\n Parsing " + path +
                       statisticsText({{"sphere(s)", 2},
                                       {"ring(s)", 1},
                                       {"plane(s)", 1},
                                       {"cone(s)", 1},
                                       {"cylinder(s)", 3},
                                       {"disc(s)", 2},
                                       {"polygon(s)", 1},
                                       {"triangle(s)", 1},
                                       {"patch(es)", 2},
                                       {"surface(s)", 3},
                                       {"light(s)", 2}}));
    // 2 spheres, 1 ring, 1 plane, 1 cone, 3 cylinders, 2 discs, 1 polygon, 1 triangle and 2
    // patches add up to 14.
    EXPECT_EQ(nPrims, 14);
    // Walking myLightList checks that both lights, sharp and smooth, were actually linked in,
    // beyond the printed count.
    int lights = 0;
    for (const Light* light = myLightList; light != nullptr; light = light->next)
        ++lights;
    EXPECT_EQ(lights, 2);
}

} // namespace
