#include "import/read_model.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/IOStream.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>

namespace {

// Some damaged files send a reader of the library round in circles, reading the same file
// from its start again and again for ever (a PLY with a broken header does). Every file the
// library opens goes through these two, which count the bytes it reads; beyond
// kRereads times the size of the files it opened, plus kSlack for the format detection's
// peeks at the header, the read stops with an exception, which the library turns into a
// failed import. A sound reader reads a file once or twice.
constexpr std::uint64_t kRereads = 16;
constexpr std::uint64_t kSlack = std::uint64_t{1} << 20;

struct ReadBudget {
    std::set<std::string> files; // each file's size is allowed once, however often reopened
    std::uint64_t allowed = kSlack;
    std::uint64_t used = 0;
    bool exceeded = false;
};

struct ReadingInCircles : std::runtime_error {
    ReadingInCircles() : std::runtime_error("the file is read over and over") {}
};

// The library's own file stream, counting what it hands out. The library's interfaces are
// classes to derive from; nothing else of ours is.
class CountedStream : public Assimp::IOStream {
  public:
    CountedStream(Assimp::IOStream* inner, ReadBudget& budget) : inner_(inner), budget_(budget) {}

    size_t Read(void* buffer, size_t size, size_t count) override {
        const size_t before = inner_->Tell();
        const size_t items = inner_->Read(buffer, size, count);
        const size_t after = inner_->Tell();
        // By how far the file advanced: a read of whole items may take a short file's
        // bytes and report no item. A read at the end counts as one byte.
        budget_.used += after > before ? after - before : 1;
        if (budget_.used > budget_.allowed) {
            budget_.exceeded = true;
            throw ReadingInCircles();
        }
        return items;
    }
    size_t Write(const void* buffer, size_t size, size_t count) override {
        return inner_->Write(buffer, size, count);
    }
    aiReturn Seek(size_t offset, aiOrigin origin) override { return inner_->Seek(offset, origin); }
    size_t Tell() const override { return inner_->Tell(); }
    size_t FileSize() const override { return inner_->FileSize(); }
    void Flush() override { inner_->Flush(); }

  private:
    std::unique_ptr<Assimp::IOStream> inner_;
    ReadBudget& budget_;
};

class CountedFiles : public Assimp::DefaultIOSystem {
  public:
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        Assimp::IOStream* inner = DefaultIOSystem::Open(file, mode);
        if (inner == nullptr) {
            return nullptr;
        }
        if (budget.files.insert(file).second) {
            budget.allowed += kRereads * inner->FileSize();
        }
        return new CountedStream(inner, budget);
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }

    ReadBudget budget;
};

} // namespace

const aiScene* readModel(Assimp::Importer& importer, const std::string& path, bool flat,
                         std::string& message) {
    unsigned flags =
        aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_ValidateDataStructure;
    if (!flat) {
        // Only meshes without normals get them.
        flags |= aiProcess_GenSmoothNormals;
    }
    auto* files = new CountedFiles;
    importer.SetIOHandler(files); // the importer owns it from here
    const aiScene* scene = importer.ReadFile(path, flags);
    if (files->budget.exceeded) {
        importer.FreeScene();
        message = path + ": cannot be read: the model library reads it over and over "
                         "(a damaged file?)";
        return nullptr;
    }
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
