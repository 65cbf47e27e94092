/*
 * Turns the command line into ImportOptions and supplies the name and axis defaults the importer
 * falls back on. parseImportOptions walks argv once: it takes the single word that is not an
 * option as the model, and it consumes the word after -o, --up, --scale or --fit as that option's
 * value. After the loop it checks how the options combine, and fills outputName from
 * defaultOutputName when -o was not given. The helpers work on the file name after the last '/'.
 * Parsing stops at the first problem and leaves a one-line reason in message.
 */
#include "import/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// Extensions whose files are y-up by convention (or which the library delivers y-up).
constexpr std::array<std::string_view, 6> kYUpFormats = {"obj", "gltf", "glb", "fbx", "dae", "x3d"};

// Lowers only ASCII A to Z, without the locale, so "OBJ" becomes "obj" and every other byte passes
// through as it is.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) {
        return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : static_cast<char>(ch);
    });
    return text;
}

// Only '/' separates: "dir/model.obj" gives "model.obj", "out/" gives an empty name, and a
// backslash stays part of the name.
std::string fileNameOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isLetter(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// The characters a scene word may hold after its first letter; defaultOutputName still replaces
// '\\' and ':'.
bool isWordChar(char ch) {
    return isLetter(ch) || (ch >= '0' && ch <= '9') || ch == '_' || ch == '.' || ch == '\\' ||
           ch == ':';
}

// A positive finite number written in full: "2", "0.5", "1e3".
bool readPositive(const char* text, double& value) {
    // from_chars must consume the whole string, so "2x" fails. "", "-1" and "0" also fail, and
    // "inf" and "nan" are parsed but then refused by isfinite. A leading space or '+' fails too,
    // since from_chars takes neither.
    const char* end = text + std::strlen(text);
    auto [rest, error] = std::from_chars(text, end, value);
    return error == std::errc() && rest == end && std::isfinite(value) && value > 0;
}

} // namespace

const char* importUsage() {
    return "usage: quellix-import MODEL [-o NAME] [--scene] [--flat] [--up y|z] [--scale S]\n"
           "                     [--fit SIZE]\n"
           "\n"
           "Turns a model file (OBJ, PLY, STL, glTF/GLB, OFF, 3DS, FBX, Collada and the\n"
           "other formats of the Open Asset Import Library) into a quellix scene file.\n"
           "\n"
           "  -o, --output NAME  write NAME.qlx (default: the model's name)\n"
           "  --scene            also write NAME_scene.qlx: camera, lights, floor and\n"
           "                     settings around the model, ready for quellix -i\n"
           "  --flat             flat triangles instead of smoothly shaded patches\n"
           "  --up y|z           the model's up axis; y is turned to z (default: y for\n"
           "                     OBJ, glTF, FBX, Collada and X3D, z for the others)\n"
           "  --scale S          multiply every coordinate by S\n"
           "  --fit SIZE         scale the model so that its largest side is SIZE\n"
           "  -h, --help         this text\n";
}

