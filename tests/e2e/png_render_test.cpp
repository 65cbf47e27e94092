#include <gtest/gtest.h>
#include <png.h>

#include <sys/mount.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// The pixels of a binary PPM, after its header; nullopt if it is not one.
std::optional<std::string> ppmPixels(const std::string& bytes, int width, int height) {
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    if (bytes.compare(0, header.size(), header) != 0) {
        return std::nullopt;
    }
    return bytes.substr(header.size());
}

// libpng's reading of a PNG as 8-bit RGB; nullopt when libpng refuses it.
std::optional<std::string> pngPixels(const std::string& bytes, int& width, int& height) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGB;
    std::string pixels(PNG_IMAGE_SIZE(image), '\0');
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        return std::nullopt;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A scene of the examples rendered small, once as PPM and once as PNG.
struct TwinRender {
    RunResult ppmRun;
    RunResult pngRun;
    std::string ppm;
    std::string png;
};

TwinRender renderTwins(const TempDir& dir, const std::string& scene, bool threaded,
                       const std::vector<std::string>& extra = {}) {
    stageScene(SceneFolder::Examples, scene, dir.path());
    TwinRender twins;
    for (const char* type : {"ppm", "png"}) {
        std::vector<std::string> args = {"-i",
                                         scene,
                                         "-r",
                                         std::to_string(kWidth),
                                         std::to_string(kHeight),
                                         "-o",
                                         "picture",
                                         std::string("-") + type};
        args.insert(args.end(), extra.begin(), extra.end());
        RunResult run = runProgram(threaded ? quellixMtPath() : quellixPath(), args, dir.path());
        std::string bytes = readFile(dir.path() / (std::string("picture.") + type));
        if (std::strcmp(type, "ppm") == 0) {
            twins.ppmRun = run;
            twins.ppm = bytes;
        } else {
            twins.pngRun = run;
            twins.png = bytes;
        }
    }
    return twins;
}

// The PNG of a render holds exactly the pixels of the PPM of the same render, and the run
// prints the same lines but for the file name.
TEST(PngRenderTest, SamePixelsAsThePpmOfTheSameRender) {
    struct Case {
        const char* scene;
        bool threaded;
        std::vector<std::string> extra;
    };
    const std::vector<Case> cases = {
        {"glass.qlx", false, {}},
        {"showcase.qlx", true, {"-t", "4"}},
        {"aa_adaptive.qlx", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + (c.threaded ? " (quellix-mt)" : " (quellix)"));
        TempDir dir;
        const TwinRender twins = renderTwins(dir, c.scene, c.threaded, c.extra);
        ASSERT_EQ(twins.ppmRun.status, 0) << twins.ppmRun.out;
        ASSERT_EQ(twins.pngRun.status, 0) << twins.pngRun.out << twins.pngRun.err;
        EXPECT_EQ(twins.pngRun.err, "");
        EXPECT_EQ(withoutTime(twins.pngRun.out),
                  std::regex_replace(withoutTime(twins.ppmRun.out), std::regex("picture\\.ppm"),
                                     "picture.png"));
        const std::optional<std::string> expected = ppmPixels(twins.ppm, kWidth, kHeight);
        ASSERT_TRUE(expected.has_value());
        int width = 0;
        int height = 0;
        const std::optional<std::string> actual = pngPixels(twins.png, width, height);
        ASSERT_TRUE(actual.has_value()) << "libpng cannot read the picture";
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        EXPECT_TRUE(*actual == *expected)
            << "first difference at byte " << firstDifference(*actual, *expected);
    }
}

// `output_type "png"` in the scene and -png on the command line write the same file, run
// after run.
TEST(PngRenderTest, SceneSettingAndOptionGiveTheSameBytes) {
    TempDir dir;
    stageScene(SceneFolder::Examples, "mirrors.qlx", dir.path());
    std::string scene = readFile(dir.path() / "mirrors.qlx");
    scene = std::regex_replace(scene, std::regex("output_type \"[a-z]+\""), "output_type \"png\"");
    dir.write("mirrors_png.qlx", scene);
    const std::vector<std::vector<std::string>> commands = {
        {"-i", "mirrors_png.qlx", "-r", "40", "30", "-o", "first"},
        {"-i", "mirrors_png.qlx", "-r", "40", "30", "-o", "second"},
        {"-i", "mirrors.qlx", "-r", "40", "30", "-o", "third", "--png"},
    };
    for (const auto& args : commands) {
        const RunResult run = runProgram(quellixPath(), args, dir.path());
        ASSERT_EQ(run.status, 0) << run.out;
    }
    const std::string first = readFile(dir.path() / "first.png");
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(readFile(dir.path() / "second.png") == first);
    EXPECT_TRUE(readFile(dir.path() / "third.png") == first);
}

