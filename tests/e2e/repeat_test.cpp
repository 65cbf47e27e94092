/*
 * End-to-end checks that quellix-mt renders with random features come out byte for byte the same,
 * whatever the thread count. The first test renders each case twice at 4 and at 8 threads and
 * compares the two runs. The second renders random_mix.qlx at 40x29 under three scans and eight
 * thread settings, and compares every picture with the `-t 2` one. The third writes a patch scene
 * of more than 1 MiB and takes quellix's picture and object counts as the reference for quellix-mt
 * at three thread counts. On a mismatch, firstDifference and pixelAt report the first differing
 * byte and its pixel.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "run_program.h"

namespace {

// quellix-mt draws every random number from the counter-based source, keyed by the sample:
// a render with random features repeats byte for byte, however the threads are scheduled.
// (Two threads are covered by the golden pictures, other thread counts by the split tests.)
TEST(RepeatTest, ThreadedRandomRendersRepeat) {
    // The label names the case in SCOPED_TRACE; folder and scene are staged into the temporary
    // folder, and options follow `-i` and `-t` on the command line.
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
        // Each case and thread count gets a fresh folder, so 3 cases times 2 counts give 6 folders
        // and 12 renders.
        for (const char* threads : {"4", "8"}) {
            SCOPED_TRACE(std::string(test.what) + ", " + threads + " threads");
            TempDir dir;
            stageScene(test.folder, test.scene, dir.path());
            std::string pictures[2];
            // The runs write run0.ppm and run1.ppm side by side, so the first picture is never
            // overwritten by the second.
            for (int run = 0; run < 2; ++run) {
                std::vector<std::string> args = {"-i", test.scene, "-t", threads};
                args.insert(args.end(), test.options.begin(), test.options.end());
                const std::string name = "run" + std::to_string(run);
                args.insert(args.end(), {"-o", name, "-ppm"});
                const RunResult result = runProgram(quellixMtPath(), args, dir.path());
                // An ASSERT returns from the whole test body, so a failed render also skips every
                // later case and thread count.
                ASSERT_EQ(result.status, 0) << result.out << result.err;
                pictures[run] = dir.read(name + ".ppm");
            }
            // Two empty files would compare equal, so an empty first picture is refused here.
            ASSERT_FALSE(pictures[0].empty());
            // The offset is worked out before the comparison so the failure message can name it;
            // it is only printed when the pictures differ.
            const std::size_t offset = firstDifference(pictures[1], pictures[0]);
            EXPECT_TRUE(pictures[1] == pictures[0])
                << "second run differs at byte " << offset << pixelAt(pictures[0], ".ppm", offset);
        }
    }
}

// Rows go to the threads as they become free, and every sample draws by its place on the
// picture: the same bytes for any number of threads, with every scan and random feature.
TEST(RepeatTest, EveryThreadCountWritesTheSamePicture) {
    // `-aaa` takes a value (2), and every scan adds `-j`; `scan[0]` alone names the scan in the
    // trace.
    const std::vector<std::vector<std::string>> scans = {
        {"-aan", "-j"}, {"-aaq", "-j"}, {"-aaa", "2", "-j"}};
    // Short and long spellings are mixed; entry 0, `-t 2`, becomes the reference picture.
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
            // The announced count is only checked for `--threads` with a number, so `-t` and
            // `auto` skip it. For example, `--threads 64` must print " Running 64 threads\n".
            if (counts[c][0] == "--threads" && counts[c][1] != "auto") {
                EXPECT_NE(result.out.find(" Running " + counts[c][1] + " threads\n"),
                          std::string::npos);
            }
            const std::string picture = dir.read(name + ".ppm");
            ASSERT_FALSE(picture.empty());
            // The first count only stores the reference, and the loop moves on without comparing.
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

// A scene of long patch runs, above the size from which quellix-mt reads them on several
// threads, with a comment and a new surface between runs: every thread count gives
// quellix's picture and counts.
TEST(RepeatTest, LongPatchRunsReadOnSeveralThreadsGiveTheSameScene) {
    // The settings block already asks for PPM output, which is why quellix's single.ppm is read
    // later without a `-ppm` option.
    std::string scene = "camera { position <0 -30 20> look_at <0 0 0> up <0 0 1> }\n"
                        "settings { output_type \"ppm\" output_name \"runs\" }\n"
                        "light { position <-20 -30 40> color 1 1 1 }\n"
                        "surface { color 0.9 0.7 0.4 diffuse 0.7 specular 0.3 }\n";
    char block[256];
    // 6400 patches on 80 columns give an 80 by 80 grid. Before patch 3000, a comment line starting
    // with ';' and a second surface are inserted.
    for (int k = 0; k < 6400; ++k) {
        if (k == 3000) {
            scene += "; the second half in another colour\nsurface { color 0.2 0.5 0.9 }\n";
        }
        // Each cell is 0.4 wide from -16. For k = 81, x = -16 + 1*0.4 = -15.6 and y = -16 + 1*0.4
        // = -15.6. Two corner heights follow k%7 and k%5, and the third corner lies at z = 0.
        const double x = -16 + (k % 80) * 0.4;
        const double y = -16 + (k / 80) * 0.4;
        std::snprintf(block, sizeof block,
                      "patch { vertex <%.6f %.6f %.6f> normal <0 0.1 1> vertex <%.6f %.6f "
                      "%.6f> normal <0.1 0 1> vertex <%.6f %.6f 0> normal <0 0 1> }\n",
                      x, y, 0.05 * (k % 7), x + 0.4, y, 0.05 * (k % 5), x, y + 0.4);
        scene += block;
    }
    // This guarantees the generated scene is over 1 MiB (1 << 20 bytes), so a shorter patch format
    // fails here instead of quietly testing a small file.
    ASSERT_GT(scene.size(), std::size_t{1} << 20);
    TempDir dir;
    dir.write("runs.qlx", scene);
    const RunResult single =
        runProgram(quellixPath(), {"-i", "runs.qlx", "-r", "40", "30", "-o", "single"}, dir.path());
    ASSERT_EQ(single.status, 0) << single.out << single.err;
    const std::string expected = dir.read("single.ppm");
    // This keeps stdout from " Number of sphere(s)" up to, but not including, " Number of
    // primitives". These count lines must then reappear unchanged in each quellix-mt run.
    const std::string counts = single.out.substr(single.out.find(" Number of sphere(s)"),
                                                 single.out.find(" Number of primitives") -
                                                     single.out.find(" Number of sphere(s)"));
    // A count of 6400 shows that every patch was parsed, including those after the inserted
    // comment and surface.
    ASSERT_NE(counts.find("patch(es):\t\t6400"), std::string::npos) << counts;
    const std::vector<std::vector<std::string>> threads = {
        {"-t", "2"}, {"--threads", "3"}, {"-t", "8"}};
    for (const auto& count : threads) {
        SCOPED_TRACE(count[0] + " " + count[1]);
        // Every thread count writes threaded.ppm again; it is read right after each run, before
        // the next one overwrites it.
        std::vector<std::string> args = {"-i", "runs.qlx", "-r", "40", "30", "-o", "threaded"};
        args.insert(args.end(), count.begin(), count.end());
        const RunResult result = runProgram(quellixMtPath(), args, dir.path());
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find(counts), std::string::npos) << result.out;
        EXPECT_TRUE(dir.read("threaded.ppm") == expected);
    }
}

} // namespace