ParseOutcome parseImportOptions(int argc, char** argv, ImportOptions& options,
                                std::string& message) {
    // Steps k past the value so the loop does not read it again as a word. When argv ends first,
    // the option itself is named, e.g. "--fit needs a value".
    auto valueOf = [&](int& k) -> const char* {
        if (k + 1 >= argc) {
            message = std::string(argv[k]) + " needs a value";
            return nullptr;
        }
        return argv[++k];
    };
    bool modelGiven = false;
    bool optionsEnded = false;
    for (int k = 1; k < argc; ++k) {
        const std::string_view word = argv[k];
        // A word is the model when it does not start with '-', is empty, is the lone "-", or comes
        // after "--"; so "-- -x.obj" names a model "-x.obj". A second such word is an error; it
        // does not replace the first.
        if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
            if (modelGiven) {
                message = "only one model file can be converted at a time";
                return ParseOutcome::Error;
            }
            options.model = argv[k];
            modelGiven = true;
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "-h" || word == "--help") {
            // Returns at once, so words after -h are not read, though an error in a word before it
            // is still reported.
            return ParseOutcome::Help;
        } else if (word == "--scene") {
            options.scene = true;
        } else if (word == "--flat") {
            options.flat = true;
        } else if (word == "-o" || word == "--output") {
            const char* value = valueOf(k);
            if (value == nullptr) {
                return ParseOutcome::Error;
            }
            options.outputName = value;
            // A trailing ".qlx" is dropped because the writer adds it back: "out.qlx" becomes
            // "out", while ".qlx" alone is kept as the name.
            if (options.outputName.size() > 4 &&
                options.outputName.compare(options.outputName.size() - 4, 4, ".qlx") == 0) {
                options.outputName.resize(options.outputName.size() - 4);
            }
            // Rejects a name such as "" or "renders/" (also "renders/.qlx" once cut) that leaves
            // no file name before the added ".qlx".
            if (options.outputName.empty() || options.outputName.back() == '/') {
                message = "-o needs a file name, not '" + std::string(value) + "'";
                return ParseOutcome::Error;
            }
        } else if (word == "--up") {
            const char* value = valueOf(k);
            if (value == nullptr) {
                return ParseOutcome::Error;
            }
            // Case is ignored, so "Y" and "z" both work; the message quotes the value as it was
            // typed.
            const std::string axis = lowerCase(value);
            if (axis == "y") {
                options.up = UpAxis::Y;
            } else if (axis == "z") {
                options.up = UpAxis::Z;
            } else {
                message = "--up takes y or z, not '" + std::string(value) + "'";
                return ParseOutcome::Error;
            }
        } else if (word == "--scale" || word == "--fit") {
            const char* value = valueOf(k);
            if (value == nullptr) {
                return ParseOutcome::Error;
            }
            double number = 0;
            // One check serves both options, and the message names whichever was given, e.g.
            // "--fit takes a number greater than 0, not '-2'".
            if (!readPositive(value, number)) {
                message = std::string(word) + " takes a number greater than 0, not '" + value + "'";
                return ParseOutcome::Error;
            }
            (word == "--scale" ? options.scale : options.fit) = number;
        } else {
            message = "unknown option '" + std::string(word) + "'";
            return ParseOutcome::Error;
        }
    }
    if (!modelGiven) {
        message = "no model file given";
        return ParseOutcome::Error;
    }
    // Both are optionals, so this tests whether each was given, not its value. It runs after the
    // loop, so their order on the command line does not matter.
    if (options.scale && options.fit) {
        message = "--scale and --fit both set the size; give one of them";
        return ParseOutcome::Error;
    }
    // A name derived from the model always starts with a letter, holds only word characters and is
    // cut to kMaxSceneName, so only a name given with -o needs the check below.
    if (options.outputName.empty()) {
        options.outputName = defaultOutputName(options.model);
    } else if (options.scene) {
        // The scene includes the mesh file by this name, and a scene string is one word.
        const std::string base = fileNameOf(options.outputName);
        // Only the part after the last '/' is checked, so "renders/teapot" passes while "my model"
        // and "3d" fail.
        if (!isSceneWord(base) || base.size() > kMaxSceneName) {
            message = "with --scene the name must be a word a scene can include (a letter, "
                      "then letters, digits, '_' and '.', at most " +
                      std::to_string(kMaxSceneName) + " characters), not '" + base + "'";
            return ParseOutcome::Error;
        }
    }
    return ParseOutcome::Run;
}

// Only the text after the file name's last dot counts, lowercased: "Scene.GLB" gives Y, while
// "mesh.ply", "model.obj.gz" and a name without a dot give Z.
UpAxis defaultUpAxis(const std::string& modelPath) {
    const std::string name = fileNameOf(modelPath);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return UpAxis::Z;
    }
    const std::string extension = lowerCase(name.substr(dot + 1));
    return std::find(kYUpFormats.begin(), kYUpFormats.end(), extension) != kYUpFormats.end()
               ? UpAxis::Y
               : UpAxis::Z;
}

bool isSceneWord(const std::string& text) {
    // "_x" and "1x" fail on their first character; after it, digits, '_', '.', '\\' and ':' are
    // allowed.
    return !text.empty() && isLetter(text[0]) && std::all_of(text.begin(), text.end(), isWordChar);
}

std::string defaultOutputName(const std::string& modelPath) {
    std::string name = fileNameOf(modelPath);
    const std::size_t dot = name.rfind('.');
    // dot > 0 keeps ".hidden" whole instead of emptying it; the prefix below then makes it
    // "model_.hidden".
    if (dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    // Only the characters every file system and shell takes without quoting.
    for (char& ch : name) {
        // Every other byte, spaces and non-ASCII bytes included, becomes '_': "my part(2).stl"
        // gives "my_part_2_".
        if (!isWordChar(ch) || ch == '\\' || ch == ':') {
            ch = '_';
        }
    }
    // "3dbenchy.stl" gives "model_3dbenchy", and an empty name gives "model_".
    if (name.empty() || !isLetter(name[0])) {
        name = "model_" + name;
    }
    // The cut comes last, so the prefix counts toward the limit; cutting removes only word
    // characters, so the result stays a scene word.
    if (name.size() > kMaxSceneName) {
        name.resize(kMaxSceneName);
    }
    return name;
}
