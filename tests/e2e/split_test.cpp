#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "run_program.h"

// Pictures with random features do not depend on how the work is split: quellix-mt with any
// thread count and quellix with a seed draw every number from the counter-based source,
// keyed by the sample's place on the picture.

namespace {

struct SplitCase {
    const char* what;
    SceneFolder folder;
    const char* scene;
    std::vector<std::string> options;
};

// Jitter, depth of field, smooth shadows and fuzzy reflection in each scan, over odd
// heights that split unevenly into bands.
const std::vector<SplitCase> kSplitCases = {
    {"plain scan", SceneFolder::Golden, "random_mix.qlx", {"-aan", "-r", "40", "37"}},
    {"corner scan", SceneFolder::Golden, "random_mix.qlx", {"-aaq", "-r", "40", "37"}},
    {"adaptive scan", SceneFolder::Golden, "random_mix.qlx", {"-aaa", "12", "-r", "40", "37"}},
    {"adaptive scan, splitting everywhere",
     SceneFolder::Golden,
     "random_mix.qlx",
     {"-aaa", "1", "-r", "24", "19"}},
    {"soft shadows, corners, jitter",
     SceneFolder::Examples,
     "lights.qlx",
     {"-j", "-aaq", "-r", "32", "23"}},
};

// Renders in its own folder and returns the picture's bytes.
std::string renderPicture(const std::string& program, const SplitCase& test,
                          const std::vector<std::string>& extra) {
    TempDir dir;
    stageScene(test.folder, test.scene, dir.path());
    std::vector<std::string> args = {"-i", test.scene};
    args.insert(args.end(), test.options.begin(), test.options.end());
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-o", "pic", "-ppm"});
    const RunResult result = runProgram(program, args, dir.path());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    return dir.read("pic.ppm");
}

void expectSame(const std::string& what, const std::string& actual, const std::string& expected) {
    ASSERT_FALSE(expected.empty());
    const std::size_t offset = firstDifference(actual, expected);
    EXPECT_TRUE(actual == expected)
        << what << ": first difference at byte " << offset << pixelAt(expected, ".ppm", offset);
}

TEST(SplitTest, ThreadCountsAndSeededSingleThreadAgree) {
    for (const SplitCase& test : kSplitCases) {
        SCOPED_TRACE(test.what);
        const std::string single = renderPicture(quellixPath(), test, {"--seed", "0"});
        for (const char* threads : {"2", "4", "8"}) {
            expectSame(std::string("quellix-mt -t ") + threads + " against quellix --seed 0",
                       renderPicture(quellixMtPath(), test, {"-t", threads}), single);
        }
        // quellix-mt's default seed is 0.
        expectSame("quellix-mt --seed 0 -t 4",
                   renderPicture(quellixMtPath(), test, {"--seed", "0", "-t", "4"}), single);
    }
}

TEST(SplitTest, ASeedRepeatsAndAnotherSeedDiffers) {
    const SplitCase& test = kSplitCases[2];
    const std::string seed5 = renderPicture(quellixPath(), test, {"--seed", "5"});
    expectSame("quellix --seed 5 twice", renderPicture(quellixPath(), test, {"--seed", "5"}),
               seed5);
    expectSame("quellix-mt --seed 5 -t 8",
               renderPicture(quellixMtPath(), test, {"--seed", "5", "-t", "8"}), seed5);
    const std::string seed6 = renderPicture(quellixPath(), test, {"--seed", "6"});
    EXPECT_EQ(seed6.size(), seed5.size());
    EXPECT_NE(seed6, seed5);
    const std::string large =
        renderPicture(quellixPath(), test, {"--seed", "18446744073709551615"});
    EXPECT_NE(large, seed5);
    EXPECT_NE(large, seed6);
    // Without a seed quellix keeps rand(): yet another picture.
    EXPECT_NE(renderPicture(quellixPath(), test, {}),
              renderPicture(quellixPath(), test, {"--seed", "0"}));
}

} // namespace
