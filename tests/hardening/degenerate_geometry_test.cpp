#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

// Degenerate but accepted geometry seen through both programs: a normal given at a length
// whose square underflows or overflows, a spot axis whose square overflows (an underflowing
// one is refused as an invalid target), and a patch corner normal
// <0 0 0>, render exactly as their ordinary twins (the same direction at length 1, the
// face's own normal at that corner). Before, such a shape shaded to NaN and came out black.

namespace {

const std::string kHead = "camera { position <0.4 -3 4> look_at <0.3 0.3 0> }\n"
                          "settings { display 24 18 output_type \"ppm\" output_name \"pic\" }\n"
                          "light { position <-3 -5 6> color 1 1 1 attenuation_type \"none\" }\n"
                          "surface { color 0.9 0.6 0.3 ambient 0.1 diffuse 0.8 specular 0.4 "
                          "roughness 10 }\n";

struct TwinCase {
    const char* name;
    std::string ordinary;   // the shape as usually written
    std::string degenerate; // the same shape, degenerate but accepted
};

const TwinCase kTwins[] = {
    {"plane, tiny normal", "plane { normal <0 0.5 1> distance 0 }\n",
     "plane { normal <0 0.5e-200 1e-200> distance 0 }\n"},
    {"plane, huge normal", "plane { normal <0 0.5 1> distance 0 }\n",
     "plane { normal <0 0.5e200 1e200> distance 0 }\n"},
    {"disc, tiny normal", "disc { center <0 0 0> normal <0 -1 2> radius 1.5 }\n",
     "disc { center <0 0 0> normal <0 -1e-300 2e-300> radius 1.5 }\n"},
    {"ring, smallest normal",
     "ring { center <0 0 0> normal <0 0 1> internal_radius 0.5 external_radius 1.5 }\n",
     "ring { center <0 0 0> normal <0 0 4.9406564584124654e-324> internal_radius 0.5 "
     "external_radius 1.5 }\n"},
    {"patch, tiny and huge corner normals",
     "patch { vertex <-1 -1 0> normal <0.3 0 1> vertex <2 -1 0> normal <0 0.2 1> "
     "vertex <-1 2 0> normal <0 0 1> }\n",
     "patch { vertex <-1 -1 0> normal <0.3e-200 0 1e-200> vertex <2 -1 0> normal <0 0.2e200 "
     "1e200> vertex <-1 2 0> normal <0 0 1> }\n"},
    {"patch, corner normal <0 0 0>",
     "patch { vertex <-1 -1 0> normal <0 0 1> vertex <2 -1 0> normal <0.4 0 1> "
     "vertex <-1 2 0> normal <0 0.4 1> }\n",
     "patch { vertex <-1 -1 0> normal <0 0 0> vertex <2 -1 0> normal <0.4 0 1> "
     "vertex <-1 2 0> normal <0 0.4 1> }\n"},
    {"spot light, huge axis",
     "light { position <0 0 0> color 1 1 1 light_type \"spot\" target <0 0.1 -1> "
     "min_angle 40 max_angle 80 }\nplane { normal <0 0 1> distance -1 }\n",
     "light { position <0 0 0> color 1 1 1 light_type \"spot\" target <0 0.1e300 -1e300> "
     "min_angle 40 max_angle 80 }\nplane { normal <0 0 1> distance -1 }\n"},
};

// The picture `scene` renders to with `program`.
std::string render(const std::string& program, const std::string& scene) {
    TempDir dir;
    dir.write("scene.qlx", kHead + scene);
    const RunResult result = runProgram(program, {"-i", "scene.qlx", "-aaa", "8"}, dir.path());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    return dir.read("pic.ppm");
}

TEST(DegenerateGeometryTest, RendersLikeItsOrdinaryTwin) {
    const std::string nothing = render(quellixPath(), "");
    for (const std::string& program : {quellixPath(), quellixMtPath()}) {
        SCOPED_TRACE(program);
        for (const TwinCase& c : kTwins) {
            SCOPED_TRACE(c.name);
            const std::string ordinary = render(program, c.ordinary);
            ASSERT_FALSE(ordinary.empty());
            EXPECT_NE(ordinary, nothing) << "the shape must show in the picture";
            EXPECT_TRUE(render(program, c.degenerate) == ordinary);
        }
    }
}

} // namespace
