#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "scene/block_table.h"
#include "scene/blocks.h"
#include "scene/include_path.h"
#include "scene/keywords.h"
#include "scene/parser.h"
#include "scene/patch_runs.h"
#include "scene/reader.h"
#include "scene/scene_error.h"

namespace {

// Camera and settings blocks read so far (only the test against 0 is used); the surface
// and light blocks are known from their scene counters.
short cameraBlocks = 0;
short settingsBlocks = 0;

// A file that includes itself would otherwise recurse until no file can be opened.
constexpr int kMaxIncludeDepth = 64;
int includeDepth = 0; // 0 while the main file is read

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using ScenePointer = std::unique_ptr<FILE, FileCloser>;

// Parse-time data is released however the parse ends, so that an aborted parse leaves
// nothing behind for the next one in the same process.
struct ParseDataGuard {
    CurrentSurfaceScope currentSurface;
    ParseDataGuard() = default;
    ~ParseDataGuard() {
        freeColorList(&myColorList);
        includeDepth = 0;
    }
    ParseDataGuard(const ParseDataGuard&) = delete;
    ParseDataGuard& operator=(const ParseDataGuard&) = delete;
};

struct IncludeLevel {
    IncludeLevel() { includeDepth++; }
    ~IncludeLevel() { includeDepth--; }
    IncludeLevel(const IncludeLevel&) = delete;
    IncludeLevel& operator=(const IncludeLevel&) = delete;
};

void includeFile(FILE* file, const char* includingFile) {
    Lire_Chaine(file);
    if (includeDepth >= kMaxIncludeDepth) {
        yyerror(" include nesting too deep");
    }
    // The included file reuses the reader's buffers, strTemp among them.
    const std::string path = includePath(strTemp, includingFile);
    IncludeLevel level;
    parseScene(path.c_str());
}

// A folder opens for reading like an empty file; it is no scene either.
bool isFolder(FILE* file) {
    struct stat info;
    return fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
}

// Any other block keyword: its row of the table parses the block and counts it.
void readCountedBlock(FILE* file) {
    const CountedBlock* block = findCountedBlock(mot_cle);
    if (block == nullptr) {
        printf("\n Scene parser returned error: %d '%s'\n", mot_cle, chaine);
        yyerror(" Unkown term");
    }
    block->parse(file);
    ++*block->counter;
}

void printStatistics() {
    printf("\n\n");
    for (const CountedBlock& block : kCountedBlocks) {
        printf(" Number of %s:\t\t%d\n", block.name, *block.counter);
    }
}

} // namespace

int parseFile(const char* path) {
    resetBlockCounters();
    cameraBlocks = settingsBlocks = 0;

    ParseDataGuard parseData;
    includeDepth = 0;
    if (parseScene(path) != 0) {
        return -1;
    }
    const struct {
        int count;
        const char* missing;
    } required[] = {{cameraBlocks, " Missing camera!"},
                    {settingsBlocks, " Missing settings!"},
                    {iNumSurface, " Missing surface!"}};
    for (const auto& block : required) {
        if (block.count == 0) {
            printf("%s", block.missing);
            return -1;
        }
    }
    if (iNumLight == 0) {
        printf(" Warning: scene doesn't contain any light.");
    }
    printStatistics();
    return 0;
}

int parseScene(const char* path) {
    ScenePointer scene(fopen(path, "r"));
    if (!scene || isFolder(scene.get())) {
        throw SceneFileError(path);
    }
    printf("\n Parsing %s", path);
    FILE* file = scene.get();
    SceneSource source(file);

    while (Lire_MotCle(file) != kEndOfFile) {
        switch (mot_cle) {
        case kwInclude:
            includeFile(file, path);
            break;
        case kwDeclare:
            yy_declare(file);
            break;
        case kwCamera:
            yy_camera(file);
            cameraBlocks++;
            break;
        case kwSettings:
            yy_settings(file);
            settingsBlocks++;
            break;
        default:
            if (!readPatchRun(source)) {
                readCountedBlock(file);
            }
        }
    }
    return 0;
}

void yy_declare(FILE* file) {
    Lire_Chaine(file);
    if (std::strlen(strTemp) > static_cast<size_t>(kMaxColorNameLength)) {
        yyerror(" color name too long");
    }
    char name[kMaxColorNameLength + 1];
    std::strcpy(name, strTemp);

    if (Lire_MotCle(file) != kwColor) {
        yyerror(" Unkown element in declaration");
    }
    auto element = std::make_unique<NamedColor>();
    Lire_Decimal(file);
    element->color.red = val_DBL;
    Lire_Decimal(file);
    element->color.green = val_DBL;
    Lire_Decimal(file);
    element->color.blue = val_DBL;
    std::strcpy(element->name, name);
    addColorToList(&myColorList, element.release());
}
