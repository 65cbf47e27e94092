#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "run_program.h"

namespace {

// quellix-mt draws every random number from the counter-based source, keyed by the sample:
// a render with random features repeats byte for byte, however the threads are scheduled.
// (Two threads are covered by the golden pictures, other thread counts by the split tests.)
TEST(RepeatTest, ThreadedRandomRendersRepeat) {
    struct RepeatCase {
        const char* what;
        SceneFolder folder;
        const char* scene;
        std::vector<std::string> options;
    };
    // 37 rows give bands of unequal length; 36 split evenly over 4 threads, not over 8.
    const std::vector<RepeatCase> cases = {
        {"jitter, soft shadow, lens, fuzzy mirror, adaptive",
         SceneFolder::Golden,
         "random_mix.qlx",
         {"-r", "48", "37"}},
        {"jitter and soft shadows, corners",
         SceneFolder::Examples,
         "lights.qlx",
         {"-r", "48", "36", "-j", "-aaq"}},
        {"jitter and soft shadows, plain",
         SceneFolder::Examples,
         "showcase.qlx",
         {"-r", "48", "36", "-j", "-aan"}},
    };
    for (const RepeatCase& test : cases) {
        for (const char* threads : {"4", "8"}) {
            SCOPED_TRACE(std::string(test.what) + ", " + threads + " threads");
            TempDir dir;
            stageScene(test.folder, test.scene, dir.path());
            std::string pictures[2];
            for (int run = 0; run < 2; ++run) {
                std::vector<std::string> args = {"-i", test.scene, "-t", threads};
                args.insert(args.end(), test.options.begin(), test.options.end());
                const std::string name = "run" + std::to_string(run);
                args.insert(args.end(), {"-o", name, "-ppm"});
                const RunResult result = runProgram(quellixMtPath(), args, dir.path());
                ASSERT_EQ(result.status, 0) << result.out << result.err;
                pictures[run] = dir.read(name + ".ppm");
            }
            ASSERT_FALSE(pictures[0].empty());
            const std::size_t offset = firstDifference(pictures[1], pictures[0]);
            EXPECT_TRUE(pictures[1] == pictures[0])
                << "second run differs at byte " << offset << pixelAt(pictures[0], ".ppm", offset);
        }
    }
}

// Rows go to the threads as they become free, and every sample draws by its place on the
// picture: the same bytes for any number of threads, with every scan and random feature.
TEST(RepeatTest, EveryThreadCountWritesTheSamePicture) {
    const std::vector<std::vector<std::string>> scans = {
        {"-aan", "-j"}, {"-aaq", "-j"}, {"-aaa", "2", "-j"}};
    const std::vector<std::vector<std::string>> counts = {
        {"-t", "2"},        {"-t", "8"},        {"--threads", "1"},    {"--threads", "2"},
        {"--threads", "3"}, {"--threads", "7"}, {"--threads", "auto"}, {"--threads", "64"}};
    for (const auto& scan : scans) {
        SCOPED_TRACE(scan[0]);
        TempDir dir;
        stageScene(SceneFolder::Golden, "random_mix.qlx", dir.path());
        std::string first;
        for (std::size_t c = 0; c < counts.size(); ++c) {
            SCOPED_TRACE(counts[c][0] + " " + counts[c][1]);
            std::vector<std::string> args = {"-i", "random_mix.qlx", "-r", "40", "29"};
            args.insert(args.end(), scan.begin(), scan.end());
            args.insert(args.end(), counts[c].begin(), counts[c].end());
            const std::string name = "run" + std::to_string(c);
            args.insert(args.end(), {"-o", name, "-ppm"});
            const RunResult result = runProgram(quellixMtPath(), args, dir.path());
            ASSERT_EQ(result.status, 0) << result.out << result.err;
            if (counts[c][0] == "--threads" && counts[c][1] != "auto") {
                EXPECT_NE(result.out.find(" Running " + counts[c][1] + " threads\n"),
                          std::string::npos);
            }
            const std::string picture = dir.read(name + ".ppm");
            ASSERT_FALSE(picture.empty());
            if (c == 0) {
                first = picture;
                continue;
            }
            const std::size_t offset = firstDifference(picture, first);
            EXPECT_TRUE(picture == first)
                << "differs from -t 2 at byte " << offset << pixelAt(first, ".ppm", offset);
        }
    }
}

} // namespace
