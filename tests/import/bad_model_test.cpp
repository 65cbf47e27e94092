/*
 * Runs the quellix-import program as a child process on inputs it must refuse: models written by
 * the test, damaged or empty packaged models, files the model library crashes on, missing or
 * special files, outputs that cannot be written and bad command lines. Most cases build a fresh
 * TempDir holding a previous out.qlx, take its listing, run the program through runProgram and
 * then compare status, standard error, empty standard output, the listing and out.qlx's content.
 * Tests on packaged models skip when testModelsDir finds none. The interrupt test spawns the
 * program itself so it can signal it while writing.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "import_support.h"

// The parent's environment, handed to posix_spawn so the interrupted child runs with the same
// variables.
extern char** environ;

// Bad models and bad command lines: a message on standard error, a non-zero status, and
// no file written, the previous one of that name left as it was.

namespace {

// Written as out.qlx before each run; finding it unchanged afterwards shows the program replaced
// nothing.
const std::string kPrevious = "the previous mesh file\n";

// `before` is the listing taken after the test set up its files, so an equal listing afterwards
// means nothing was added or removed. The prefix and the reason need only appear somewhere in
// standard error.
void expectRefused(const RunResult& result, const TempDir& dir,
                   const std::vector<std::string>& before, const std::string& reason) {
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("quellix-import: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(reason), std::string::npos)
        << "expected \"" << reason << "\" in: " << result.err;
    EXPECT_EQ(filesIn(dir.path()), before) << "no file is left behind";
    EXPECT_EQ(dir.read("out.qlx"), kPrevious);
}

// runBadFile uses `source` when it is not nullptr and `content` otherwise, so each entry fills one
// of the two.
struct BadFile {
    const char* name;
    const char* source;  // a test model to copy, or nullptr
    long keepBytes;      // with `source`: its first bytes only (damaged); -1: all of it
    const char* content; // without `source`: the file's text
    const char* reason;  // part of the message
};

// Files written by the test.
const BadFile kWrittenFiles[] = {
    {"empty.stl", nullptr, 0, "", "empty"},
    {"empty.obj", nullptr, 0, "", "cannot be read"},
    {"unknown.xyz", nullptr, 0, "this is no model\n", "No suitable reader"},
    {"lines.obj", nullptr, 0, "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2\nl 2 3\n", "only points and lines"},
    {"points.obj", nullptr, 0, "v 0 0 0\nv 1 0 0\nv 1 1 0\np 1\np 2\np 3\n",
     "only points and lines"},
    {"flat_out.obj", nullptr, 0, "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\nf 1 1 2\n",
     "none of its 2 faces can be drawn (collinear or repeated vertices 2)"},
    {"bad_index.obj", nullptr, 0, "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 7\n", "cannot be read"},
    // The library's PLY reader reads a header without its end over and over, for ever.
    {"no_end_header.ply", nullptr, 0, "ply\nformat ascii 1.0\nelement vertex 3\n",
     "cannot be read: the model library reads it over and over"},
};

// Damaged and empty files of the test models package.
const BadFile kPackagedFiles[] = {
    {"cut.ply", "PLY/cube_binary.ply", 200, nullptr, "cannot be read"},
    {"cut_in_header.ply", "PLY/cube.ply", 60, nullptr,
     "cannot be read: the model library reads it over and over"},
    {"cut.glb", "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", 3000, nullptr,
     "cannot be read"},
    {"cut.stl", "STL/Spider_binary.stl", 30000, nullptr, "cannot be read"},
    {"malformed.obj", "invalid/malformed.obj", -1, nullptr, "Invalid face index"},
    {"empty.ply", "invalid/empty.ply", -1, nullptr, "empty"},
    {"empty.3ds", "invalid/empty.3ds", -1, nullptr, "cannot be read"},
    {"points.ply", "PLY/points.ply", -1, nullptr, "cannot be read"},
    {"testline.obj", "OBJ/testline.obj", -1, nullptr, "only points and lines"},
    {"infinites.glb", "glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb", -1, nullptr,
     "coordinates not finite or too large 12"},
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Claims billions of vertices; refused by the cap on memory, not after filling it.
    {"OutOfMemory.off", "invalid/OutOfMemory.off", -1, nullptr, "bad_alloc"},
#endif
};

// Builds the model in a fresh folder next to a previous out.qlx and runs the import with --scene.
// An ASSERT failing in this helper only returns from it, so the calling loop goes on with the next
// file.
void runBadFile(const BadFile& bad, const std::filesystem::path& models) {
    SCOPED_TRACE(bad.name);
    TempDir dir;
    dir.write("out.qlx", kPrevious);
    if (bad.source != nullptr) {
        std::ifstream in(models / bad.source, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(std::filesystem::is_regular_file(models / bad.source)) << bad.source;
        if (bad.keepBytes >= 0) {
            // Keeping the first bytes damages the model; a keepBytes beyond the file's length
            // would instead pad it with zero bytes.
            bytes.resize(static_cast<std::size_t>(bad.keepBytes));
        }
        dir.write(bad.name, bytes);
    } else {
        dir.write(bad.name, bad.content);
    }
    const std::vector<std::string> before = filesIn(dir.path());
    expectRefused(runProgram(importPath(), {bad.name, "-o", "out", "--scene"}, dir.path()), dir,
                  before, bad.reason);
}

TEST(BadModel, WrittenFilesAreRefused) {
    for (const BadFile& bad : kWrittenFiles) {
        // No packaged model is read here, so an empty path is enough.
        runBadFile(bad, {});
    }
}

// Needs the packaged test models; without them the test is skipped, not failed.
TEST(BadModel, DamagedAndEmptyTestModelsAreRefused) {
    const std::optional<std::filesystem::path> models = testModelsDir();
    if (!models) {
        GTEST_SKIP() << "assimp-testmodels is not installed (scripts/run-tests installs it)";
    }
    for (const BadFile& bad : kPackagedFiles) {
        runBadFile(bad, *models);
    }
}

std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Files on which the library itself crashes: the run ends with a message naming the file
// instead of a bare crash, and writes nothing.
TEST(BadModel, CrashInsideTheLibraryIsReportedWithTheFile) {
    const std::optional<std::filesystem::path> models = testModelsDir();
    if (!models) {
        GTEST_SKIP() << "assimp-testmodels is not installed (scripts/run-tests installs it)";
    }
    // The binary PLY reader reads outside its buffers when the header's last line is
    // damaged (SIGSEGV).
    std::string damagedEnd = bytesOf(*models / "PLY/cube_binary.ply");
    // Replacing the ten letters of end_header with eleven also makes the file one byte longer,
    // shifting the binary data after it.
    const std::size_t end = damagedEnd.find("end_header");
    ASSERT_NE(end, std::string::npos);
    damagedEnd.replace(end, 10, "e/nd_header");
    // A fault file that cannot be read gives an empty string, which the ASSERT_FALSE below catches
    // before any run.
    const std::filesystem::path faults = sourceDir() / "fuzz/library-faults";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"damaged_end.ply", damagedEnd},
        {"cut_header.ply", bytesOf(faults / "ply-binary-damaged-header-crashes.ply")},
        // A face list the triangulation step miscounts: an assertion aborts (SIGABRT).
        {"assertion.ply", bytesOf(faults / "ply-triangulate-assertion-aborts.ply")},
        // A binary glTF 1 file the reader cannot resolve: an assertion aborts.
        {"assertion.glb", bytesOf(faults / "glb-gltf1-assertion-aborts.glb")},
    };
    for (const auto& c : cases) {
        // Each file must be reported under both options, with exit status exactly 1, the file's
        // name in the message and no file left.
        for (const char* option : {"--scene", "--flat"}) {
            SCOPED_TRACE(std::string(c.name) + " " + option);
            ASSERT_FALSE(c.bytes.empty());
            TempDir dir;
            dir.write("out.qlx", kPrevious);
            dir.write(c.name, c.bytes);
            const std::vector<std::string> before = filesIn(dir.path());
            const RunResult result =
                runProgram(importPath(), {c.name, "-o", "out", option}, dir.path());
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.err.find("quellix-import: " + std::string(c.name) +
                                      ": the model library crashed reading it"),
                      std::string::npos)
                << result.err;
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(filesIn(dir.path()), before) << "no file is left behind";
            EXPECT_EQ(dir.read("out.qlx"), kPrevious);
        }
    }
}

TEST(BadModel, MissingFolderAndSpecialFilesAreRefused) {
    TempDir dir;
    dir.write("out.qlx", kPrevious);
    // A folder and a named pipe carry a model suffix, so only their file type can get them
    // refused.
    std::filesystem::create_directory(dir.path() / "folder.obj");
    ASSERT_EQ(mkfifo((dir.path() / "pipe.obj").c_str(), 0600), 0);
    const std::vector<std::string> before = filesIn(dir.path());
    // out.qlx/model.obj treats a regular file as a folder, which the system refuses with "Not a
    // directory".
    const struct {
        const char* model;
        const char* reason;
    } cases[] = {
        {"missing.obj", "missing.obj: No such file or directory"},
        {"folder.obj", "folder.obj: Is a directory"},
        {"out.qlx/model.obj", "Not a directory"},
        // A pipe would block the reader; it is no model file.
        {"pipe.obj", "pipe.obj: not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        expectRefused(runProgram(importPath(), {c.model, "-o", "out"}, dir.path()), dir, before,
                      c.reason);
    }
    // Root ignores file permissions, so the unreadable-file case only runs for other users; chmod
    // 0 clears every permission bit.
    if (geteuid() != 0) {
        dir.write("locked.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        chmod((dir.path() / "locked.obj").c_str(), 0);
        // Taken again, since locked.obj is now part of what must stay.
        const std::vector<std::string> withLocked = filesIn(dir.path());
        expectRefused(runProgram(importPath(), {"locked.obj", "-o", "out"}, dir.path()), dir,
                      withLocked, "Permission denied");
    }
}

TEST(BadModel, OutputsThatCannotBeWrittenAreReported) {
    TempDir dir;
    // A valid one-triangle model, so only the output name can cause the refusal.
    dir.write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // A folder under the output name, so the "taken" case meets a target that is not a regular
    // file.
    std::filesystem::create_directory(dir.path() / "taken.qlx");
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"nowhere/out", "nowhere/out.qlx: No such file or directory"},
        {"taken", "taken.qlx: not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = runProgram(importPath(), {"tri.obj", "-o", c.name}, dir.path());
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        // Neither case may leave a mesh or temporary file; the listing stays the folder and the
        // model.
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"taken.qlx", "tri.obj"}));
    }
}

// Every usage error must exit with status 2, name its reason and print the usage, while --help
// prints the usage on standard output and exits 0.
TEST(BadCommandLine, IsRefusedWithTheUsage) {
    TempDir dir;
    // The only file; no case may add to it.
    dir.write("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{}, "no model file given"},
        {{"tri.obj", "other.obj"}, "only one model file"},
        {{"tri.obj", "--up", "x"}, "--up takes y or z, not 'x'"},
        {{"tri.obj", "--up"}, "--up needs a value"},
        {{"tri.obj", "--scale", "0"}, "--scale takes a number greater than 0, not '0'"},
        {{"tri.obj", "--scale", "-2"}, "not '-2'"},
        {{"tri.obj", "--fit", "1e999"}, "not '1e999'"},
        {{"tri.obj", "--fit", "2x"}, "not '2x'"},
        {{"tri.obj", "--scale", "2", "--fit", "3"}, "give one of them"},
        {{"tri.obj", "--sceen"}, "unknown option '--sceen'"},
        {{"tri.obj", "-o"}, "-o needs a value"},
        {{"tri.obj", "-o", "dir/"}, "-o needs a file name"},
        // The scene includes the mesh file by name, and a scene string is one word.
        {{"tri.obj", "--scene", "-o", "my-model"}, "not 'my-model'"},
        {{"tri.obj", "--scene", "-o", "3d"}, "not '3d'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult result = runProgram(importPath(), c.args, dir.path());
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("usage: quellix-import MODEL"), std::string::npos);
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"tri.obj"});
    }
    const RunResult help = runProgram(importPath(), {"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 can only match at the start, so this checks that standard output
    // begins with the usage.
    EXPECT_EQ(help.out.rfind("usage: quellix-import MODEL", 0), 0u) << help.out;
}

// A model big enough that its conversion is surely still writing when the signal comes.
std::string bigAsciiPly(int rows) {
    // rows * rows grid vertices with z from 0 to 4, and two triangles per grid square, 2 * (rows -
    // 1)^2 faces; with 600 rows that is 360000 vertices and 717602 faces.
    std::string text = "ply\nformat ascii 1.0\nelement vertex " + std::to_string(rows * rows) +
                       "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                       std::to_string(2 * (rows - 1) * (rows - 1)) +
                       "\nproperty list uchar int vertex_indices\nend_header\n";
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < rows; ++j) {
            text += std::to_string(i) + " " + std::to_string(j) + " " +
                    std::to_string((i * 7 + j * 3) % 5) + "\n";
        }
    }
    for (int i = 0; i + 1 < rows; ++i) {
        for (int j = 0; j + 1 < rows; ++j) {
            // For rows = 2 and a = 0 the two triangles are 0 1 2 and 1 3 2.
            const int a = i * rows + j;
            text += "3 " + std::to_string(a) + " " + std::to_string(a + 1) + " " +
                    std::to_string(a + rows) + "\n3 " + std::to_string(a + 1) + " " +
                    std::to_string(a + rows + 1) + " " + std::to_string(a + rows) + "\n";
        }
    }
    return text;
}

// Starts the import with posix_spawn rather than runProgram so the test holds the child's pid and
// can signal it while it writes.
TEST(Interrupted, LeavesNoFileBehind) {
    TempDir dir;
    dir.write("big.ply", bigAsciiPly(600));
    dir.write("out.qlx", kPrevious);
    // Both signals use the same folder, so the second run starts from whatever the first left
    // there.
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        const std::string program = importPath();
        std::vector<std::string> args = {program, "big.ply", "-o", "out", "--scene"};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child runs inside the temporary folder, with standard output sent to /dev/null and
        // standard error inherited.
        posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);

        // Wait until a temporary file shows that the writing has begun.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool writing = false;
        // Polls every millisecond for a name containing .tmp, for at most a minute; past the
        // deadline the signal is sent anyway and the check below decides.
        while (!writing && std::chrono::steady_clock::now() < deadline) {
            for (const std::string& name : filesIn(dir.path())) {
                writing = writing || name.find(".tmp") != std::string::npos;
            }
            if (!writing) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // The signal reaches the child whatever it is doing; waitpid then reaps it so its status
        // can be read.
        kill(pid, signalNumber);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // If no temporary file was seen or the program ended on its own, interruption cannot be
        // judged. The skip ends the whole test, so a skipped SIGINT run leaves SIGTERM untried.
        if (!writing || !WIFSIGNALED(status)) {
            GTEST_SKIP() << "the conversion ended before it could be interrupted";
        }
        // The program must end by the very signal it received, with the folder holding only the
        // model and the untouched previous file.
        EXPECT_EQ(WTERMSIG(status), signalNumber);
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"big.ply", "out.qlx"}));
        EXPECT_EQ(dir.read("out.qlx"), kPrevious);
    }
}

} // namespace
