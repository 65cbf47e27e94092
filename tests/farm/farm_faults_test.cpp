#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "farm_fixture.h"

// Faults in a farm render: a part killed mid-render, a join that runs while a part is
// still rendering. A part is held mid-render deterministically by giving it a standard
// output whose pipe is already full: its first progress mark, printed once its first row
// is done, blocks with the piece's temporary file open and the piece not yet in place.

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kPiece1 = "pic.part-1-of-4.ppm";

bool haveParallel() {
    return !findOnPath("parallel").empty();
}

bool temporaryOf(const fs::path& dir, const std::string& piece) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind(piece + ".tmp", 0) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> partArgs(const FarmFolder& folder, int k) {
    std::vector<std::string> args = folder.scene();
    args.insert(args.end(), {"-o", "pic", "--part", std::to_string(k) + "/4"});
    return args;
}

// A renderer whose first run of part 1 is killed (SIGKILL) mid-render; any other run is
// quellix's.
std::string killingRenderer(const FarmFolder& folder) {
    const fs::path script = folder.dir.write(
        "killing-quellix",
        "#!/bin/bash\n"
        "case \"$*\" in *\"--part 1/4\"*)\n"
        "  if mkdir killed-once 2>/dev/null; then\n"
        "    mkfifo full-pipe && exec 3<>full-pipe\n"
        "    dd if=/dev/zero of=/dev/fd/3 bs=1 count=1048576 oflag=nonblock 2>/dev/null\n"
        "    '" +
            quellixPath() +
            "' \"$@\" >&3 2>&1 &\n"
            "    pid=$!\n"
            "    until ls " +
            kPiece1 +
            ".tmp* >/dev/null 2>&1; do\n"
            "      kill -0 \"$pid\" 2>/dev/null || { echo 'killing-quellix: ended early' >&2; "
            "exit 99; }\n"
            "      sleep 0.01\n"
            "    done\n"
            "    kill -9 \"$pid\"; wait \"$pid\"\n"
            "    echo 'killing-quellix: killed part 1 mid-render' >&2\n"
            "    exit 137\n"
            "  fi ;;\n"
            "esac\n"
            "exec '" +
            quellixPath() + "' \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all);
    return script.string();
}

TEST(FarmFaultsTest, KilledPartLeavesNoPieceAndResumeRendersExactlyIt) {
    if (!haveParallel()) {
        GTEST_SKIP() << "GNU parallel not installed (Debian: parallel): farm test skipped";
    }
    FarmFolder folder;
    const fs::path& dir = folder.dir.path();
    const std::string renderer = killingRenderer(folder);

    const RunResult killed = folder.farm("parallel", {"--parts", "4", "--jobs", "2"}, renderer);
    EXPECT_EQ(killed.status, 1) << killed.out << killed.err;
    EXPECT_NE(killed.err.find("part 1 of 4 failed"), std::string::npos) << killed.err;
    EXPECT_NE(killed.err.find("killed part 1 mid-render"), std::string::npos) << killed.err;
    // Killed outright, the part could not remove its temporary file; but no piece of that
    // name exists, and no picture was joined.
    EXPECT_TRUE(temporaryOf(dir, kPiece1));
    EXPECT_FALSE(fs::exists(dir / kPiece1));
    EXPECT_FALSE(fs::exists(dir / "pic.ppm"));

    // The join of what is there names the missing part and writes nothing.
    const RunResult join =
        runProgram(quellixJoinPath(),
                   {"pic.part-0-of-4.ppm", "pic.part-2-of-4.ppm", "pic.part-3-of-4.ppm"}, dir);
    EXPECT_NE(join.status, 0);
    EXPECT_NE(join.err.find("part 1 of 4 missing"), std::string::npos) << join.err;
    EXPECT_FALSE(fs::exists(dir / "pic.ppm"));

    // Resuming renders part 1 and nothing else: the other logs keep a mark.
    for (int k : {0, 2, 3}) {
        const std::string log = "farm-logs/part-" + std::to_string(k) + "-of-4.log";
        folder.dir.write(log, folder.dir.read(log) + "kept\n");
    }
    const RunResult resumed =
        folder.farm("parallel", {"--parts", "4", "--jobs", "2", "--resume"}, renderer);
    ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    EXPECT_NE(resumed.out.find("rendering 1 of 4 parts"), std::string::npos) << resumed.out;
    for (int k : {0, 1, 2, 3}) {
        SCOPED_TRACE("part " + std::to_string(k));
        const std::string log =
            folder.dir.read("farm-logs/part-" + std::to_string(k) + "-of-4.log");
        EXPECT_EQ(log.find("kept\n") != std::string::npos, k != 1) << log;
    }
    folder.expectWholePicture();
}

// A part held mid-render, its standard output a full pipe; released by draining the pipe.
class HeldPart {
  public:
    HeldPart(const fs::path& dir, const std::vector<std::string>& args) {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        read_ = ends[0];
        const int write = ends[1];
        // Filled to the last byte, then blocking again for the renderer.
        fcntl(write, F_SETFL, O_NONBLOCK);
        const char zeros[256] = {};
        while (::write(write, zeros, 1) == 1 || errno == EINTR) {
        }
        fcntl(write, F_SETFL, 0);

        std::vector<std::string> argv = {quellixPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& arg : argv) {
            pointers.push_back(arg.data());
        }
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, write, STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, read_);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        EXPECT_EQ(posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, pointers.data(), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        close(write);
    }
    ~HeldPart() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(read_);
    }
    HeldPart(const HeldPart&) = delete;
    HeldPart& operator=(const HeldPart&) = delete;

    // Drains its output until it ends; its exit status.
    int release() {
        char buffer[4096];
        while (read(read_, buffer, sizeof buffer) > 0) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
    int read_ = -1;
};

TEST(FarmFaultsTest, JoinRacingALatePartWritesNoPictureWithMissingRows) {
    FarmFolder folder;
    const fs::path& dir = folder.dir.path();
    for (int k : {0, 2, 3}) {
        ASSERT_EQ(runProgram(quellixPath(), partArgs(folder, k), dir).status, 0);
    }
    HeldPart late(dir, partArgs(folder, 1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!temporaryOf(dir, kPiece1) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(temporaryOf(dir, kPiece1)) << "part 1 never started its piece";

    // While part 1 renders, a join of the pieces the folder holds, and one naming part 1 as
    // the farm's join does, both refuse and write nothing.
    const std::vector<std::vector<std::string>> joins = {
        {"pic.part-0-of-4.ppm", "pic.part-2-of-4.ppm", "pic.part-3-of-4.ppm"},
        {"pic.part-0-of-4.ppm", kPiece1, "pic.part-2-of-4.ppm", "pic.part-3-of-4.ppm"},
    };
    const char* reasons[] = {"part 1 of 4 missing", "pic.part-1-of-4.ppm: cannot be read"};
    for (std::size_t k = 0; k < joins.size(); ++k) {
        const RunResult early = runProgram(quellixJoinPath(), joins[k], dir);
        EXPECT_NE(early.status, 0) << early.out;
        EXPECT_NE(early.err.find(reasons[k]), std::string::npos) << early.err;
        EXPECT_FALSE(fs::exists(dir / "pic.ppm"));
    }
    ASSERT_FALSE(fs::exists(dir / kPiece1)) << "part 1 was held mid-render";

    EXPECT_EQ(late.release(), 0);
    const RunResult joined = runProgram(quellixJoinPath(), joins[1], dir);
    ASSERT_EQ(joined.status, 0) << joined.out << joined.err;
    folder.expectWholePicture();
}

} // namespace
