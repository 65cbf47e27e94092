/*
 * Tests the --part and --seed support in two ways: in process, through parsePart, parseSeed,
 * partRows, partName and resetSceneState, and through subprocess runs of both programs that must
 * refuse bad values. The in-process tests change global driver state such as myDisplay, myPart and
 * iSeed, so they call resetSceneState before and after. In the subprocess tests a refused value
 * gives status 255, a one-line reason on standard error and the usage text, like the other usage
 * errors.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/parts.h"
#include "driver/quiet_output.h"
#include "driver/ray_stats.h"
#include "driver/scene_state.h"
#include "driver_texts.h"
#include "image/image.h"
#include "render/random.h"
#include "run_program.h"
#include "sampling/scan.h"

namespace fs = std::filesystem;

namespace {

// A --part text that must be accepted, with the index and count it must produce.
struct PartText {
    const char* text;
    int index;
    int count;
};

// Leading zeros are accepted, and the count may reach the int maximum 2147483647.
TEST(PartOptionTest, ReadsKOverN) {
    const PartText good[] = {{"0/1", 0, 1},
                             {"3/16", 3, 16},
                             {"15/16", 15, 16},
                             {"007/010", 7, 10},
                             {"0/2147483647", 0, 2147483647}};
    for (const PartText& c : good) {
        SCOPED_TRACE(c.text);
        PicturePart part = {-1, -1};
        std::string reason;
        ASSERT_TRUE(parsePart(c.text, part, reason)) << reason;
        EXPECT_EQ(part.index, c.index);
        EXPECT_EQ(part.count, c.count);
    }
    // Refused: K not below N, N of 0, any sign, non-digits, missing halves, spaces, trailing
    // characters, and a count one past the int range.
    const char* bad[] = {"4/4",  "5/4",  "0/0",  "-1/4", "1/-4", "+1/4", "a/4", "1/b",         "14",
                         "1/4x", "1/4/", " 1/4", "1 /4", "",     "/4",   "1/",  "0/2147483648"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // The -1 values show whether a failed parse wrote anything.
        PicturePart part = {-1, -1};
        std::string reason;
        EXPECT_FALSE(parsePart(text, part, reason));
        EXPECT_NE(reason.find("--part"), std::string::npos) << reason;
        // The reason must fit on one line, since the programs print it after their name on
        // standard error.
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        EXPECT_EQ(part.index, -1) << "left untouched";
    }
}

// Seeds are plain decimal and cover the whole uint64 range; 18446744073709551616 is one past
// UINT64_MAX and must be refused.
TEST(PartOptionTest, ReadsSeeds) {
    std::uint64_t seed = 1;
    std::string reason;
    ASSERT_TRUE(parseSeed("0", seed, reason));
    EXPECT_EQ(seed, 0u);
    ASSERT_TRUE(parseSeed("18446744073709551615", seed, reason));
    EXPECT_EQ(seed, UINT64_MAX);
    for (const char* text : {"-1", "x", "1.5", "", "18446744073709551616", " 3", "3 ", "0x10"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseSeed(text, seed, reason));
        EXPECT_NE(reason.find("--seed"), std::string::npos) << reason;
    }
}

// The same integer split as the thread bands: (K*H)/N to ((K+1)*H)/N.
TEST(PartOptionTest, RowsAndNames) {
    // Sets a height of 37 rows for partRows to split; the reset at the end keeps this value from
    // reaching later tests.
    resetSceneState();
    myDisplay.height = 37;
    struct Case {
        PicturePart part;
        RowBand rows;
        const char* name;
    };
    // Worked rows for H = 37: part 3 of 4 spans 111/4 = 27 to 148/4 = 37, and part 3 of 16 spans 6
    // to 9. A count of 0 means no split and leaves the name plain. The index is zero-padded to the
    // width of the count, so 3 of 16 gives "03" and 99 of 100 gives "099".
    const Case cases[] = {{{0, 0}, {0, 37}, "scene"},
                          {{0, 1}, {0, 37}, "scene.part-0-of-1"},
                          {{0, 4}, {0, 9}, "scene.part-0-of-4"},
                          {{3, 4}, {27, 37}, "scene.part-3-of-4"},
                          {{3, 16}, {6, 9}, "scene.part-03-of-16"},
                          {{36, 37}, {36, 37}, "scene.part-36-of-37"},
                          {{99, 100}, {36, 37}, "scene.part-099-of-100"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        myPart = c.part;
        EXPECT_EQ(partRows().firstRow, c.rows.firstRow);
        EXPECT_EQ(partRows().endRow, c.rows.endRow);
        EXPECT_EQ(partName("scene"), c.name);
    }
    resetSceneState();
}

void otherSampler(double, double, Ray&, Color&, int&) {}
void otherRowSink(unsigned char*, int) {}

// resetSceneState takes back everything a run or a test may have set, the part, seed,
// --stats and --quiet state included, so in-process tests start where main starts.
TEST(PartOptionTest, ResetReturnsToProgramStart) {
    // The device and inode of standard output are recorded before holdOutput so the test can check
    // afterwards that reset gave back the same file.
    TempDir dir;
    struct stat before = {};
    ASSERT_EQ(fstat(STDOUT_FILENO, &before), 0);

    resetSceneState();
    myPart = {2, 5};
    iSeed = 42;
    iStats = 1;
    rayStats.primary = 7;
    rayStats.largestQueue = 3;
    useSeededRandom(42);
    scanSampler = otherSampler;
    scanRowSink = otherRowSink;
    iImageType = 2;
    // Captures whatever openImage prints so it does not clutter the test output.
    testing::internal::CaptureStdout();
    // Leaves a 4 by 3 picture open inside the temporary directory; reset must close it and delete
    // the file.
    ASSERT_EQ(openImage((dir.path() / "pic").c_str(), 4, 3), 0);
    testing::internal::GetCapturedStdout();
    holdOutput();

    resetSceneState();
    struct stat after = {};
    ASSERT_EQ(fstat(STDOUT_FILENO, &after), 0);
    EXPECT_TRUE(before.st_dev == after.st_dev && before.st_ino == after.st_ino)
        << "standard output still held";
    EXPECT_EQ(myPart.index, 0);
    EXPECT_EQ(myPart.count, 0);
    EXPECT_FALSE(iSeed.has_value());
    EXPECT_EQ(iStats, 0);
    EXPECT_EQ(rayStats.primary, 0);
    EXPECT_EQ(rayStats.largestQueue, 0);
    EXPECT_EQ(scanSampler, &shootSample);
    EXPECT_EQ(scanRowSink, static_cast<RowSinkFn>(&storeRow));
    // -1 from closeImage means reset left no picture open.
    EXPECT_EQ(closeImage(), -1) << "the picture is still open";
    EXPECT_TRUE(fs::is_empty(dir.path())) << "the temporary picture is left behind";
    // The process's rand() again, not the seeded source.
    std::srand(1);
    // After a reset, randomUnit must equal rand() divided by 2147483647.0 under the same srand
    // seed, so the seeded source is gone; the last srand puts rand back at seed 1.
    const double drawn = randomUnit();
    std::srand(1);
    EXPECT_EQ(drawn, std::rand() / 2147483647.0);
    std::srand(1);
}

struct RefusedCase {
    const char* what;
    std::vector<std::string> args;
};

// A one-line reason on standard error, then the usage text and status 255, before any scene
// is read (or, for a part beyond the picture's height, before anything is rendered).
TEST(PartOptionTest, BadValuesAreRefusedWithAReason) {
    // Each case follows a valid "-i scene.qlx", so the refusal comes from the --part or --seed
    // value alone.
    const std::vector<RefusedCase> cases = {
        {"K = N", {"--part", "4/4"}},
        {"K > N", {"--part", "7/4"}},
        {"N = 0", {"--part", "0/0"}},
        {"negative K", {"--part", "-1/4"}},
        {"negative N", {"--part", "1/-4"}},
        {"not numbers", {"--part", "one/four"}},
        {"no slash", {"--part", "14"}},
        {"--part as the last word", {"--part"}},
        {"negative seed", {"--seed", "-1"}},
        {"seed not a number", {"--seed", "abc"}},
        {"seed with a fraction", {"--seed", "2.5"}},
        {"seed beyond 64 bits", {"--seed", "18446744073709551616"}},
        {"--seed as the last word", {"--seed"}},
    };
    for (const RefusedCase& test : cases) {
        for (bool threaded : {false, true}) {
            SCOPED_TRACE(std::string(test.what) + (threaded ? " (quellix-mt)" : " (quellix)"));
            TempDir dir;
            dir.write("scene.qlx", "camera { position <0 -5 0> look_at <0 0 0> }\n");
            std::vector<std::string> args = {"-i", "scene.qlx"};
            args.insert(args.end(), test.args.begin(), test.args.end());
            const RunResult result =
                runProgram(threaded ? quellixMtPath() : quellixPath(), args, dir.path());
            EXPECT_EQ(result.status, 255);
            EXPECT_EQ(result.out, bannerText(threaded) + usageText(threaded));
            const std::string program = threaded ? "quellix-mt: " : "quellix: ";
            // The reason names the program, then the option.
            EXPECT_EQ(result.err.rfind(program, 0), 0u) << result.err;
            // The option name must appear somewhere after the prefix.
            EXPECT_NE(result.err.find(test.args[0], program.size()), std::string::npos)
                << result.err;
            ASSERT_FALSE(result.err.empty());
            // The first newline is also the last character, so the reason is exactly one line.
            EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
        }
    }
}

// Whether a part fits is known only once the picture height is set, so 6 parts of 5 rows are
// refused after the scene is read, while 5 parts leave one row each: part 4 spans 20/5 = 4 to 25/5
// = 5.
TEST(PartOptionTest, MorePartsThanRowsAreRefusedAfterTheScene) {
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "quellix-mt" : "quellix");
        TempDir dir;
        dir.write("scene.qlx", "camera { position <0 -5 1> look_at <0 0 1> }\n"
                               "settings { output_type \"ppm\" output_name \"pic\" }\n"
                               "surface { color 1 1 1 }\n");
        const RunResult refused =
            runProgram(threaded ? quellixMtPath() : quellixPath(),
                       {"-i", "scene.qlx", "-h", "5", "--part", "0/6"}, dir.path());
        EXPECT_EQ(refused.status, 255);
        EXPECT_EQ(refused.err, std::string(threaded ? "quellix-mt" : "quellix") +
                                   ": --part 0/6: the picture has only 5 rows\n");
        EXPECT_TRUE(refused.out.ends_with(usageText(threaded)));
        // The refusal comes before rendering, so no part file is written.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "pic.part-0-of-6.ppm"));

        // N = H is the finest split: one row each.
        const RunResult finest =
            runProgram(threaded ? quellixMtPath() : quellixPath(),
                       {"-i", "scene.qlx", "-h", "5", "--part", "4/5"}, dir.path());
        EXPECT_EQ(finest.status, 0) << finest.out << finest.err;
        // The written file carries the part suffix in place of the plain pic.ppm.
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "pic.part-4-of-5.ppm"));
    }
}

} // namespace
