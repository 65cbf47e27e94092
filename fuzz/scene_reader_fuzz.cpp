// In-process fuzzer of the scene reader. Each input is written to a scene file in the
// working directory (fuzz/run starts the fuzzer in an empty temporary one, so an
// "include" can only reach that file or fail to open) and read with parseFile. A scene
// that reads completely also gets its hierarchy built and a tiny picture traced, so that
// extreme values that pass the reader are carried through the geometry as well.
// Every input must end in a clean parse, a scene error or an unopenable file; the
// sanitizers and the leak check catch everything else. The input is also read twice, in
// tokens and vectors, through the reader's own buffer (as parseFile reads) and through
// stdio: both must give the same tokens, values, lines and errors.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accel/slabs.h"
#include "driver/scene_state.h"
#include "fuzz_support.h"
#include "geometry/object.h"
#include "render/camera.h"
#include "render/light.h"
#include "sampling/scan.h"
#include "scene/parser.h"
#include "scene/reader.h"
#include "scene/scene_error.h"
#include "scene_limits.h"

namespace {

constexpr char kSceneName[] = "fuzz.qlx";

// A picture of 4 x 3 pixels, with sample counts cut down so that one input stays fast
// whatever the scene asks for. Counts of 0 or below are kept: those are worth reaching.
constexpr int kWidth = 4;
constexpr int kHeight = 3;
constexpr int kMaxSamples = 2;
// Reads of one input in the comparison of the two ways of reading; each takes a character
// at least.
constexpr int kMaxReads = 1 << 14;

void dropRow(unsigned char*, int) {}

void resetAll() {
    resetSceneState();
    setMainDefaults();
}

void traceTinyPicture() {
    myDisplay.width = kWidth;
    myDisplay.height = kHeight;
    // More entries than a scene of the longest input can have nodes: no queue overflow.
    iPQSize = 1 << 14;
    limitSceneSamples(kMaxSamples);
    buildBoundingSlabs();
    // Set for each picture: resetSceneState puts the default sink back.
    scanRowSink = dropRow;
    Ray primary = {};
    screenInit(primary);
    iBounds[0] = {0, kHeight};
    switch (iAntialias) {
    case 1:
        scanCorners(0);
        break;
    case 2:
        scanAdaptive(0);
        break;
    default:
        scanNone(0);
    }
}

// What a read left in the reader's state, or the error it ended with.
struct ReadState {
    int code;
    std::string chaineBytes;
    std::uint64_t decimal;
    int integer;
    std::uint64_t x, y, z;
    int line;
    bool operator==(const ReadState&) const = default;
};

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads the whole input in one way: a vector after every word (as block keywords are
// followed), a token otherwise, in turn as integer and as decimal; an error is noted and
// the reading goes on from where it stopped.
std::vector<ReadState> readThrough(bool registered) {
    resetReaderState();
    std::memset(chaine, 0, sizeof chaine);
    const std::unique_ptr<std::FILE, FileClose> file(std::fopen(kSceneName, "rb"));
    if (file == nullptr) {
        __builtin_trap();
    }
    std::optional<SceneSource> source;
    if (registered) {
        source.emplace(file.get());
    }
    std::vector<ReadState> states;
    bool afterWord = false;
    for (int n = 0; n < kMaxReads; ++n) {
        int errorLine = 0;
        std::string error;
        try {
            if (afterWord) {
                Lire_Vecteur(file.get());
            } else {
                type_motcle = n % 3 == 0 ? kIntegerMode : kDecimalMode;
                Lire_MotCle(file.get());
            }
        } catch (const SceneError& thrown) {
            errorLine = thrown.line;
            error = thrown.message;
        }
        states.push_back({mot_cle, std::string(chaine, sizeof chaine) + error,
                          std::bit_cast<std::uint64_t>(val_DBL), val_INT,
                          std::bit_cast<std::uint64_t>(vect_tmp.x),
                          std::bit_cast<std::uint64_t>(vect_tmp.y),
                          std::bit_cast<std::uint64_t>(vect_tmp.z), comptligne + errorLine});
        if (mot_cle == kEndOfFile) {
            break;
        }
        afterWord = mot_cle != kNumber && (mot_cle < kOpenBrace || mot_cle > kQuote);
    }
    return states;
}

void compareBufferAndStream() {
    if (readThrough(true) != readThrough(false)) {
        std::fprintf(stderr, "scene_reader_fuzz: the reader's buffer and stdio read the input "
                             "differently\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return silenceStandardOutput();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeInputFile(kSceneName, data, size);

    resetAll();
    try {
        if (parseFile(kSceneName) == 0) {
            traceTinyPicture();
        }
    } catch (const SceneError&) {
    } catch (const SceneFileError&) {
    }
    resetAll();
    compareBufferAndStream();
    resetAll();
    return 0;
}
