// In-process fuzzer of quellix-import's handling of what the model library returns. The
// first byte of each input chooses the file's format (by its extension) and the options;
// the rest is the model file, written to the working directory (fuzz/run starts the fuzzer
// in an empty temporary one). The model is read and converted as quellix-import does it;
// when faces come out, the mesh file and the scene around it are written, and the scene is
// read back by quellix's own reader, built and traced at 4 x 3 pixels.
//
// Every input must end in a refusal by the library, a model without drawable faces, or a
// scene that quellix reads without an error: the importer promises never to write a face
// the reader refuses, so a scene error is a finding (reported, then abort). The sanitizers
// and the leak check catch the rest; the library itself is not instrumented, so a fault
// inside it shows only when it crashes or leaks.

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "accel/slabs.h"
#include "driver/scene_state.h"
#include "fuzz_support.h"
#include "import/mesh.h"
#include "import/options.h"
#include "import/read_model.h"
#include "import/safe_output.h"
#include "import/scene_writer.h"
#include "render/camera.h"
#include "sampling/scan.h"
#include "scene/parser.h"
#include "scene/scene_error.h"

namespace {

// The formats of the test models the seeds come from; gltf only self-contained (buffers in
// data URIs), since a model's neighbouring files are not there.
constexpr const char* kExtensions[] = {".obj", ".ply", ".stl", ".gltf", ".glb"};
constexpr int kFormatCount = static_cast<int>(std::size(kExtensions));

constexpr char kMeshName[] = "imported";

void dropRow(unsigned char*, int) {}

ImportOptions optionsOf(std::uint8_t selector, const std::string& model) {
    ImportOptions options;
    options.model = model;
    options.outputName = kMeshName;
    options.scene = true;
    const int choice = selector / kFormatCount;
    options.flat = (choice & 1) != 0;
    if ((choice & 2) != 0) {
        options.fit = 10;
    }
    if ((choice & 4) != 0) {
        options.up = UpAxis::Z;
    }
    return options;
}

[[noreturn]] void refusedByReader(const std::string& why) {
    std::fprintf(stderr, "\nimport_fuzz: quellix cannot read what quellix-import wrote: %s\n",
                 why.c_str());
    std::abort();
}

// Reads the written scene back; a scene error is the importer's fault.
void readBack(const std::string& scenePath) {
    resetSceneState();
    setMainDefaults();
    try {
        if (parseFile(scenePath.c_str()) != 0) {
            refusedByReader("an incomplete scene");
        }
    } catch (const SceneError& error) {
        refusedByReader("line " + std::to_string(error.line) + ":" + error.message);
    } catch (const SceneFileError& error) {
        refusedByReader("cannot open " + error.path);
    }
    myDisplay.width = 4;
    myDisplay.height = 3;
    // No walk can queue more records than the hierarchy has.
    iPQSize = static_cast<int>(std::max<long>(2 * nPrims + 2, iPQSize));
    buildBoundingSlabs();
    // Set for each picture: resetSceneState puts the default sink back.
    scanRowSink = dropRow;
    Ray primary = {};
    screenInit(primary);
    iBounds[0] = {0, myDisplay.height};
    scanNone(0);
    resetSceneState();
}

void convertAndWrite(const aiScene& scene, const ImportOptions& options) {
    const ModelOut model = convertModel(scene, options);
    if (model.facesWritten == 0) {
        return;
    }
    const std::string meshPath = options.outputName + ".qlx";
    const std::string scenePath = options.outputName + "_scene.qlx";
    std::string message;
    OutputFile meshFile;
    OutputFile sceneFile;
    if (!openOutput(meshFile, meshPath, message) || !openOutput(sceneFile, scenePath, message)) {
        std::fprintf(stderr, "import_fuzz: %s\n", message.c_str());
        __builtin_trap();
    }
    writeMeshFile(meshFile, model, options.flat, options.model);
    writeOutput(sceneFile, sceneText(model, meshPath, options.outputName));
    if (!commitOutput(meshFile, message) || !commitOutput(sceneFile, message)) {
        std::fprintf(stderr, "import_fuzz: %s\n", message.c_str());
        __builtin_trap();
    }
    readBack(scenePath);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return silenceStandardOutput();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string path = std::string("model") + kExtensions[data[0] % kFormatCount];
    writeInputFile(path.c_str(), data + 1, size - 1);

    const ImportOptions options = optionsOf(data[0], path);
    try {
        Assimp::Importer importer;
        std::string message;
        if (const aiScene* scene = readModel(importer, path, options.flat, message)) {
            convertAndWrite(*scene, options);
        }
    } catch (const std::exception&) {
        // quellix-import reports these (memory exhausted, above all) with a message
    }
    std::remove(path.c_str());
    return 0;
}
