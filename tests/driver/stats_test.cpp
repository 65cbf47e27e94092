// --stats: the block after the rendering time, with counts checked against scenes whose
// rays can be counted by hand.

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

struct Counts {
    long long total = 0;
    long long primary = 0;
    long long reflected = 0;
    long long refracted = 0;
    long long shadow = 0;
    long long largestQueue = 0;
};

std::optional<long long> field(const std::string& out, const std::string& pattern) {
    std::smatch match;
    if (!std::regex_search(out, match, std::regex(pattern))) {
        return std::nullopt;
    }
    return std::stoll(match[1].str());
}

// The counts of the block, or nullopt when a line is missing or malformed.
std::optional<Counts> countsOf(const std::string& out) {
    const auto total = field(out, "\n   Rays traced: +([0-9]+)\n");
    const auto primary = field(out, "\n     primary: +([0-9]+)\n");
    const auto reflected = field(out, "\n     reflected: +([0-9]+)\n");
    const auto refracted = field(out, "\n     refracted: +([0-9]+)\n");
    const auto shadow = field(out, "\n     shadow: +([0-9]+)\n");
    const auto queue = field(out, "\n   Largest queue fill: +([0-9]+) \\(of 128 positions\\)\n");
    if (!total || !primary || !reflected || !refracted || !shadow || !queue) {
        return std::nullopt;
    }
    return Counts{*total, *primary, *reflected, *refracted, *shadow, *queue};
}

// The camera in the middle of a large sphere: every camera ray meets it square on, so a
// mirror sends each ray straight back across the sphere, glass lets it out into the
// background, and each point shaded sends one shadow ray per light sample. The small
// sphere far behind makes a hierarchy (and a queue) without ever being hit.
std::string enclosedScene(const std::string& camera, const std::string& light,
                          const std::string& surface) {
    return "camera { position <0 0 0> look_at <0 1 0> " + camera +
           " }\n"
           "settings { display 8 6 output_type \"ppm\" output_name \"pic\" }\n"
           "light { position <0 0 0.5> color 1 1 1 attenuation_type \"none\" " +
           light +
           " }\n"
           "surface { color 0.5 0.5 0.5 ambient 0.1 diffuse 0.7 " +
           surface +
           " }\n"
           "sphere { center <0 0 0> radius 10 }\n"
           "sphere { center <0 -500 0> radius 1 }\n";
}

TEST(StatsTest, RaysCountedByKind) {
    constexpr long long kPixels = 8 * 6;
    struct Case {
        const char* what;
        std::string scene;
        Counts expected; // total and queue fill left out
    };
    const std::vector<Case> cases = {
        {"one shadow ray per camera ray", enclosedScene("", "", ""), {0, kPixels, 0, 0, kPixels}},
        // Levels 1 to 5 are traced, level 6 is not; every level is shaded.
        {"a mirror to the depth limit",
         enclosedScene("", "", "reflection 0.5"),
         {0, kPixels, 5 * kPixels, 0, 6 * kPixels}},
        {"a fuzzy mirror of two samples",
         enclosedScene("", "", "reflection 0.5 reflection_type \"fuzzy\" reflection_samples 2"),
         {0, kPixels, (2 + 4 + 8 + 16 + 32) * kPixels, 0, (1 + 2 + 4 + 8 + 16 + 32) * kPixels}},
        {"glass lets each ray out once",
         enclosedScene("", "", "refraction 0.5 refraction_index 1.5"),
         {0, kPixels, 0, kPixels, kPixels}},
        {"a soft shadow of four samples",
         enclosedScene("", "shadow_type \"smooth\" radius 0.1 light_samples 4", ""),
         {0, kPixels, 0, 0, 4 * kPixels}},
        {"depth of field with three lens samples",
         enclosedScene("aperture 0.1 samples 3", "", ""),
         {0, 3 * kPixels, 0, 0, 3 * kPixels}},
    };
    for (const Case& test : cases) {
        for (bool threaded : {false, true}) {
            SCOPED_TRACE(std::string(test.what) + (threaded ? " (quellix-mt)" : " (quellix)"));
            TempDir dir;
            dir.write("scene.qlx", test.scene);
            std::vector<std::string> args = {"-i", "scene.qlx", "--stats"};
            if (threaded) {
                args.insert(args.end(), {"-t", "2"}); // counts of both bands summed
            }
            const RunResult result =
                runProgram(threaded ? quellixMtPath() : quellixPath(), args, dir.path());
            ASSERT_EQ(result.status, 0) << result.out;
            const std::optional<Counts> counts = countsOf(result.out);
            ASSERT_TRUE(counts.has_value()) << result.out;
            EXPECT_EQ(counts->primary, test.expected.primary);
            EXPECT_EQ(counts->reflected, test.expected.reflected);
            EXPECT_EQ(counts->refracted, test.expected.refracted);
            EXPECT_EQ(counts->shadow, test.expected.shadow);
            EXPECT_EQ(counts->total,
                      counts->primary + counts->reflected + counts->refracted + counts->shadow);
            // The root and its two children at most.
            EXPECT_GE(counts->largestQueue, 1);
            EXPECT_LE(counts->largestQueue, 2);
        }
    }
}

// The block comes right after the rendering time and nothing follows it; without --stats
// the output is what it always was (the golden tests hold it byte for byte).
TEST(StatsTest, BlockFollowsTheRenderingTime) {
    TempDir dir;
    dir.write("scene.qlx", enclosedScene("", "", ""));
    const RunResult plain = runProgram(quellixPath(), {"-i", "scene.qlx"}, dir.path());
    const RunResult stats = runProgram(quellixPath(), {"-i", "scene.qlx", "--stats"}, dir.path());
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(stats.status, 0);
    const std::regex time("Rendering time: [ 0-9.]+ second\\(s\\)\n");
    EXPECT_EQ(plain.out.find("Statistics"), std::string::npos);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(stats.out, match, time)) << stats.out;
    const std::string block = match.suffix().str();
    const std::regex expected("\n Statistics:\n"
                              "   Wall-clock time: +[0-9]+\\.[0-9]{2} s\n"
                              "   Processor time: +[0-9]+\\.[0-9]{2} s\n"
                              "   Rays traced: +96\n"
                              "     primary: +48\n"
                              "     reflected: +0\n"
                              "     refracted: +0\n"
                              "     shadow: +48\n"
                              "   Rays per second: +[0-9]+ of processor time, [0-9]+ of "
                              "wall-clock time\n"
                              "   Largest queue fill: +[12] \\(of 128 positions\\)\n"
                              "   Peak memory: +[0-9]+\\.[0-9] MiB\n");
    EXPECT_TRUE(std::regex_match(block, expected)) << block;
    EXPECT_EQ(std::regex_replace(stats.out.substr(0, stats.out.size() - block.size()), time, ""),
              std::regex_replace(plain.out, time, ""));
}

} // namespace
