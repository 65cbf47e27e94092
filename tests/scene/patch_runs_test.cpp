// Runs of patch blocks read on several threads give the scene, the messages and the lines
// that the token reader gives: scenes are read both ways, with pieces and shares small
// enough to cut blocks everywhere, and compared record by record.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "driver/scene_state.h"
#include "geometry/object.h"
#include "run_program.h"
#include "scene/parser.h"
#include "scene/patch_runs.h"
#include "scene/reader.h"
#include "scene/scene_error.h"
#include "scene_fixture.h"

namespace {

namespace fs = std::filesystem;

// Everything a parse leaves that a reader could change.
struct Reading {
    int result = 0;
    std::optional<int> errorLine;
    std::string errorMessage;
    std::string out;
    int patches = 0;
    long primitives = 0;
    int lineAtEnd = 0;
    std::vector<std::string> records; // each record's bytes and its surface's
    double lastValue = 0;
    Vector lastVector = {};
    int lastToken = 0;
};

struct RunSettings {
    int threads;
    long shareBytes;
};

class PatchRunTest : public SceneStateTest {
  protected:
    void SetUp() override {
        SceneStateTest::SetUp();
        previous_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override {
        patchRunThreads = 1;
        patchRunMinBytes = 1L << 20;
        patchRunShareBytes = 1L << 20;
        fs::current_path(previous_);
        SceneStateTest::TearDown();
    }

    // Reads `text` as main.qlx with runs on `settings.threads` threads (1: none).
    Reading read(const std::string& text, RunSettings settings) {
        reset();
        dir_.write("main.qlx", text);
        patchRunThreads = settings.threads;
        patchRunMinBytes = 0;
        patchRunShareBytes = settings.shareBytes;
        Reading reading;
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        try {
            reading.result = parseFile("main.qlx");
        } catch (const SceneError& error) {
            reading.errorLine = error.line;
            reading.errorMessage = error.message;
        }
        std::fflush(stdout);
        reading.out = testing::internal::GetCapturedStdout();
        reading.patches = iNumPatch;
        reading.primitives = nPrims;
        reading.lineAtEnd = comptligne;
        reading.lastValue = val_DBL;
        reading.lastVector = vect_tmp;
        reading.lastToken = mot_cle;
        for (const Object* o = myObjectList; o != nullptr; o = o->next) {
            std::string bytes(reinterpret_cast<const char*>(o) + sizeof o->next,
                              recordSize(o->kind) - sizeof o->next);
            // The surface by value: the shared copies themselves are made anew each parse.
            bytes.replace(offsetof(Object, surfaceAttrib) - sizeof o->next, sizeof(void*),
                          sizeof(void*), '\0');
            bytes.append(reinterpret_cast<const char*>(o->surfaceAttrib), sizeof(SurfaceAttrib));
            if (o->kind == kTriangle || o->kind == kPolygon) {
                // The vertex array by value too.
                const PolygonData& polygon = o->shape.polygon;
                bytes.replace(offsetof(Object, shape) - sizeof o->next, sizeof(void*),
                              sizeof(void*), '\0');
                bytes.append(reinterpret_cast<const char*>(polygon.vertices),
                             sizeof(Vector) * static_cast<std::size_t>(polygon.vertexCount));
            }
            reading.records.push_back(bytes);
        }
        return reading;
    }

    // The text read with runs in every setting, against the token reader alone; returns
    // the blocks the runs read in all.
    long expectSameReading(const std::string& text) {
        const Reading expected = read(text, {1, 1L << 20});
        const long before = patchRunBlocks;
        // Shares of a block or two (a piece mostly unread ends the runs of its file) up to
        // the whole file.
        const RunSettings settings[] = {{2, 300},  {2, 457}, {2, 1000},    {3, 400},
                                        {3, 4096}, {8, 350}, {2, 1L << 20}};
        for (const RunSettings& s : settings) {
            SCOPED_TRACE("threads " + std::to_string(s.threads) + ", shares of " +
                         std::to_string(s.shareBytes) + " bytes");
            const Reading got = read(text, s);
            EXPECT_EQ(got.result, expected.result);
            EXPECT_EQ(got.errorLine, expected.errorLine);
            EXPECT_EQ(got.errorMessage, expected.errorMessage);
            EXPECT_EQ(got.out, expected.out);
            EXPECT_EQ(got.patches, expected.patches);
            EXPECT_EQ(got.primitives, expected.primitives);
            EXPECT_EQ(got.lineAtEnd, expected.lineAtEnd);
            EXPECT_EQ(got.lastToken, expected.lastToken);
            EXPECT_EQ(std::memcmp(&got.lastValue, &expected.lastValue, sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(&got.lastVector, &expected.lastVector, sizeof(Vector)), 0);
            EXPECT_EQ(got.records.size(), expected.records.size());
            std::size_t differing = 0;
            for (std::size_t k = 0; k < got.records.size() && k < expected.records.size(); ++k) {
                differing += got.records[k] != expected.records[k] ? 1 : 0;
            }
            EXPECT_EQ(differing, 0u);
        }
        return patchRunBlocks - before;
    }

  private:
    TempDir dir_;
    fs::path previous_;
};

const std::string kHeader = "camera { position <0 -10 0> look_at <0 0 0> }\n"
                            "settings { output_name \"out\" output_type \"ppm\" }\n"
                            "surface { color 1 0.5 0.25 }\n";

// A patch block in one of many plain layouts, from `random`.
std::string plainPatch(std::mt19937& random, int index) {
    std::uniform_int_distribution<int> pick(0, 999);
    const char* blanks[] = {" ", "  ", "\t", "\n", "\r\n", " \n  "};
    auto blank = [&] { return std::string(blanks[pick(random) % 6]); };
    auto number = [&](double centre) {
        const int form = pick(random) % 6;
        const double value = centre + pick(random) / 997.0;
        char text[64];
        switch (form) {
        case 0:
            std::snprintf(text, sizeof text, "%.6f", value);
            break;
        case 1:
            std::snprintf(text, sizeof text, "%.0f", value);
            break;
        case 2:
            std::snprintf(text, sizeof text, "%.12f", -value);
            break;
        case 3:
            std::snprintf(text, sizeof text, "%.3f", value);
            if (value > 0 && value < 1) {
                std::memmove(text, text + 1, std::strlen(text)); // ".5"
            }
            break;
        case 4:
            std::snprintf(text, sizeof text, "%.0f.", value); // "5."
            break;
        default:
            // Only where the value is 0 anyway: the triangle must not become a line.
            std::snprintf(text, sizeof text, centre == 0 ? "-0" : "%.5f", value);
        }
        return std::string(text);
    };
    auto vector = [&](double x, double y, double z) {
        return "<" + blank() + number(x) + blank() + number(y) + blank() + number(z) + blank() +
               ">";
    };
    const double base = index % 50;
    std::vector<std::string> vertices = {vector(base, 0, 0), vector(base + 1, 0, 0),
                                         vector(base, 1, 0)};
    std::vector<std::string> normals = {vector(0, 0, 1), vector(0, 0.5, 1), vector(0.5, 0, 1)};
    std::string text = pick(random) % 4 == 0 ? "smooth_triangle" : "patch";
    text += pick(random) % 5 == 0 ? "{" : blank() + "{";
    std::size_t v = 0;
    std::size_t n = 0;
    while (v < 3 || n < 3) {
        const bool vertex = n == 3 || (v < 3 && pick(random) % 2 == 0);
        text += blank() + (vertex ? "vertex" : "normal");
        text += pick(random) % 5 == 0 ? "" : blank();
        text += vertex ? vertices[v++] : normals[n++];
    }
    return text + blank() + "}";
}

std::string plainPatches(std::mt19937& random, int count) {
    std::string text;
    for (int k = 0; k < count; ++k) {
        text += plainPatch(random, k) + (k % 7 == 0 ? "\n\n" : "\n");
    }
    return text;
}

TEST_F(PatchRunTest, PlainRunsReadAsTheTokenReaderReadsThem) {
    std::mt19937 random(17);
    const std::string text = kHeader + plainPatches(random, 400);
    const Reading whole = read(text, {1, 1L << 20});
    ASSERT_FALSE(whole.errorLine.has_value()) << whole.errorMessage;
    ASSERT_EQ(whole.patches, 400);
    const long blocks = expectSameReading(text);
    // Not a comparison of the token reader with itself: most blocks went through runs.
    EXPECT_GT(blocks, 7 * 300);
}

TEST_F(PatchRunTest, WhatIsNotPlainIsLeftToTheTokenReader) {
    std::mt19937 random(5);
    const std::string plain = plainPatches(random, 60);
    // Each breaks a run where it stands; the runs go on after it.
    const std::vector<std::string> breaks = {
        "; a comment\n",
        "[ a block comment\nover lines ]\n",
        "patch { vertex <0 0 0> normal <0 0 1> vertex <1 0 0> ; inside\n normal <0 0 1> vertex "
        "<0 1 0> normal <0 0 1> }\n",
        "patch { vertex <0 0 1e-3> normal <0 0 1> vertex <1 0 0> normal <0 0 1> vertex <0 1 0> "
        "normal <0 0 1> }\n",
        "patch { vertex <+1 0 0> normal <0 0 1> vertex <2 0 0> normal <0 0 1> vertex <1 1 0> "
        "normal <0 0 1> }\n",
        "patch { vertex <0.1234567890123456 0 0> normal <0 0 1> vertex <1 0 0> normal <0 0 1> "
        "vertex <0 1 0> normal <0 0 1> }\n",
        "triangle { vertex <0 0 0> vertex <1 0 0> vertex <0 1 0> }\n",
        "surface { color 0 1 0 }\n",
        "sphere { center <0 0 0> radius 1 }\n",
        "patchwork\n",
        "declare \"red\" color 1 0 0\n",
    };
    std::string text = kHeader;
    for (const std::string& b : breaks) {
        text += plain + b;
    }
    text += plain;
    const std::size_t cut = text.find("patchwork");
    // Up to the unknown word, which ends the parse with an error.
    EXPECT_GT(expectSameReading(text), 0);
    EXPECT_GT(expectSameReading(text.substr(0, cut) + text.substr(cut + 10)), 0);
}

TEST_F(PatchRunTest, ErrorsKeepTheirMessageAndLine) {
    std::mt19937 random(11);
    const std::string before = kHeader + plainPatches(random, 120);
    const std::string after = "\n" + plainPatches(random, 40);
    const std::vector<std::string> faults = {
        "patch { vertex <0 0 0> normal <0 0 1> vertex <0 0 0> normal <0 0 1> vertex <0 1 0> "
        "normal <0 0 1> }",
        "patch { vertex <0 0 0> vertex <1 0 0> vertex <0 1 0> vertex <0 0 1> }",
        "patch { vertex <0 0 0> normal <0 0 1> normal <0 0 1> normal <0 0 1> normal <0 0 1> }",
        "patch { vertex <0 0 0> normal <0 0 1> }",
        "patch { vertex <0 0 0> normal <0 0 1> vertex <1 0 0> normal <0 0 1> vertex <0 1 0> "
        "normal <0 0 1>",
        "patch { vertex <0 0 0> normal <0 0 1> vertex <1 0 0> normal <0 0 1> vertex <0 1 0> "
        "normal <0 0 1 }",
        "patch { vertex <0 0 0> normal <0 0 1> colour <1 0 0> }",
        "patch { vertex <1.2.3 0 0> normal <0 0 1> vertex <1 0 0> normal <0 0 1> vertex <0 1 0> "
        "normal <0 0 1> }",
        "patch { vertex <0 0 0> normal <0 0 1> vertex <1 0 0> normal <0 0 1> vertex <0 1 0> "
        "normal <0 0 1e999> }",
        // Number tokens that run on: each one token for the token reader, so two values
        // short; read as two numbers they would make a whole vector.
        "patch { vertex <1.2.3 0> normal <0 0 1> vertex <1 0 0> normal <0 0 1> vertex <0 1 0> "
        "normal <0 0 1> }",
        "patch { vertex <1-2 3> normal <0 0 1> vertex <1 0 0> normal <0 0 1> vertex <0 1 0> "
        "normal <0 0 1> }",
        "patch vertex",
        "patch { vertex <0 0 0> normal <0 0 1> vertex <1 0 0> normal <0 0 1> vertex <0 1 0> "
        "normal <0 0 1> } @",
    };
    for (const std::string& fault : faults) {
        SCOPED_TRACE(fault);
        // In the middle of a run, and as the file's last words.
        expectSameReading(before + fault + after);
        expectSameReading(before + fault);
    }
}

TEST_F(PatchRunTest, RandomMixturesReadAsTheTokenReaderReadsThem) {
    const std::vector<std::string> others = {
        "; comment\n",
        "[comment]",
        "sphere { center <0 0 0> radius 1 }",
        "surface { color 0.5 0.5 0.5 }",
        "patch { vertex <0 0 0> }",
        "triangle { vertex <0 0 0> vertex <1 0 0> vertex <0 1 0> }",
        "\n\n\n"};
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::string text = kHeader;
        for (int k = 0; k < 300; ++k) {
            if (random() % 25 == 0) {
                text += others[random() % others.size()] + "\n";
            } else {
                text += plainPatch(random, k) + "\n";
            }
        }
        expectSameReading(text);
    }
}

// Single characters changed, put in or taken out anywhere in a run: whatever the token
// reader makes of the text, the runs make the same.
TEST_F(PatchRunTest, DamagedRunsReadAsTheTokenReaderReadsThem) {
    std::mt19937 random(23);
    const std::string plain = kHeader + plainPatches(random, 30);
    const std::string characters = "0123456789.-+eE \n\t<>{};[]x_";
    for (int trial = 0; trial < 120; ++trial) {
        std::string text = plain;
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            // After the header, which the token reader alone reads anyway.
            const std::size_t at = kHeader.size() + random() % (text.size() - kHeader.size());
            const char c = characters[random() % characters.size()];
            switch (random() % 3) {
            case 0:
                text[at] = c;
                break;
            case 1:
                text.insert(at, 1, c);
                break;
            default:
                text.erase(at, 1);
            }
        }
        SCOPED_TRACE("trial " + std::to_string(trial));
        expectSameReading(text);
        if (HasFailure()) {
            break;
        }
    }
}

} // namespace
