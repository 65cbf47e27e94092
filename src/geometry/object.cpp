/*
 * Makes, shares and releases the records of scene primitives. Each record is carved from a
 * RecordArena block: the calling thread's own arena when useRecordArena set one, the scene's
 * `records` otherwise. allocateObject sizes a record with recordSize, zeroes it and fills in
 * either the operations or a bounding node's child list, and the constructors then chain it into
 * myObjectList through addPrimitive. setSurfaceAttrib sends each surface through internSurface so
 * that equal surfaces share one copy. releaseObject walks a bounding node's subtree and gives each
 * record back to the arena of the releasing thread, whose blocks go once its live count reaches
 * zero.
 */
#include "geometry/object.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/scene_state.h"

Object* myObjectList = nullptr;

namespace {

// What a record points at before its surface is set: every value 0.
constexpr SurfaceAttrib kNoSurface = {};

// Every distinct surface once, by its bytes; a scene mostly repeats the last one.
struct SurfaceStore {
    // Keyed by the raw bytes of a surface; each copy sits behind its own unique_ptr, so the
    // pointers handed out stay valid when the map rehashes.
    std::unordered_map<std::string, std::unique_ptr<SurfaceAttrib>> byBytes;
    // The copy returned last, compared first with memcmp before any hashing.
    const SurfaceAttrib* last = nullptr;
};
SurfaceStore surfaces;

std::string bytesOf(const SurfaceAttrib& surface) {
    return std::string(reinterpret_cast<const char*>(&surface), sizeof surface);
}

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr std::size_t kAlignment = alignof(Object);

RecordArena records;
// The calling thread's own arena, if it has one.
thread_local RecordArena* arenaOfThisThread = nullptr;

RecordArena& arenaHere() {
    // Without a thread-local arena, every thread shares `records`.
    return arenaOfThisThread != nullptr ? *arenaOfThisThread : records;
}

} // namespace

void* RecordArena::allocate(std::size_t size) {
    // Rounds up to a multiple of kAlignment (with 8: 13 becomes 16), so the next record starts
    // aligned too.
    size = (size + kAlignment - 1) / kAlignment * kAlignment;
    // What is left at the end of the previous block is abandoned; records never span two blocks.
    if (blocks_.empty() || used_ + size > kBlockSize) {
        std::unique_ptr<std::byte[]> block(new (std::nothrow) std::byte[kBlockSize]);
        if (block == nullptr) {
            return nullptr;
        }
        blocks_.push_back(std::move(block));
        used_ = 0;
    }
    void* memory = blocks_.back().get() + used_;
    used_ += size;
    // Counts records, not bytes; release relies on it.
    ++live_;
    return memory;
}

void RecordArena::release() {
    // release cannot tell which record goes, so no memory comes back until every record of this
    // arena, adopted ones included, is released.
    if (--live_ == 0) {
        blocks_.clear();
    }
}

void RecordArena::adopt(RecordArena& other) {
    if (blocks_.empty()) {
        // With no blocks of our own, the other arena's last block becomes ours, together with its
        // fill level.
        blocks_ = std::move(other.blocks_);
        used_ = other.used_;
    } else {
        // Our last block stays last: it is the one records are still taken from.
        blocks_.insert(blocks_.end() - 1, std::make_move_iterator(other.blocks_.begin()),
                       std::make_move_iterator(other.blocks_.end()));
    }
    // Adopted records are counted here, so their later release through this arena balances.
    live_ += other.live_;
    other.blocks_.clear();
    other.used_ = 0;
    other.live_ = 0;
}

void useRecordArena(RecordArena* arena) {
    arenaOfThisThread = arena;
}

void adoptRecords(RecordArena& arena) {
    arenaHere().adopt(arena);
}

namespace {

// Where a bounding node's child list starts in its record.
constexpr std::size_t kChildListAt = (offsetof(Object, intersectOp) + alignof(ChildList) - 1) /
                                     alignof(ChildList) * alignof(ChildList);
// The list's offset is only rounded to its own alignment; this keeps it aligned in a record that
// starts on a kAlignment boundary.
static_assert(alignof(ChildList) <= kAlignment);

} // namespace

std::size_t recordSize(int kind) {
    constexpr std::size_t shape = offsetof(Object, shape);
    // By kind code; a bounding node holds its child list where the primitives' slots begin.
    constexpr std::size_t kSizes[] = {
        sizeof(Object),                   // no kind
        sizeof(Object),                   // kLight
        kChildListAt + sizeof(ChildList), // kBoundingNode
        shape + sizeof(SphereData),       // kSphere
        shape + sizeof(PlaneData),        // kPlane
        shape + sizeof(RingData),         // kRing
        shape + sizeof(PolygonData),      // kTriangle
        shape + sizeof(PolygonData),      // kPolygon
        shape + sizeof(ConeData),         // kCone
        shape + sizeof(PatchData),        // kPatch
    };
    // The table must have an entry for every kind code up to kPatch.
    static_assert(std::size(kSizes) == kPatch + 1);
    return kind >= 0 && kind <= kPatch ? kSizes[kind] : sizeof(Object);
}

