/*
 * End-to-end runs of quellix-farm in parallel mode, plus its refusals of bad command lines. Each
 * parallel test builds a FarmFolder, which stages the scene, keeps a quellix `--seed 0` whole
 * picture, and writes failing-quellix. expectWholePicture then compares the joined pic file with
 * that whole picture. The tests cover a 5-part render in PPM and PNG, a resume after one piece is
 * removed and another truncated, and a failing part that must leave an earlier picture alone. The
 * refusal test runs quellix-farm through bash with a chosen PATH and expects an error before any
 * log folder appears.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "farm_fixture.h"

// quellix-farm through GNU parallel on this machine, and its refusals before anything runs.

namespace fs = std::filesystem;

namespace {

// The parallel tests skip when GNU parallel is not on PATH; the refusal test does not need it.
bool haveParallel() {
    return !findOnPath("parallel").empty();
}

TEST(FarmParallelTest, RendersThePartsAndJoinsThem) {
    if (!haveParallel()) {
        GTEST_SKIP() << "GNU parallel not installed (Debian: parallel): farm test skipped";
    }
    for (const char* type : {"ppm", "png"}) {
        SCOPED_TRACE(type);
        // The type picks the `-ppm` or `-png` scene option and the extension of every piece and of
        // the joined picture.
        FarmFolder folder(type);
        const RunResult result =
            folder.farm("parallel", {"--parts", "5", "--jobs", "2"}, quellixMtPath());
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find(" Joined 5 parts into: pic" + folder.extension + "\n"),
                  std::string::npos)
            << result.out;
        folder.expectWholePicture();
        // With 5 parts, the log and piece numbers have one digit, for example part-3-of-5.log
        // naming pic.part-3-of-5.
        for (int k = 0; k < 5; ++k) {
            const std::string log =
                folder.dir.read("farm-logs/part-" + std::to_string(k) + "-of-5.log");
            EXPECT_NE(log.find(" Rendering to: pic.part-" + std::to_string(k) + "-of-5" +
                               folder.extension),
                      std::string::npos)
                << log;
        }
    }
}

TEST(FarmParallelTest, ResumeRendersOnlyMissingOrDamagedPieces) {
    if (!haveParallel()) {
        GTEST_SKIP() << "GNU parallel not installed (Debian: parallel): farm test skipped";
    }
    FarmFolder folder;
    // With 12 parts, the piece and log names use two digits (03, 07, 05).
    ASSERT_EQ(folder.farm("parallel", {"--parts", "12"}, quellixPath()).status, 0);
    fs::remove(folder.dir.path() / "pic.ppm");
    // One piece is removed and another is cut short by one byte, so exactly two parts must render
    // again: "rendering 2 of 12 parts".
    fs::remove(folder.dir.path() / "pic.part-03-of-12.ppm");
    const fs::path damaged = folder.dir.path() / "pic.part-07-of-12.ppm";
    fs::resize_file(damaged, fs::file_size(damaged) - 1);
    // A part whose log is kept renders nothing again: its log stays as it was.
    folder.dir.write("farm-logs/part-05-of-12.log",
                     folder.dir.read("farm-logs/part-05-of-12.log") + "marker\n");

    // The joined picture was removed above, so a passing expectWholePicture shows the resume
    // joined again.
    const RunResult resumed = folder.farm("parallel", {"--parts", "12", "--resume"}, quellixPath());
    ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    EXPECT_NE(resumed.out.find("rendering 2 of 12 parts"), std::string::npos) << resumed.out;
    EXPECT_NE(folder.dir.read("farm-logs/part-05-of-12.log").find("marker"), std::string::npos);
    folder.expectWholePicture();

    // Another command is not resumed from these logs.
    const RunResult other = runProgram(farmPath(),
                                       {"parallel", "--parts", "12", "--resume", "--",
                                        quellixPath(), "-i", "random_mix.qlx", "-o", "other"},
                                       folder.dir.path());
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("holds the logs of another render"), std::string::npos) << other.err;
}

// A failing part is named with the end of its log; nothing is joined, and the picture of an
// earlier run stays.
TEST(FarmParallelTest, AFailingPartStopsTheJoin) {
    if (!haveParallel()) {
        GTEST_SKIP() << "GNU parallel not installed (Debian: parallel): farm test skipped";
    }
    FarmFolder folder;
    // The previous picture must survive byte for byte, which shows that a failed farm writes no
    // joined picture.
    folder.dir.write("pic.ppm", "the previous picture");
    const RunResult result =
        folder.farm("parallel", {"--parts", "4"}, (folder.dir.path() / "failing-quellix").string());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("part 2 of 4 failed"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("failing-quellix: this part breaks"), std::string::npos)
        << result.err;
    // Only the failing part is named; the message for part 1, which succeeded, must be absent.
    EXPECT_EQ(result.err.find("part 1 of 4 failed"), std::string::npos) << result.err;
    EXPECT_EQ(folder.dir.read("pic.ppm"), "the previous picture");
}

// Mistakes are refused before anything runs: no log folder, no piece.
TEST(FarmTest, RefusesBadCommandsBeforeSubmitting) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
        int status;
        // An empty path keeps the caller's PATH; any other value replaces PATH for that single
        // run.
        std::string path; // PATH for the run; empty: unchanged
    };
    // The last two cases run with this folder as PATH, where bash is found but sbatch and parallel
    // are not.
    TempDir tools; // a PATH with bash but neither sbatch nor parallel
    fs::create_symlink(findOnPath("bash"), tools.path() / "bash");
    const std::string q = quellixPath();
    const std::vector<Case> cases = {
        {"no mode", {}, "no mode given", 2, ""},
        {"unknown mode", {"cloud", "--parts", "2", "--", q}, "unknown mode", 2, ""},
        {"no --parts", {"parallel", "--", q, "-i", "s.qlx"}, "--parts N is required", 2, ""},
        {"no command", {"parallel", "--parts", "2"}, "no command given", 2, ""},
        {"nothing after --", {"slurm", "--parts", "2", "--"}, "no command given", 2, ""},
        {"N = 0", {"parallel", "--parts", "0", "--", q}, "at least 1", 2, ""},
        {"N negative", {"slurm", "--parts", "-3", "--", q}, "whole number", 2, ""},
        {"N not a number", {"parallel", "--parts", "many", "--", q}, "whole number", 2, ""},
        {"--parts without a value", {"parallel", "--parts"}, "needs a value", 2, ""},
        {"the command picks a part",
         {"parallel", "--parts", "2", "--", q, "--part", "0/2"},
         "must not choose a part",
         2,
         ""},
        {"--wait with parallel",
         {"parallel", "--parts", "2", "--wait", "--", q},
         "options of slurm",
         2,
         ""},
        {"--jobs with slurm",
         {"slurm", "--parts", "2", "--jobs", "2", "--", q},
         "options of parallel",
         2,
         ""},
        {"no such program",
         {"parallel", "--parts", "2", "--", "/nonexistent/quellix"},
         "no such program",
         1,
         ""},
        {"no sbatch",
         {"slurm", "--parts", "2", "--", q},
         "sbatch not found",
         1,
         tools.path().string()},
        {"no parallel",
         {"parallel", "--parts", "2", "--", q},
         "parallel not found",
         1,
         tools.path().string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::string> args = {farmPath()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // bash receives the PATH value as $0, sets it, and then execs bash on quellix-farm and its
        // arguments, so only the farm's own lookups see the chosen PATH.
        std::vector<std::string> env = {"-c", "PATH=\"$0\" exec bash \"$@\"",
                                        c.path.empty() ? std::string(getenv("PATH")) : c.path};
        env.insert(env.end(), args.begin(), args.end());
        const RunResult result = runProgram(findOnPath("bash"), env, dir.path());
        // Usage mistakes end with status 2; a missing program or scheduler tool ends with status
        // 1.
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        // Every refusal must start stderr with "quellix-farm: ".
        EXPECT_EQ(result.err.rfind("quellix-farm: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // The folder is fresh, so any farm-logs folder in it would show that parts were submitted.
        EXPECT_FALSE(fs::exists(dir.path() / "farm-logs")) << "nothing submitted";
    }
}

} // namespace
