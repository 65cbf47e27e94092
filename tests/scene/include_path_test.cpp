// Included files are found beside the file that includes them when the working directory
// does not hold them, so a scene renders from any folder. Run through the program, since
// the working directory is what matters.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// The three pieces together make a whole scene: a camera, an 8 by 6 ppm output named "pic", and a
// light, surface and sphere. The cases split them across files, so the render only succeeds when
// every include is found.
const std::string kCamera = "camera { position <0 -5 1> look_at <0 0 1> }\n";
const std::string kSettings = "settings { display 8 6 output_type \"ppm\" output_name \"pic\" }\n";
const std::string kRest = "light { position <0 -5 5> color 1 1 1 }\n"
                          "surface { color 1 0 0 ambient 0.2 diffuse 0.7 }\n"
                          "sphere { center <0 0 1> radius 1 }\n";

struct IncludeCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files; // relative to the run's folder
    std::string scene;                                      // the -i word; "@" is the folder
    // The "Parsing" lines must come in this order with nothing after them, so a file read from the
    // wrong folder shows up as a different path.
    std::vector<std::string> parsed; // the files read, in the order "Parsing" names them
};

// In the fourth case the copy beside the includer would not parse, so the run only passes if the
// working directory's rest.qlx is taken. In the fifth case a folder named rest.qlx sits in the
// working directory and must be passed over for the file beside the includer.
const std::vector<IncludeCase> kCases = {
    {
        "include beside the main scene",
        {{"scenes/main.qlx", kCamera + "include \"rest.qlx\"\n" + kSettings},
         {"scenes/rest.qlx", kRest}},
        "scenes/main.qlx",
        {"scenes/main.qlx", "scenes/rest.qlx"},
    },
    {
        "nested includes, each beside its includer",
        {{"a/main.qlx", "include \"one.qlx\"\n" + kSettings},
         {"a/one.qlx", kCamera + "include \"two.qlx\"\n"},
         {"a/two.qlx", kRest}},
        "a/main.qlx",
        {"a/main.qlx", "a/one.qlx", "a/two.qlx"},
    },
    {
        "main scene named by an absolute path",
        {{"scenes/main.qlx", kCamera + kSettings + "include \"rest.qlx\"\n"},
         {"scenes/rest.qlx", kRest}},
        "@/scenes/main.qlx",
        {"@/scenes/main.qlx", "@/scenes/rest.qlx"},
    },
    {
        "the working directory comes first",
        {{"scenes/main.qlx", kCamera + kSettings + "include \"rest.qlx\"\n"},
         {"scenes/rest.qlx", "this would not parse"},
         {"rest.qlx", kRest}},
        "scenes/main.qlx",
        {"scenes/main.qlx", "rest.qlx"},
    },
    {
        "a folder of that name in the working directory is no scene",
        {{"scenes/main.qlx", kCamera + kSettings + "include \"rest.qlx\"\n"},
         {"scenes/rest.qlx", kRest},
         {"rest.qlx/keep", ""}},
        "scenes/main.qlx",
        {"scenes/main.qlx", "scenes/rest.qlx"},
    },
};

// Builds the expected "Parsing" lines, putting the run's folder in place of a leading '@'. For
// example, {"@/scenes/main.qlx"} with folder "/tmp/r" gives "\n Parsing /tmp/r/scenes/main.qlx".
std::string parsingLines(const std::vector<std::string>& files, const std::string& folder) {
    std::string lines;
    for (std::string file : files) {
        if (file.front() == '@') {
            file = folder + file.substr(1);
        }
        lines += "\n Parsing " + file;
    }
    return lines;
}

TEST(IncludePathTest, IncludesAreFoundBesideTheIncludingFile) {
    for (const IncludeCase& test : kCases) {
        // Each case runs through both programs, since both must resolve includes the same way.
        for (bool threaded : {false, true}) {
            SCOPED_TRACE(std::string(test.what) + (threaded ? " (quellix-mt)" : " (quellix)"));
            // A fresh folder for each run, so that a pic.ppm left by an earlier run cannot satisfy
            // this one.
            TempDir dir;
            for (const auto& [name, text] : test.files) {
                // Creates the folders named in each path before its file is written.
                fs::create_directories((dir.path() / name).parent_path());
                dir.write(name, text);
            }
            std::string scene = test.scene;
            if (scene.front() == '@') {
                scene = dir.path().string() + scene.substr(1);
            }
            // The working directory is the run's folder, so a relative -i path and the
            // working-directory lookup for includes both start there.
            const RunResult result =
                runProgram(threaded ? quellixMtPath() : quellixPath(), {"-i", scene}, dir.path());
            EXPECT_EQ(result.status, 0) << result.out;
            // The blank line after the list shows that no further file was parsed after the last
            // expected one.
            EXPECT_NE(result.out.find(parsingLines(test.parsed, dir.path().string()) + "\n\n"),
                      std::string::npos)
                << result.out;
            // The picture is written to the working directory under the name given in the settings
            // block.
            EXPECT_TRUE(fs::exists(dir.path() / "pic.ppm"));
        }
    }
}

// Found nowhere: the message names the file as the scene wrote it, as it always did.
TEST(IncludePathTest, FileFoundNowhereKeepsItsMessage) {
    TempDir dir;
    fs::create_directories(dir.path() / "scenes");
    dir.write("scenes/main.qlx", kCamera + "include \"nowhere.qlx\"\n");
    // The include has no file to find, neither in the working directory nor beside
    // scenes/main.qlx.
    const RunResult result = runProgram(quellixPath(), {"-i", "scenes/main.qlx"}, dir.path());
    EXPECT_EQ(result.status, 255);
    // The message names the file as the include wrote it, not as a path beside the includer.
    const std::string tail =
        "\n Parsing scenes/main.qlx\n Scene file: nowhere.qlx could no be opened\n";
    // This check comes first so that taking the tail below never starts before the beginning of
    // the output.
    ASSERT_GE(result.out.size(), tail.size());
    EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
}

} // namespace
