/*
 * Checks quellix-join end to end: pictures rendered in parts by quellix or quellix-mt with --part
 * K/N are joined and compared byte for byte with one whole run. pieceName builds the piece names
 * the renderers write, renderParts runs each part in turn, and joinParts hands the pieces to the
 * join. A test therefore stages a scene, renders, joins and reads the result. Other tests check
 * what a part run prints and that broken, mismatched or missing pieces are refused without
 * touching any file. They also cover bad command lines, a file size limit and a small address
 * space.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "image/png_rows.h"
#include "run_program.h"

// Pictures rendered in parts (--part K/N) and joined by quellix-join are byte for byte the
// picture one run writes.

namespace fs = std::filesystem;

namespace {

// Zero-pads k to as many digits as n has, matching the names the renderers write: k = 3, n = 16
// gives "pic.part-03-of-16.ppm". k must not have more digits than n.
std::string pieceName(const std::string& stem, int k, int n, const std::string& extension) {
    const std::string digits = std::to_string(n);
    std::string index = std::to_string(k);
    index.insert(0, digits.size() - index.size(), '0');
    return stem + ".part-" + index + "-of-" + digits + extension;
}

// Renders parts 0 to n - 1 with `program` in `dir`; the scene is staged already.
void renderParts(const TempDir& dir, const std::string& program,
                 const std::vector<std::string>& options, int n) {
    // ASSERT in this void helper returns only from the helper; the failure is still recorded
    // against the running test.
    for (int k = 0; k < n; ++k) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--part", std::to_string(k) + "/" + std::to_string(n)});
        const RunResult result = runProgram(program, args, dir.path());
        ASSERT_EQ(result.status, 0) << "part " << k << ":\n" << result.out << result.err;
        // A part run must also print nothing on standard error.
        ASSERT_EQ(result.err, "");
    }
}

// Joins the pieces of `stem`, listed last part first.
RunResult joinParts(const TempDir& dir, const std::string& stem, int n,
                    const std::string& extension, std::vector<std::string> extra = {}) {
    // Pieces are passed from last to first, so the join has to order them by the number in each
    // name.
    for (int k = n - 1; k >= 0; --k) {
        extra.push_back(pieceName(stem, k, n, extension));
    }
    // The extra arguments come first, so options such as -o precede the piece names.
    return runProgram(quellixJoinPath(), extra, dir.path());
}

struct FormatCase {
    const char* option;
    const char* extension;
};
// The renderer option for each picture format, paired with the extension of the file it writes.
const FormatCase kFormats[] = {
    {"-ppm", ".ppm"}, {"-tga", ".tga"}, {"-bmp", ".bmp"}, {"-png", ".png"}};

struct ScanCase {
    const char* what;
    std::vector<std::string> options;
};

// Every scan mode and format, an odd height, N = 1, an uneven N and N = H, rendered by both
// programs: the joined picture is the picture of one run.
TEST(JoinTest, PartsJoinIntoTheWholePicture) {
    // -aan, -aaq and -aaa 6 select the scan modes named in `what`, and each is combined with every
    // format.
    const std::vector<ScanCase> scans = {
        {"plain", {"-aan"}}, {"corners", {"-aaq"}}, {"adaptive", {"-aaa", "6"}}};
    for (const ScanCase& scan : scans) {
        for (const FormatCase& format : kFormats) {
            TempDir dir;
            stageScene(SceneFolder::Golden, "random_mix.qlx", dir.path());
            // 21 x 19 has an odd height, which 4 parts cannot split evenly and 19 parts split into
            // one row each.
            std::vector<std::string> options = {"-i", "random_mix.qlx", "-r", "21",
                                                "19", format.option};
            options.insert(options.end(), scan.options.begin(), scan.options.end());
            std::vector<std::string> whole = options;
            // Only the reference run gets --seed 0. The part runs get no seed, yet must render
            // exactly as the seeded run does.
            whole.insert(whole.end(), {"--seed", "0", "-o", "whole"});
            const RunResult single = runProgram(quellixPath(), whole, dir.path());
            ASSERT_EQ(single.status, 0) << single.out << single.err;
            const std::string expected = dir.read(std::string("whole") + format.extension);

            struct Split {
                const char* program;
                int parts;
                std::vector<std::string> extra;
            };
            // One part, an uneven 4, one row per part (19), and quellix-mt with 3 or 19 parts,
            // whose row counts 4 or 8 threads do not divide evenly.
            const Split splits[] = {{"quellix", 1, {}},
                                    {"quellix", 4, {}},
                                    {"quellix", 19, {}},
                                    {"quellix-mt", 3, {"-t", "4"}},
                                    {"quellix-mt", 19, {"-t", "8"}}};
            for (const Split& split : splits) {
                SCOPED_TRACE(std::string(scan.what) + ", " + format.extension + ", " +
                             split.program + " in " + std::to_string(split.parts) + " parts");
                std::vector<std::string> args = options;
                args.insert(args.end(), split.extra.begin(), split.extra.end());
                // Each split gets its own stem, e.g. "pic19mt", so its pieces and joined picture
                // do not clash with the others in the shared folder.
                const std::string stem = std::string("pic") + std::to_string(split.parts) +
                                         (split.extra.empty() ? "" : "mt");
                args.insert(args.end(), {"-o", stem});
                const std::string program = split.extra.empty() ? quellixPath() : quellixMtPath();
                renderParts(dir, program, args, split.parts);
                const RunResult joined = joinParts(dir, stem, split.parts, format.extension);
                ASSERT_EQ(joined.status, 0) << joined.out << joined.err;
                EXPECT_EQ(joined.err, "");
                const std::string picture = dir.read(stem + format.extension);
                // firstDifference and pixelAt only shape the failure message; the check itself
                // compares the whole files.
                const std::size_t offset = firstDifference(picture, expected);
                EXPECT_TRUE(picture == expected) << "first difference at byte " << offset
                                                 << pixelAt(expected, format.extension, offset);
            }
        }
    }
}

// quellix without a seed keeps rand(); on a scene without random features its picture is
// the joined parts' too.
TEST(JoinTest, DeterministicSceneMatchesTheUnseededRun) {
    TempDir dir;
    stageScene(SceneFolder::Golden, "shapes.qlx", dir.path());
    const std::vector<std::string> options = {"-i", "shapes.qlx", "-r", "49", "37", "-aaq"};
    std::vector<std::string> whole = options;
    whole.insert(whole.end(), {"-o", "whole", "-ppm"});
    ASSERT_EQ(runProgram(quellixPath(), whole, dir.path()).status, 0);
    std::vector<std::string> parts = options;
    parts.insert(parts.end(), {"-o", "pic", "-ppm"});
    renderParts(dir, quellixPath(), parts, 5);
    // -o names the joined file, so pieces with the stem "pic" join into joined.ppm.
    const RunResult joined = joinParts(dir, "pic", 5, ".ppm", {"-o", "joined"});
    ASSERT_EQ(joined.status, 0) << joined.err;
    // Standard output holds only the joined name and the full resolution, 49 x 37.
    EXPECT_EQ(joined.out, " Joined 5 parts into: joined.ppm\n Resolution:   49 x 37\n");
    EXPECT_TRUE(dir.read("joined.ppm") == dir.read("whole.ppm"));
    EXPECT_FALSE(fs::exists(dir.path() / "pic.ppm")) << "-o names the joined picture";
}

// A part run prints what a normal run prints, for its own file, size and rows.
TEST(JoinTest, PartRunsReportThePart) {
    TempDir dir;
    stageScene(SceneFolder::Golden, "shapes.qlx", dir.path());
    // 8 x 40 in 4 parts: part 1 gets 10 rows, so the report shows a height of 10.
    const RunResult part = runProgram(
        quellixPath(), {"-i", "shapes.qlx", "-r", "8", "40", "-o", "pic", "-ppm", "--part", "1/4"},
        dir.path());
    ASSERT_EQ(part.status, 0) << part.err;
    // Ten rows: the short scale and a mark for each of them (the whole picture's rows 10 to
    // 19 would give only two or three marks).
    EXPECT_NE(part.out.find(" Rendering to: pic.part-1-of-4.ppm\n Resolution:   8 x 10\n\n 0%" +
                            std::string(54, '-') + "100%\n " + std::string(60, '\xB1') +
                            "\n\n Rendering time:"),
              std::string::npos)
        << part.out;

    // A zero-padded part number such as "03" is accepted and kept as written in the file name.
    const RunResult threaded = runProgram(
        quellixMtPath(),
        {"-i", "shapes.qlx", "-r", "8", "40", "-o", "pic", "-ppm", "--part", "03/16", "-t", "2"},
        dir.path());
    ASSERT_EQ(threaded.status, 0) << threaded.err;
    // Rows 7 to 9: three rows split over two threads.
    EXPECT_NE(threaded.out.find(" Warning the height and the number of threads are "
                                "incompatible.\n The number of threads must be a multiplier of "
                                "the height.\n Running 2 threads\n Rendering to: "
                                "pic.part-03-of-16.ppm\n Resolution:   8 x 3\n"),
              std::string::npos)
        << threaded.out;
    EXPECT_TRUE(fs::exists(dir.path() / "pic.part-03-of-16.ppm"));
}

void copyFile(const TempDir& dir, const std::string& from, const std::string& to) {
    // Overwrites, so a damage step can put another split's piece in place of a good one.
    fs::copy_file(dir.path() / from, dir.path() / to, fs::copy_options::overwrite_existing);
}

void overwriteByte(const TempDir& dir, const std::string& name, std::size_t at, char byte) {
    // Opened for both reading and writing, so the file keeps its length and only the byte at `at`
    // changes.
    std::fstream file(dir.path() / name, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    file.put(byte);
}

void truncateBy(const TempDir& dir, const std::string& name, int bytes) {
    const fs::path path = dir.path() / name;
    // Removes the last `bytes` bytes and leaves the rest of the file as it was.
    fs::resize_file(path, fs::file_size(path) - bytes);
}

// Broken or mismatched pieces are refused with a message naming the file or the missing
// parts, status 1, and no picture is written or replaced.
TEST(JoinTest, RefusesPiecesThatDoNotFormOneSplit) {
    // Each case starts from a full set of freshly rendered pieces, damages at most one of them,
    // and then hands the join a list of names.
    struct RefusedCase {
        const char* what;
        void (*damage)(const TempDir& dir); // applied to a fresh set of parts
        std::vector<std::string> pieces;    // the pieces given
        const char* message;                // part of the one-line message
    };
    const std::string p0 = "pic.part-0-of-3.ppm";
    const std::string p1 = "pic.part-1-of-3.ppm";
    const std::string p2 = "pic.part-2-of-3.ppm";
    const std::string q0 = "png.part-0-of-3.png";
    const std::string q1 = "png.part-1-of-3.png";
    const std::string q2 = "png.part-2-of-3.png";
    // The damages copy, cut or rewrite one piece from the renders made at the start of each case:
    // pic, pic4, bmp, wide, tall, png and widepng.
    const std::vector<RefusedCase> cases = {
        {"a part missing", nullptr, {p2, p0}, "part 1 of 3 missing"},
        {"two parts missing", nullptr, {p1}, "parts 0, 2 of 3 missing"},
        {"a part twice", nullptr, {p0, p1, p1, p2}, "part 1 given twice"},
        {"a piece of another split",
         [](const TempDir& d) { copyFile(d, "pic4.part-1-of-4.ppm", "pic.part-1-of-4.ppm"); },
         {p0, "pic.part-1-of-4.ppm", p2},
         "pic.part-1-of-4.ppm: part of a split into 4"},
        {"a piece of another picture",
         [](const TempDir& d) { copyFile(d, "pic.part-1-of-3.ppm", "other.part-1-of-3.ppm"); },
         {p0, "other.part-1-of-3.ppm", p2},
         "other.part-1-of-3.ppm: belongs to another picture"},
        {"a piece of another format",
         [](const TempDir& d) { copyFile(d, "bmp.part-1-of-3.bmp", "pic.part-1-of-3.bmp"); },
         {p0, "pic.part-1-of-3.bmp", p2},
         "pic.part-1-of-3.bmp: belongs to another picture"},
        {"a piece of another width",
         [](const TempDir& d) { copyFile(d, "wide.part-1-of-3.ppm", "pic.part-1-of-3.ppm"); },
         {p0, p1, p2},
         "pic.part-1-of-3.ppm: 12 pixels wide"},
        {"a piece of another height",
         [](const TempDir& d) { copyFile(d, "tall.part-2-of-3.ppm", "pic.part-2-of-3.ppm"); },
         {p0, p1, p2},
         "rows, but part"},
        {"a piece cut short",
         [](const TempDir& d) { truncateBy(d, "pic.part-1-of-3.ppm", 1); },
         {p0, p1, p2},
         "pic.part-1-of-3.ppm: cut short"},
        {"a piece with only its header",
         [](const TempDir& d) {
             const fs::path path = d.path() / "pic.part-2-of-3.ppm";
             fs::resize_file(path, 11); // "P6\n10 6\n255\n" is 12 bytes: cut inside it
         },
         {p0, p1, p2},
         "pic.part-2-of-3.ppm: not a ppm picture of quellix"},
        {"a piece too long",
         [](const TempDir& d) {
             // Appends one byte past the pixel data that the header announces.
             std::ofstream(d.path() / "pic.part-0-of-3.ppm", std::ios::app) << "x";
         },
         {p0, p1, p2},
         "pic.part-0-of-3.ppm: longer than its header says"},
        {"a damaged header",
         [](const TempDir& d) {
             std::fstream file(d.path() / "pic.part-1-of-3.ppm",
                               std::ios::in | std::ios::out | std::ios::binary);
             // Byte 1 is the 6 of "P6"; writing '5' turns the magic number into another PPM kind.
             file.seekp(1);
             file.put('5');
         },
         {p0, p1, p2},
         "pic.part-1-of-3.ppm: not a ppm picture of quellix"},
        {"not a picture at all",
         [](const TempDir& d) { d.write("pic.part-1-of-3.ppm", "hello\n"); },
         {p0, p1, p2},
         "pic.part-1-of-3.ppm: not a ppm picture of quellix"},
        {"a PNG piece cut short",
         [](const TempDir& d) { truncateBy(d, "png.part-1-of-3.png", 5); },
         {q0, q1, q2},
         "png.part-1-of-3.png: cut short"},
        {"a PNG piece cut inside its data",
         [](const TempDir& d) {
             // The end chunk gone as well: the data chunk's length now runs past the end.
             truncateBy(d, "png.part-1-of-3.png", 14);
         },
         {q0, q1, q2},
         "png.part-1-of-3.png: cut short"},
        {"a PNG piece with a wrong signature",
         [](const TempDir& d) { overwriteByte(d, "png.part-0-of-3.png", 1, 'Q'); },
         {q0, q1, q2},
         "png.part-0-of-3.png: not a png picture of quellix"},
        {"a PNG piece with a bad CRC",
         [](const TempDir& d) {
             // The last byte of the first data chunk's CRC.
             const std::string bytes = d.read("png.part-2-of-3.png");
             // Bytes 33 to 36 are the big-endian length of the next chunk, found after the 8-byte
             // signature and the 25-byte header chunk (length, type, 13 data bytes, CRC). The
             // expected message shows this is the data chunk.
             const std::size_t length = static_cast<unsigned char>(bytes[33]) << 24 |
                                        static_cast<unsigned char>(bytes[34]) << 16 |
                                        static_cast<unsigned char>(bytes[35]) << 8 |
                                        static_cast<unsigned char>(bytes[36]);
             // Past the chunk's length and type (8 bytes) and its data, the 4-byte CRC ends 3
             // bytes further on. Flipping its lowest bit breaks only the checksum.
             const std::size_t at = 33 + 8 + length + 3;
             overwriteByte(d, "png.part-2-of-3.png", at, static_cast<char>(bytes[at] ^ 1));
         },
         {q0, q1, q2},
         "png.part-2-of-3.png: damaged (libpng: IDAT: CRC error)"},
        {"a PNG piece with damaged data",
         [](const TempDir& d) { overwriteByte(d, "png.part-1-of-3.png", 45, '\xFF'); },
         {q0, q1, q2},
         "png.part-1-of-3.png: damaged"},
        {"a PNG piece with a chunk of another writer",
         [](const TempDir& d) {
             // A text chunk before the end chunk, with a valid CRC of "tEXta\0b".
             const std::string bytes = d.read("png.part-1-of-3.png");
             const std::string text("\0\0\0\x03tEXta\0b\xdc\x49\xa2\x3b", 15);
             // A PNG's last 12 bytes are its end chunk (length, type and CRC, with no data), so
             // the new chunk goes in just before them.
             d.write("png.part-1-of-3.png",
                     bytes.substr(0, bytes.size() - 12) + text + bytes.substr(bytes.size() - 12));
         },
         {q0, q1, q2},
         "png.part-1-of-3.png: not a png picture of quellix (chunk at byte"},
        {"a PNG piece of another width",
         [](const TempDir& d) { copyFile(d, "widepng.part-1-of-3.png", "png.part-1-of-3.png"); },
         {q0, q1, q2},
         "png.part-1-of-3.png: 12 pixels wide"},
        {"a PNG piece from another format",
         [](const TempDir& d) { copyFile(d, "pic.part-1-of-3.ppm", "png.part-1-of-3.png"); },
         {q0, q1, q2},
         "png.part-1-of-3.png: not a png picture of quellix"},
        {"a missing file", nullptr, {p0, "pic.part-1-of-3.tga", p2}, "pic.part-1-of-3.tga"},
        {"a file not named like a part", nullptr, {p0, "pic.ppm", p2}, "pic.ppm: not named"},
        {"a folder",
         [](const TempDir& d) { fs::create_directory(d.path() / "x.part-1-of-3.ppm"); },
         {p0, "x.part-1-of-3.ppm", p2},
         "x.part-1-of-3.ppm"},
    };
    // A fresh folder for each case, so damage from one case cannot carry over into the next.
    for (const RefusedCase& test : cases) {
        SCOPED_TRACE(test.what);
        TempDir dir;
        stageScene(SceneFolder::Golden, "shapes.qlx", dir.path());
        // 10 x 17: 17 rows are split into 3 uneven parts. The -w and -h runs below make pieces
        // that clash on width or height.
        const std::vector<std::string> base = {"-i", "shapes.qlx", "-r", "10", "17"};
        const auto render = [&](const std::vector<std::string>& extra, int n) {
            std::vector<std::string> args = base;
            args.insert(args.end(), extra.begin(), extra.end());
            renderParts(dir, quellixPath(), args, n);
        };
        // Every case gets all seven sets, so any damage step can borrow a piece from another set.
        render({"-o", "pic", "-ppm"}, 3);
        render({"-o", "pic4", "-ppm"}, 4);
        render({"-o", "bmp", "-bmp"}, 3);
        render({"-o", "wide", "-ppm", "-w", "12"}, 3);
        render({"-o", "tall", "-ppm", "-h", "19"}, 3);
        render({"-o", "png", "-png"}, 3);
        render({"-o", "widepng", "-png", "-w", "12"}, 3);
        if (test.damage != nullptr) {
            test.damage(dir);
        }
        // Files under the joined names of pic and png. The join must leave them exactly as they
        // are.
        dir.write("pic.ppm", "the previous picture");
        dir.write("png.png", "the previous picture");
        // The listing before the join. An equal listing afterwards shows that no file, such as a
        // temporary one, was added.
        std::set<std::string> before;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            before.insert(entry.path().filename().string());
        }

        const RunResult result = runProgram(quellixJoinPath(), test.pieces, dir.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        // rfind from position 0 checks that standard error starts with the program's name.
        EXPECT_EQ(result.err.rfind("quellix-join: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(test.message), std::string::npos) << result.err;
        // Exactly one newline: the refusal is a single line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(dir.read("pic.ppm"), "the previous picture");
        EXPECT_EQ(dir.read("png.png"), "the previous picture");
        std::set<std::string> after;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            after.insert(entry.path().filename().string());
        }
        EXPECT_EQ(after, before) << "nothing written";
    }
}

TEST(JoinTest, CommandLineMistakesShowTheUsage) {
    // No arguments, -o without its value, an unknown option, and -o with a name but no pieces.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"-o"}, {"-x", "a.part-0-of-1.ppm"}, {"-o", "name"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        TempDir dir;
        const RunResult result = runProgram(quellixJoinPath(), args, dir.path());
        // Status 255, unlike the 1 given for refused pieces. The usage goes to standard output and
        // one line goes to standard error.
        EXPECT_EQ(result.status, 255);
        EXPECT_NE(result.out.find("Usage: quellix-join"), std::string::npos);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

// Writes a PNG piece of `height` rows of the grey level `level`, through the renderers'
// encoder.
void writePngPiece(const fs::path& path, int width, int height, int level) {
    // ASSERT in this void helper returns early when the file cannot be opened.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    PngStream stream;
    // Every byte of the row is `level`, so every pixel is that grey and all rows are the same.
    const std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3,
                                         static_cast<unsigned char>(level));
    // Each step runs only while the earlier ones succeeded, and the stream's failure message is
    // shown if any of them failed.
    bool written = beginPngWrite(stream, file, width, height);
    for (int r = 0; written && r < height; ++r) {
        written = writePngRow(stream, row.data());
    }
    EXPECT_TRUE(written && endPngWrite(stream)) << stream.failure.message;
    std::fclose(file);
}

// The joined picture's row `row` as decoded bytes (its first byte).
int pngRowLevel(const fs::path& path, int row) {
    // Returns -1 if the file cannot be opened, if `row` lies past the last row, or if a read
    // fails.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    PngStream stream;
    int width = 0;
    int height = 0;
    int level = -1;
    if (file != nullptr && beginPngRead(stream, file, width, height) && row < height) {
        std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * 3);
        bool read = true;
        // Rows decode in order, so rows 0 to `row` are read and the last one stays in pixels.
        for (int r = 0; read && r <= row; ++r) {
            read = readPngRow(stream, pixels.data());
        }
        level = read ? pixels[0] : -1;
    }
    // Reached on every path, whether or not reading began.
    releasePng(stream);
    if (file != nullptr) {
        std::fclose(file);
    }
    return level;
}

// Past the file size limit (ulimit -f) the join reports the failed write, keeps the
// previous picture and leaves no temporary file, instead of the limit's signal ending it.
TEST(JoinTest, FileSizeLimitKeepsThePreviousPicture) {
    TempDir dir;
    std::vector<std::string> names;
    for (int k = 0; k < 2; ++k) {
        names.push_back(pieceName("big", k, 2, ".ppm"));
        std::ofstream piece(dir.path() / names.back(), std::ios::binary);
        // Every pixel byte of piece k is k. Each piece has 200 x 100 x 3 = 60000 such bytes, so
        // the joined picture needs 120000.
        piece << "P6\n200 100\n255\n" << std::string(200 * 100 * 3, static_cast<char>(k));
    }
    std::ofstream(dir.path() / "big.ppm") << "previous picture";
    // ulimit -f caps the size of the files that the shell and what it runs may write, here at a
    // few kilobytes. exec runs the join in the shell's place, so the cap applies to it and its
    // status comes back. sh -c takes the join's path as $0 and the pieces as $@.
    const RunResult result = runProgram(
        "/bin/sh",
        {"-c", "ulimit -f 8 && exec \"$0\" \"$@\"", quellixJoinPath(), names[0], names[1]},
        dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Output file: big.ppm could not be written (File too large)"),
              std::string::npos)
        << result.err;
    std::ifstream previous(dir.path() / "big.ppm");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(previous), {}), "previous picture");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    names.push_back("big.ppm");
    std::sort(names.begin(), names.end());
    // Only the two pieces and big.ppm may remain, so no temporary file is left.
    EXPECT_EQ(left, names);
}

// The join streams: a 150 MB picture joins within a 100 MB address space, uncompressed or
// decoded and encoded again.
TEST(JoinTest, MemoryStaysAtAFewRows) {
    if (kSanitized) {
        GTEST_SKIP() << "sanitizers need an unlimited address space";
    }
    // 5000 x 10000 x 3 bytes is 150 MB of pixels, more than the address-space limit below, so the
    // join cannot hold the whole picture at once.
    const int width = 5000;
    const int heights[] = {2500, 2500, 2500, 2500}; // H = 10000 in 4 parts
    for (const char* extension : {".ppm", ".png"}) {
        SCOPED_TRACE(extension);
        TempDir dir;
        for (int k = 0; k < 4; ++k) {
            const fs::path path = dir.path() / pieceName("big", k, 4, extension);
            if (std::string(extension) == ".png") {
                // Part k is grey level k * 60: 0, 60, 120 and 180.
                writePngPiece(path, width, heights[k], k * 60);
                continue;
            }
            std::ofstream piece(path, std::ios::binary);
            piece << "P6\n" << width << " " << heights[k] << "\n255\n";
            const std::string row(static_cast<std::size_t>(width) * 3, static_cast<char>(k * 60));
            for (int r = 0; r < heights[k]; ++r) {
                piece << row;
            }
        }
        // ulimit -v limits the join's address space, given in kilobytes. The pieces above were
        // written by the test process, which has no such limit.
        std::string command = "ulimit -v 100000; exec \"$0\"";
        for (int k = 0; k < 4; ++k) {
            command += " " + pieceName("big", k, 4, extension);
        }
        const RunResult result =
            runProgram("/bin/sh", {"-c", command, quellixJoinPath()}, dir.path());
        ASSERT_EQ(result.status, 0) << result.err;
        const fs::path joined = dir.path() / (std::string("big") + extension);
        if (std::string(extension) == ".png") {
            // Rows 7500 to 9999 belong to part 3, so row 7500 has level 180.
            EXPECT_EQ(pngRowLevel(joined, 7500), 3 * 60) << "row 7500 comes from part 3";
            continue;
        }
        // The joined picture's header is 18 bytes.
        const std::uintmax_t header = std::string("P6\n5000 10000\n255\n").size();
        ASSERT_EQ(fs::file_size(joined), header + 5000ull * 10000 * 3);
        std::ifstream picture(joined, std::ios::binary);
        // Row 7500 starts at 18 + 7500 * 5000 * 3 = 112500018 bytes.
        picture.seekg(static_cast<std::streamoff>(header + 7500ull * 5000 * 3));
        EXPECT_EQ(picture.get(), 3 * 60) << "row 7500 comes from part 3";
    }
}

} // namespace
