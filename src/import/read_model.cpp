#include "import/read_model.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

const aiScene* readModel(Assimp::Importer& importer, const std::string& path, bool flat,
                         std::string& message) {
    unsigned flags =
        aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_ValidateDataStructure;
    if (!flat) {
        // Only meshes without normals get them.
        flags |= aiProcess_GenSmoothNormals;
    }
    const aiScene* scene = importer.ReadFile(path, flags);
    if (scene == nullptr) {
        message = path + ": cannot be read: " + importer.GetErrorString();
        return nullptr;
    }
    if ((scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0 || scene->mNumMeshes == 0) {
        message = path + ": holds no meshes";
        return nullptr;
    }
    return scene;
}