Object* allocateObject(int kind, const ObjectOps& ops) {
    const std::size_t size = recordSize(kind);
    void* memory = arenaHere().allocate(size);
    if (memory == nullptr) {
        return nullptr;
    }
    // Zeroing leaves `next` NULL and the extents 0 until the constructor fills them.
    std::memset(memory, 0, size);
    Object* record = static_cast<Object*>(memory);
    record->kind = kind;
    // A node's list sits in its own record: making a node takes one allocation, and a walk
    // of the tree finds a node's first child next to its box.
    if (kind == kBoundingNode) {
        // Placement new in the record's own bytes: count 0, first and flat NULL.
        record->children = ::new (static_cast<std::byte*>(memory) + kChildListAt) ChildList{};
    } else {
        record->printOp = ops.print;
        record->normalOp = ops.normal;
        record->intersectOp = ops.intersect;
        // The constructor's later setSurfaceAttrib replaces it; until then surfaceAttrib is still
        // not NULL.
        record->surfaceAttrib = &kNoSurface;
    }
    return record;
}

const SurfaceAttrib* internSurface(const SurfaceAttrib& surface) {
    // Byte comparison is only sound with no padding. Equality is bitwise: 0.0 and -0.0 give two
    // copies.
    static_assert(sizeof(SurfaceAttrib) == 13 * sizeof(double), "no padding to compare");
    if (surfaces.last != nullptr && std::memcmp(surfaces.last, &surface, sizeof surface) == 0) {
        return surfaces.last;
    }
    // operator[] inserts an empty slot for a surface seen the first time; it is filled just below.
    std::unique_ptr<SurfaceAttrib>& shared = surfaces.byBytes[bytesOf(surface)];
    if (shared == nullptr) {
        shared = std::make_unique<SurfaceAttrib>(surface);
    }
    surfaces.last = shared.get();
    return surfaces.last;
}

void releaseSurfaces() {
    // Records whose surfaceAttrib points at kNoSurface are unaffected; every other surface pointer
    // dangles afterwards.
    surfaces.byBytes.clear();
    surfaces.last = nullptr;
}

Object* addPrimitive(Object* record) {
    addToList(&myObjectList, record);
    ++nPrims;
    return record;
}

void releaseObject(Object* record) {
    if (record->kind == kBoundingNode) {
        Object* child = record->children->first;
        while (child != nullptr) {
            // Read before the child goes: its release may drop the arena's count to zero and free
            // the block holding it.
            Object* following = child->next;
            releaseObject(child);
            child = following;
        }
    } else if (record->kind == kPolygon || record->kind == kTriangle) {
        delete[] record->shape.polygon.vertices;
    }
    // Releasing on a thread other than the one that made the record is balanced only once the
    // arenas have been merged through adoptRecords.
    arenaHere().release();
}

int freeList(Object** list) {
    int count = 0;
    while (*list != nullptr) {
        Object* first = *list;
        *list = first->next;
        releaseObject(first);
        ++count;
    }
    return count;
}

Object* setSurfaceAttrib(Object* object, double red, double green, double blue, double ambient,
                         double diffuse, double brilliance, double specular, double roughness,
                         double reflection, double refraction, double refraction_index,
                         int reflection_type, int reflection_samples, double reflection_radius) {
    // Zeroed first, so the interned bytes depend only on the values set here.
    SurfaceAttrib s = {};
    s.color = {red, green, blue};
    s.ambient = ambient;
    s.diffuse = diffuse;
    s.brilliance = brilliance;
    s.specular = specular;
    s.roughness = roughness;
    s.reflection = reflection;
    s.refraction = refraction;
    s.refraction_index = refraction_index;
    s.reflection_type = reflection_type;
    s.reflection_samples = reflection_samples;
    s.reflection_radius = reflection_radius;
    object->surfaceAttrib = internSurface(s);
    return object;
}

void printList(const Object* list) {
    for (const Object* o = list; o != nullptr; o = o->next) {
        if (o->printOp != nullptr) {
            o->printOp(o);
        }
    }
}

void printSurfaceAttrib(const SurfaceAttrib& a) {
    std::printf("Color: %g %g %g\n", a.color.red, a.color.green, a.color.blue);
    std::printf("ambient %g diffuse %g brilliance %g specular %g roughness %g\n", a.ambient,
                a.diffuse, a.brilliance, a.specular, a.roughness);
    std::printf("reflection %g (type %d, samples %d, radius %g) refraction %g index %g\n",
                a.reflection, a.reflection_type, a.reflection_samples, a.reflection_radius,
                a.refraction, a.refraction_index);
}