// A Python that has PIL, or "".
std::string pythonWithPil() {
    for (const std::string& candidate : {findOnPath("python3"), std::string("/usr/bin/python3")}) {
        if (!candidate.empty() && fs::exists(candidate) &&
            runProgram(candidate, {"-c", "import PIL.Image"}, fs::temp_directory_path()).status ==
                0) {
            return candidate;
        }
    }
    return "";
}

struct Reader {
    const char* name;
    const char* package; // Debian's, named in the skip message
    // The program to run, "" when the machine has none.
    std::string (*find)();
    // Arguments that read picture.png in the working folder.
    std::vector<std::string> args;
    // What standard output must show: the picture's pixels as a PPM (the reader converts),
    // or a report that must match.
    bool outputsPpm;
    const char* report;
};

const Reader kReaders[] = {
    {"ImageMagick convert",
     "imagemagick",
     [] { return findOnPath("convert"); },
     {"picture.png", "ppm:-"},
     true,
     ""},
    {"ImageMagick identify",
     "imagemagick",
     [] { return findOnPath("identify"); },
     {"-format", "%m %w %h %z %[channels] %[interlace]\\n", "picture.png"},
     false,
     "PNG 64 48 8 srgb None\n"},
    {"Python PIL",
     "python3-pil",
     pythonWithPil,
     {"-c", "import sys\nfrom PIL import Image\nim = Image.open('picture.png')\nim.load()\n"
            "sys.stdout.buffer.write(b'P6\\n%d %d\\n255\\n' % im.size + im.tobytes())\n"
            "sys.stderr.write(im.mode)\n"},
     true,
     "RGB"},
    {"pngcheck",
     "pngcheck",
     [] { return findOnPath("pngcheck"); },
     {"picture.png"},
     false,
     "OK: picture.png (64x48, 24-bit RGB, non-interlaced, "},
};

// Names the reader in test listings instead of dumping its bytes.
void PrintTo(const Reader& reader, std::ostream* out) {
    *out << reader.name;
}

class PngReaderTest : public testing::TestWithParam<Reader> {};

