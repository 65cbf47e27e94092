/*
 * Runs the quellix and quellix-mt programs as child processes in a temporary directory and checks
 * their standard output, standard error and exit status against the banner and usage texts from
 * driver_texts.h. Two tables drive most runs: usage cases end before any scene is read, and scene
 * cases stop while reading one. Each table case runs once per program it applies to, and every run
 * gets a fresh TempDir. The remaining tests cover --version and --quiet: the quiet runs are
 * compared with a normal run of the same arguments, both on success and on a render that fails by
 * itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver_texts.h"
#include "run_program.h"

namespace {

// Selects which binaries a usage case runs against; SingleOnly covers options only quellix-mt
// accepts, such as -t, and MultiOnly covers checks of -t's own value.
enum class Programs { Both, SingleOnly, MultiOnly };

// One command line that must end in the usage text; what labels failures through SCOPED_TRACE.
struct UsageCase {
    const char* what;
    Programs programs;
    std::vector<std::string> args;
    std::string beforeUsage; // printed between the banner and the usage text
    std::string reason;      // the line on standard error after "quellix: ", "" for none
};

// One character past the 255-character limit that -o enforces.
const std::string kLongOutput(256, 'o');
// One character past the 511-character limit on the -i name.
const std::string kLongInput(512, 'i');
// Reason shared by every case whose command line has no -i at all.
const std::string kNoInput = "no scene named with -i (-i scene.qlx)";

// Every one of these ends in the usage text with status 255 before any scene is read; all
// but the requests for help say why on standard error.
const std::vector<UsageCase> kUsageCases = {
    {"no argument", Programs::Both, {}, "", kNoInput},
    {"bare file name, no -i",
     Programs::Both,
     {"scene.qlx"},
     "",
     "no scene named with -i; did you mean -i scene.qlx?"},
    {"-?", Programs::Both, {"-?"}, "", ""},
    {"--help", Programs::Both, {"--help"}, "", ""},
    {"/?", Programs::Both, {"/?"}, "", ""},
    {"/? after a valid input", Programs::Both, {"-i", "scene.qlx", "-ppm", "/?"}, "", ""},
    {"--help in the middle", Programs::Both, {"-j", "--help", "-i", "scene.qlx"}, "", ""},
    {"unknown option", Programs::Both, {"-i", "scene.qlx", "-x"}, "", "unknown option '-x'"},
    {"lone dash", Programs::Both, {"-i", "scene.qlx", "-"}, "", "unknown option '-'"},
    {"options are case-sensitive", Programs::Both, {"-I", "scene.qlx"}, "", "unknown option '-I'"},
    {"--ouput as the usage text spells it",
     Programs::Both,
     {"--ouput", "pic", "-i", "s.qlx"},
     "",
     "unknown option '--ouput'"},
    {"--aaadatpive as the usage text spells it",
     Programs::Both,
     {"--aaadatpive", "3", "-i", "s.qlx"},
     "",
     "unknown option '--aaadatpive'"},
    {"-t in the single-threaded program",
     Programs::SingleOnly,
     {"-t", "4", "-i", "s.qlx"},
     "",
     "unknown option '-t'"},
    {"--thread in the single-threaded program",
     Programs::SingleOnly,
     {"-i", "s.qlx", "--thread", "2"},
     "",
     "unknown option '--thread'"},
    {"-png with a typo", Programs::Both, {"-i", "s.qlx", "-pgn"}, "", "unknown option '-pgn'"},
    {"--stats misspelt", Programs::Both, {"-i", "s.qlx", "--stat"}, "", "unknown option '--stat'"},
    {"--quiet with one dash",
     Programs::Both,
     {"-quiet", "-i", "s.qlx"},
     "",
     "unknown option '-quiet'"},
    {"--quiet in capitals",
     Programs::Both,
     {"--QUIET", "-i", "s.qlx"},
     "",
     "unknown option '--QUIET'"},
    {"--version with one dash", Programs::Both, {"-version"}, "", "unknown option '-version'"},
    {"-aaa 0",
     Programs::Both,
     {"-aaa", "0", "-i", "scene.qlx"},
     "",
     "'-aaa' needs a whole number other than 0, not '0'"},
    {"-aaa without digits",
     Programs::Both,
     {"-aaa", "x", "-i", "scene.qlx"},
     "",
     "'-aaa' needs a whole number other than 0, not 'x'"},
    {"-aaa 0.5 truncates to 0",
     Programs::Both,
     {"--aaadaptive", "0.5", "-i", "scene.qlx"},
     "",
     "'--aaadaptive' needs a whole number other than 0, not '0.5'"},
    {"-r with one value as the last words",
     Programs::Both,
     {"-i", "scene.qlx", "-r", "5"},
     "",
     "'-r' needs two values, width and height"},
    {"-i as the last word", Programs::Both, {"-i"}, "", "'-i' needs a value"},
    {"-o as the last word", Programs::Both, {"-i", "scene.qlx", "-o"}, "", "'-o' needs a value"},
    {"-t as the last word",
     Programs::MultiOnly,
     {"-i", "scene.qlx", "-t"},
     "",
     "'-t' needs a value"},
    {"-pqs as the last word",
     Programs::Both,
     {"-i", "scene.qlx", "-pqs"},
     "",
     "'-pqs' needs a value"},
    {"no -i at all", Programs::Both, {"-o", "pic", "-ppm"}, "", kNoInput},
    {"-i value consumed by -o",
     Programs::Both,
     {"-o", "-i", "scene.qlx"},
     "",
     "no scene named with -i; did you mean -i scene.qlx?"},
    {"the first bare word is the hint",
     Programs::Both,
     {"-j", "one.qlx", "two.qlx"},
     "",
     "no scene named with -i; did you mean -i one.qlx?"},
    {"-o longer than 255 characters",
     Programs::Both,
     {"-o", kLongOutput, "-i", "scene.qlx"},
     "",
     "the name after '-o' is longer than 255 characters"},
    {"-i longer than 511 characters",
     Programs::Both,
     {"--input", kLongInput},
     "",
     "the name after '--input' is longer than 511 characters"},
    {"-w 0",
     Programs::Both,
     {"-w", "0", "-i", "scene.qlx"},
     "",
     "'-w' needs a whole number greater than 0, not '0'"},
    {"-w without digits",
     Programs::Both,
     {"-w", "wide", "-i", "scene.qlx"},
     "",
     "'-w' needs a whole number greater than 0, not 'wide'"},
    {"-h -1",
     Programs::Both,
     {"-h", "-1", "-i", "scene.qlx"},
     "",
     "'-h' needs a whole number greater than 0, not '-1'"},
    {"--height 0",
     Programs::Both,
     {"--height", "0", "-i", "scene.qlx"},
     "",
     "'--height' needs a whole number greater than 0, not '0'"},
    {"-r 0 5",
     Programs::Both,
     {"-r", "0", "5", "-i", "scene.qlx"},
     "",
     "'-r' needs a whole number greater than 0, not '0'"},
    {"-r 5 0",
     Programs::Both,
     {"-r", "5", "0", "-i", "scene.qlx"},
     "",
     "'-r' needs a whole number greater than 0, not '0'"},
    {"--resolution -3 -3",
     Programs::Both,
     {"--resolution", "-3", "-3", "-i", "scene.qlx"},
     "",
     "'--resolution' needs a whole number greater than 0, not '-3'"},
    // Messages of options seen before the missing -i is noticed come first.
    {"-t 3 without -i", Programs::MultiOnly, {"-t", "3"}, kBadThreads, kNoInput},
    {"-t 3 and -pqs 100 without -i",
     Programs::MultiOnly,
     {"-t", "3", "-pqs", "100"},
     kBadThreads + kSmallQueue,
     kNoInput},
    {"--pqsize -7 without -i", Programs::Both, {"--pqsize", "-7", "-j"}, kSmallQueue, kNoInput},
    {"-pqs 101 is silent", Programs::Both, {"-pqs", "101"}, "", kNoInput},
    {"-t 8 is silent", Programs::MultiOnly, {"-t", "8", "-aaq", "-aan", "-tga"}, "", kNoInput},
    // --quiet holds standard output only to show it all when the run fails.
    {"--quiet with a mistake", Programs::Both, {"--quiet", "-x"}, "", "unknown option '-x'"},
};

// Lists the threaded flags to try for a case; Both yields {false, true}, so such a case runs
// twice, quellix first.
std::vector<bool> threadedFor(Programs programs) {
    switch (programs) {
    case Programs::SingleOnly:
        return {false};
    case Programs::MultiOnly:
        return {true};
    default:
        return {false, true};
    }
}

TEST(CommandLineTest, EndsInTheUsageText) {
    for (const UsageCase& test : kUsageCases) {
        for (bool threaded : threadedFor(test.programs)) {
            // Tags each failure with the case and the binary, since one loop covers every row of
            // the table.
            SCOPED_TRACE(std::string(test.what) + (threaded ? " (quellix-mt)" : " (quellix)"));
            TempDir dir;
            // The scene exists, so a usage text cannot be mistaken for a missing file.
            dir.write("scene.qlx", "camera { position <0 -5 0> look_at <0 0 0> }\n");
            const RunResult result =
                runProgram(threaded ? quellixMtPath() : quellixPath(), test.args, dir.path());
            // Standard output is exactly banner, then any option messages, then usage; for "-t 3
            // without -i" that is banner + kBadThreads + usage text.
            EXPECT_EQ(result.out, bannerText(threaded) + test.beforeUsage + usageText(threaded));
            EXPECT_EQ(result.status, 255);
            const std::string program = threaded ? "quellix-mt: " : "quellix: ";
            // An empty reason means standard error stays empty (the help requests); otherwise it
            // is the program name, a colon and space, the reason and one newline.
            EXPECT_EQ(result.err, test.reason.empty() ? "" : program + test.reason + "\n");
        }
    }
}

// A run that gets as far as the scene; files are written into the temporary directory first, and
// afterBanner is everything on standard output after the banner.
struct SceneCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    std::string afterBanner;
};

// A minimal camera; kCamera + kSettings is the smallest scene that gets past both "Missing"
// checks.
const std::string kCamera = "camera { position <0 -5 1> look_at <0 0 1> }\n";
// Names the output pic.ppm, which later tests look for.
const std::string kSettings = "settings { output_type \"ppm\" output_name \"pic\" }\n";

// Runs that stop while or right after reading the scene, all with status 255.
const std::vector<SceneCase> kSceneCases = {
    {"missing scene file",
     {},
     {"-i", "missing.qlx"},
     "\n Scene file: missing.qlx could no be opened\n"},
    {"-i takes a word starting with '-'",
     {},
     {"-i", "-x"},
     "\n Scene file: -x could no be opened\n"},
    {"the longest -i word is taken",
     {},
     {"-i", std::string(511, 'i')},
     "\n Scene file: " + std::string(511, 'i') + " could no be opened\n"},
    {"the longest -o word is taken",
     {},
     {"-o", std::string(255, 'o'), "-i", "missing.qlx"},
     "\n Scene file: missing.qlx could no be opened\n"},
    {"a bare word is not the scene",
     {},
     {"scene.qlx", "-i", "missing.qlx"},
     "\n Scene file: missing.qlx could no be opened\n"},
    {"the last -i wins",
     {},
     {"-i", "first.qlx", "--input", "second.qlx"},
     "\n Scene file: second.qlx could no be opened\n"},
    {"empty scene",
     {{"empty.qlx", ""}},
     {"-i", "empty.qlx"},
     "\n Parsing empty.qlx Missing camera!"},
    {"missing settings",
     {{"cam.qlx", kCamera}},
     {"-i", "cam.qlx"},
     "\n Parsing cam.qlx Missing settings!"},
    {"scene error with its line",
     {{"bad.qlx", kCamera + "\n\nsphere { radius 1 colour }\n"}},
     {"-i", "bad.qlx"},
     "\n Parsing bad.qlx\n Parser Error - line: 4 -  Unkown parameter in sphere structure\n"},
    {"error inside an included file: the line counter runs on",
     {{"main.qlx", kCamera + kSettings + "include \"inc.qlx\"\n"},
      {"inc.qlx", "light { position <0 -5 5> color 1 1 1 }\n\nsurface { color 1 0 0 bogus 1 }\n"}},
     {"-i", "main.qlx"},
     "\n Parsing main.qlx\n Parsing inc.qlx\n Parser Error - line: 5 -  Unkown parameter in "
     "surface structure\n"},
    {"missing included file",
     {{"main.qlx", kCamera + "include \"nowhere.qlx\"\n"}},
     {"-i", "main.qlx"},
     "\n Parsing main.qlx\n Scene file: nowhere.qlx could no be opened\n"},
    // A failed run shows under --quiet what it shows without.
    {"missing scene file, quiet",
     {},
     {"-q", "-i", "missing.qlx"},
     "\n Scene file: missing.qlx could no be opened\n"},
    {"scene error, quiet",
     {{"empty.qlx", ""}},
     {"-i", "empty.qlx", "--quiet"},
     "\n Parsing empty.qlx Missing camera!"},
    // Only the first pass has run, so its messages appear once.
    {"option messages before a scene error",
     {{"empty.qlx", ""}},
     {"-pqs", "3", "-i", "empty.qlx"},
     kSmallQueue + "\n Parsing empty.qlx Missing camera!"},
};

TEST(CommandLineTest, StopsOnTheScene) {
    for (const SceneCase& test : kSceneCases) {
        for (bool threaded : {false, true}) {
            SCOPED_TRACE(std::string(test.what) + (threaded ? " (quellix-mt)" : " (quellix)"));
            TempDir dir;
            // Cases with no files run in an empty directory, so every -i name there fails to open.
            for (const auto& [name, text] : test.files) {
                dir.write(name, text);
            }
            const RunResult result =
                runProgram(threaded ? quellixMtPath() : quellixPath(), test.args, dir.path());
            EXPECT_EQ(result.out, bannerText(threaded) + test.afterBanner);
            EXPECT_EQ(result.status, 255);
        }
    }
}

// A complete renderable scene; with kSettings the picture lands in pic.ppm.
const std::string kScene = kCamera + kSettings +
                           "light { position <0 -5 5> color 1 1 1 }\n"
                           "surface { color 1 0 0 ambient 0.2 diffuse 0.7 }\n"
                           "sphere { center <0 0 1> radius 1 }\n";

// --version wins over a full render request and over an unknown option, printing one line and
// exiting 0.
TEST(CommandLineTest, VersionIsOneLineAndStatusZero) {
    const std::vector<std::vector<std::string>> commands = {
        {"--version"},
        {"-i", "scene.qlx", "-r", "8", "6", "--version"},
        {"-x", "--version"}, // asked for the version, gets it, whatever else is there
    };
    for (const auto& args : commands) {
        for (bool threaded : {false, true}) {
            // Labels the trace by the first argument, which differs across the three commands.
            SCOPED_TRACE(args.front() + (threaded ? " (quellix-mt)" : " (quellix)"));
            TempDir dir;
            dir.write("scene.qlx", kScene);
            const RunResult result =
                runProgram(threaded ? quellixMtPath() : quellixPath(), args, dir.path());
            EXPECT_EQ(result.out,
                      std::string(threaded ? "quellix-mt " : "quellix ") + QUELLIX_VERSION + "\n");
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.status, 0);
            // The scene is valid, so a pic.ppm here would mean a render ran despite --version.
            EXPECT_FALSE(std::filesystem::exists(dir.path() / "pic.ppm")) << "nothing rendered";
        }
    }
}

// Silence on success, warnings included; the picture is the one a normal run writes.
TEST(CommandLineTest, QuietRunPrintsNothingAndWritesTheSamePicture) {
    // The normal run first fixes the expected picture and proves there is a warning to silence;
    // each quiet spelling must then reproduce the picture with no output at all.
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "quellix-mt" : "quellix");
        TempDir dir;
        dir.write("scene.qlx", kScene);
        const std::string program = threaded ? quellixMtPath() : quellixPath();
        // -pqs 50 is small enough to print the kSmallQueue warning yet still lets the render
        // succeed.
        std::vector<std::string> args = {"-i", "scene.qlx", "-r", "16", "12", "-pqs", "50"};
        if (threaded) {
            // Three threads, the value that makes "-t 3 without -i" print kBadThreads.
            args.insert(args.end(), {"-t", "3"});
        }
        const RunResult loud = runProgram(program, args, dir.path());
        ASSERT_EQ(loud.status, 0) << loud.out;
        // Without a warning the empty-output checks below would prove nothing about warnings.
        ASSERT_NE(loud.out.find(kSmallQueue), std::string::npos) << "a warning to silence";
        const std::string expected = dir.read("pic.ppm");
        // Removing the picture forces each quiet run to write its own, so the comparison cannot
        // pass on the loud run's file.
        std::filesystem::remove(dir.path() / "pic.ppm");
        for (const char* quiet : {"-q", "--quiet"}) {
            std::vector<std::string> quietArgs = args;
            // Inserts the switch after "-i scene.qlx", away from the position at the start that
            // the table cases use.
            quietArgs.insert(quietArgs.begin() + 2, quiet);
            const RunResult result = runProgram(program, quietArgs, dir.path());
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(dir.read("pic.ppm"), expected);
        }
    }
}

// "-q" as the value of an option is that value, not the switch.
TEST(CommandLineTest, QuietAsAnOptionValueIsNotTheSwitch) {
    // Single-threaded only; -o takes the following word as its value even when it looks like a
    // switch.
    TempDir dir;
    dir.write("scene.qlx", kScene);
    const RunResult result =
        runProgram(quellixPath(), {"-i", "scene.qlx", "-r", "8", "6", "-o", "-q"}, dir.path());
    EXPECT_EQ(result.status, 0);
    // The .ppm extension comes from the settings block, appended to the name given with -o.
    EXPECT_NE(result.out.find(" Rendering to: -q.ppm\n"), std::string::npos) << result.out;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "-q.ppm"));
}

// A render that stops on its own (here a traversal queue too small for a thousand nested
// spheres) shows under --quiet everything a normal run shows, with the same status.
TEST(CommandLineTest, QuietRenderThatFailsShowsItsOutput) {
    // The camera sits at the origin, the shared centre of every sphere, so each primary ray starts
    // inside all thousand of them.
    std::string scene = "camera { position <0 0 0> look_at <0 0 1> up <0 1 0> }\n"
                        "settings { display 8 8 output_type \"ppm\" output_name \"pic\" }\n"
                        "light { position <0 0 0> color 1 1 1 }\n"
                        "surface { color 1 0 0 ambient 0.1 diffuse 0.8 }\n";
    for (int k = 0; k < 1000; ++k) {
        // Since 379 and 1000 share no factor, k from 0 to 999 gives each radius from 1 to 1000
        // once, in a mixed order: k = 1 gives 380, k = 3 gives 138.
        scene += "sphere { center <0 0 0> radius " + std::to_string(k * 379 % 1000 + 1) + " }\n";
    }
    TempDir dir;
    dir.write("scene.qlx", scene);
    // -pqs 101 is the smallest size that prints no warning, so any output comes from the failure
    // itself.
    const RunResult loud =
        runProgram(quellixPath(), {"-i", "scene.qlx", "-pqs", "101"}, dir.path());
    const RunResult quiet =
        runProgram(quellixPath(), {"-q", "-i", "scene.qlx", "-pqs", "101"}, dir.path());
    // Status 1 separates a failed render from the 255 of command-line and scene errors.
    ASSERT_EQ(loud.status, 1);
    EXPECT_EQ(quiet.status, 1);
    // Both streams must match the normal run exactly, so --quiet adds or drops nothing on failure.
    EXPECT_EQ(quiet.out, loud.out);
    EXPECT_EQ(quiet.err, loud.err);
    // A render that stops leaves no picture behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pic.ppm"));
}

} // namespace
