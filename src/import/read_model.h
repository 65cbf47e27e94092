#pragma once

#include <string>

namespace Assimp {
class Importer;
}
struct aiScene;

// Reads the model at `path` through `importer` with the steps quellix-import needs: faces
// cut into triangles, points and lines apart, the library's own check of what it built,
// and smooth normals for meshes without any unless `flat`. Null, with the reason in
// `message`, when the file cannot be read or holds no mesh. The scene belongs to
// `importer`.
const aiScene* readModel(Assimp::Importer& importer, const std::string& path, bool flat,
                         std::string& message);