TEST_P(PngReaderTest, ReadsTheSamePixels) {
    const Reader& reader = GetParam();
    const std::string program = reader.find();
    if (program.empty()) {
        GTEST_SKIP() << reader.name << " not installed (Debian package " << reader.package
                     << "; scripts/run-tests installs it)";
    }
    TempDir dir;
    const TwinRender twins = renderTwins(dir, "haze.qlx", false);
    ASSERT_EQ(twins.pngRun.status, 0) << twins.pngRun.out;
    ASSERT_EQ(twins.ppmRun.status, 0) << twins.ppmRun.out;
    const RunResult run = runProgram(program, reader.args, dir.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    if (reader.outputsPpm) {
        EXPECT_TRUE(run.out == twins.ppm)
            << reader.name << ": first difference at byte " << firstDifference(run.out, twins.ppm);
        if (std::strlen(reader.report) > 0) {
            EXPECT_EQ(run.err, reader.report);
        }
    } else {
        EXPECT_EQ(run.out.substr(0, std::strlen(reader.report)), reader.report) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, PngReaderTest, testing::ValuesIn(kReaders),
                         [](const testing::TestParamInfo<Reader>& param) {
                             std::string name;
                             for (const char* c = param.param.name; *c != '\0'; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) {
                                     name += *c;
                                 }
                             }
                             return name;
                         });

// A small memory file system, mounted for one test and gone after it.
class SmallDisk {
  public:
    SmallDisk(const fs::path& where, const char* size) : path_(where) {
        fs::create_directory(path_);
        const std::string options = std::string("size=") + size;
        if (mount("quellix-test", path_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            error_ = std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (mounted_) {
            umount2(path_.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

  private:
    fs::path path_;
    bool mounted_ = false;
    std::string error_;
};

// A failed write: the run says why and ends with status 1, and the previous picture is
// still in `folder`, whole, with no temporary file beside it (nor anything else but
// `others`).
void expectPreviousPictureKept(const RunResult& run, const fs::path& folder,
                               const std::string& shown, const std::string& reason,
                               std::vector<std::string> others = {}) {
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.err, "\n Output file: " + shown + " could not be written (" + reason + ")\n");
    const std::string picture = fs::path(shown).filename().string();
    EXPECT_EQ(readFile(folder / picture), "previous picture");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    others.push_back(picture);
    std::sort(names.begin(), names.end());
    std::sort(others.begin(), others.end());
    EXPECT_EQ(names, others);
}

// A disk that fills up while the picture is written.
TEST(PngRenderTest, FullDiskKeepsThePreviousPicture) {
    for (const std::string type : {"png", "ppm"}) {
        for (bool threaded : {false, true}) {
            SCOPED_TRACE(type + (threaded ? " (quellix-mt)" : " (quellix)"));
            TempDir dir;
            // Two pages: one for the previous picture, one for what fits of the new one.
            SmallDisk disk(dir.path() / "disk", "8k");
            if (!disk.mounted()) {
                GTEST_SKIP() << "cannot mount a small tmpfs (" << disk.error()
                             << "): needs root and a kernel that allows it";
            }
            stageScene(SceneFolder::Examples, "glass.qlx", dir.path());
            writeFile(dir.path() / "disk" / ("picture." + type), "previous picture");
            const RunResult run = runProgram(
                threaded ? quellixMtPath() : quellixPath(),
                {"-i", "glass.qlx", "-r", "160", "120", "-o", "disk/picture", "-" + type},
                dir.path());
            expectPreviousPictureKept(run, dir.path() / "disk", "disk/picture." + type,
                                      "No space left on device");
        }
    }
}

// The same past the file size limit (ulimit -f): the write fails instead of the limit's
// signal ending the run with the temporary file left behind.
TEST(PngRenderTest, FileSizeLimitKeepsThePreviousPicture) {
    for (const std::string type : {"png", "ppm"}) {
        for (bool threaded : {false, true}) {
            SCOPED_TRACE(type + (threaded ? " (quellix-mt)" : " (quellix)"));
            TempDir dir;
            stageScene(SceneFolder::Examples, "glass.qlx", dir.path());
            writeFile(dir.path() / ("picture." + type), "previous picture");
            // 8 blocks: 4 or 8 KiB whatever the shell's block, far below the picture.
            const RunResult run =
                runProgram("/bin/sh",
                           {"-c", "ulimit -f 8 && exec \"$0\" \"$@\"",
                            threaded ? quellixMtPath() : quellixPath(), "-i", "glass.qlx", "-r",
                            "160", "120", "-o", "picture", "-" + type},
                           dir.path());
            expectPreviousPictureKept(run, dir.path(), "picture." + type, "File too large",
                                      {"glass.qlx"});
        }
    }
}

// The gallery of the documents: a picture of every example, readable by libpng, and the
// whole folder under 2 MB (scripts/render-gallery renders it again).
TEST(PngRenderTest, GalleryShowsEveryExample) {
    const fs::path gallery = sourceDir() / "docs" / "gallery";
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(gallery)) {
        total += entry.file_size();
    }
    EXPECT_LT(total, 2u * 1024 * 1024) << "docs/gallery/ holds " << total << " bytes";
    for (const auto& entry : fs::directory_iterator(folderPath(SceneFolder::Examples))) {
        if (entry.path().extension() != ".qlx") {
            continue;
        }
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        const fs::path picture = gallery / (name + ".png");
        ASSERT_TRUE(fs::exists(picture)) << "run scripts/render-gallery";
        int width = 0;
        int height = 0;
        EXPECT_TRUE(pngPixels(readFile(picture), width, height).has_value());
        EXPECT_GE(width, 320);
    }
}

} // namespace
