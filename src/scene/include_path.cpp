/*
 * Finds an included scene file by trying its name as given and then beside the including file,
 * where a candidate counts only if stat finds a non-directory that access reports readable.
 */
#include "scene/include_path.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool readableFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
           access(path.c_str(), R_OK) == 0;
}

} // namespace

std::string includePath(const std::string& name, const std::string& includingFile) {
    // An empty name or an absolute name is returned as it stands, with no search beside the
    // including file.
    if (readableFile(name) || name.empty() || name.front() == '/') {
        return name;
    }
    const std::size_t slash = includingFile.rfind('/');
    if (slash == std::string::npos) {
        return name; // the including file is in the working directory: already tried
    }
    // For example, "a.inc" included from "scenes/main.scn" is tried as "scenes/a.inc".
    const std::string beside = includingFile.substr(0, slash + 1) + name;
    return readableFile(beside) ? beside : name;
}
