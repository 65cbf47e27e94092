#pragma once

#include <optional>
#include <string>

// The command line of quellix-import.

enum class UpAxis { Y, Z };

struct ImportOptions {
    std::string model;           // the model file
    std::string outputName;      // -o: the mesh file is outputName + ".qlx"
    bool scene = false;          // --scene: also write a scene ready to render
    bool flat = false;           // --flat: triangle blocks instead of patches
    std::optional<UpAxis> up;    // --up; unset: chosen by the model's format
    std::optional<double> scale; // --scale
    std::optional<double> fit;   // --fit: the largest side of the result
};

enum class ParseOutcome { Run, Help, Error };

// Reads argv into `options`. On Error, `message` says what is wrong.
ParseOutcome parseImportOptions(int argc, char** argv, ImportOptions& options,
                                std::string& message);

// The usage text, for --help and after a command-line error.
const char* importUsage();

// The axis that points up in files of this format when --up is not given: y for the
// formats whose convention is y-up, z for the others.
UpAxis defaultUpAxis(const std::string& modelPath);

// A scene string holds one word: a letter, then letters, digits, "_", ".", "\" and ":".
bool isSceneWord(const std::string& text);

// The model's file name without folder and extension, made into a scene word.
std::string defaultOutputName(const std::string& modelPath);

// The longest name a scene file can include: the reader keeps at most 255 characters per
// token, and the include names NAME_scene.qlx's partner NAME.qlx.
inline constexpr std::size_t kMaxSceneName = 240;
