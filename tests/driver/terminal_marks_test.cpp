// The progress marks on a terminal: run the programs with a pseudo-terminal as standard
// output, under a UTF-8 and a legacy locale, and through a pipe.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run_program.h"

extern char** environ;

namespace {

struct TerminalRun {
    int status = -1;
    std::string out; // what the terminal received
};

// Runs `program` in `cwd` with standard output and error on a new pseudo-terminal (raw, so
// the bytes arrive as written) and the locale variables replaced by `locale`.
TerminalRun runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const std::vector<std::string>& locale) {
    TerminalRun run;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return run;
    }
    const std::string slaveName = ptsname(master);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("LANG=", 0) != 0 && variable.rfind("LC_", 0) != 0 &&
            variable.rfind("LANGUAGE=", 0) != 0) {
            environment.push_back(variable);
        }
    }
    environment.insert(environment.end(), locale.begin(), locale.end());
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);
        const int input = open("/dev/null", O_RDONLY);
        termios raw{};
        if (slave < 0 || input < 0 || tcgetattr(slave, &raw) != 0 || chdir(cwd.c_str()) != 0) {
            _exit(120);
        }
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        dup2(input, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        close(slave);
        close(master);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(121);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            run.out.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break; // EIO once the program has closed the terminal
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

const std::string kScene = "camera { position <0 -5 1> look_at <0 0 1> }\n"
                           "settings { display 20 10 output_type \"ppm\" output_name \"pic\" }\n"
                           "light { position <0 -5 5> color 1 1 1 }\n"
                           "surface { color 1 0 0 ambient 0.2 diffuse 0.7 }\n"
                           "sphere { center <0 0 1> radius 1 }\n";

const std::string kLegacyMark(6, '\xB1');
const std::string kUtf8Mark = "\xC2\xB1\xC2\xB1\xC2\xB1\xC2\xB1\xC2\xB1\xC2\xB1";

// The ten marks of a 10-row picture, after the scale.
std::string bar(const std::string& mark) {
    std::string marks;
    for (int k = 0; k < 10; ++k) {
        marks += mark;
    }
    return "100%\n " + marks + "\n\n Rendering time:";
}

TEST(TerminalMarksTest, UtfEightTerminalGetsTheCharacterOthersTheBytes) {
    struct Case {
        const char* what;
        std::vector<std::string> locale;
        std::string mark;
    };
    const std::vector<Case> cases = {
        {"UTF-8 from LANG", {"LANG=C.UTF-8"}, kUtf8Mark},
        {"UTF-8 from LC_ALL over a legacy LANG", {"LANG=C", "LC_ALL=C.UTF-8"}, kUtf8Mark},
        {"UTF-8 from LC_CTYPE", {"LC_CTYPE=C.UTF-8"}, kUtf8Mark},
        {"the C locale", {"LC_ALL=C"}, kLegacyMark},
        {"no locale variable at all", {}, kLegacyMark},
        {"a locale the machine lacks", {"LC_ALL=xx_XX.UTF-8"}, kLegacyMark},
    };
    for (const Case& test : cases) {
        for (bool threaded : {false, true}) {
            SCOPED_TRACE(std::string(test.what) + (threaded ? " (quellix-mt)" : " (quellix)"));
            TempDir dir;
            dir.write("scene.qlx", kScene);
            std::vector<std::string> args = {"-i", "scene.qlx"};
            if (threaded) {
                args.insert(args.end(), {"-t", "2"});
            }
            const TerminalRun run = runOnTerminal(threaded ? quellixMtPath() : quellixPath(), args,
                                                  dir.path().string(), test.locale);
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_NE(run.out.find(bar(test.mark)), std::string::npos) << run.out;
            // The picture's numbers are the same whatever the locale.
            EXPECT_EQ(dir.read("pic.ppm").substr(0, 10), "P6\n20 10\n2");
        }
    }
}

// A pipe keeps the exact bytes even in a UTF-8 locale (the test's own environment decides
// the locale here; the bytes must not depend on it).
TEST(TerminalMarksTest, PipeKeepsTheBytes) {
    TempDir dir;
    dir.write("scene.qlx", kScene);
    setenv("LC_ALL", "C.UTF-8", 1);
    const RunResult result = runProgram(quellixPath(), {"-i", "scene.qlx"}, dir.path());
    unsetenv("LC_ALL");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find(bar(kLegacyMark)), std::string::npos) << result.out;
}

} // namespace
