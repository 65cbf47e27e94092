#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "geometry/object.h"

// A flat copy of a finished bounding hierarchy, made for the traversal: every node's
// children in list order with their boxes side by side in packets, so that one pass over
// a packet tests several boxes and the walk never chases the records' list links. The
// records stay the reference; the copy only mirrors them.

inline constexpr int kPacketWidth = 4;

// What the queue holds for one child: the address of the first packet of a node's
// children, or the address of a primitive record with the low bit set.
using FlatRef = std::uintptr_t;

struct alignas(64) ChildPacket {
    struct Bounds {
        double lower[kPacketWidth]; // one child's box per lane
        double upper[kPacketWidth];
    } slab[3]; // per Slab direction
    FlatRef ref[kPacketWidth];
    int lanes; // children in this packet, from lane 0
    int more;  // 1 when the node's next packet follows
};

struct FlatTree {
    const Object* root;
    std::unique_ptr<ChildPacket[]> packets; // the root's first
    std::size_t packetCount;
    // Most node references a depth-first walk can hold at once: the root's, and below each
    // node it opens, its node children.
    std::size_t stackBound;
    bool extentsBounded; // every box within the screen's sizes (ray_box.h)
    // The shadow copy (shadow_tree.h), for trees within the screen's sizes: nodes of its
    // own over the same primitives.
    std::unique_ptr<ChildPacket[]> shadowPackets;
    std::size_t shadowStackBound;
    std::uint64_t serial; // new for every copy made: blocker hints name their copy by it
};

inline FlatRef nodeRef(const ChildPacket* first) {
    return reinterpret_cast<FlatRef>(first);
}
inline FlatRef primitiveRef(const Object* object) {
    return reinterpret_cast<FlatRef>(object) | 1;
}
inline bool isPrimitiveRef(FlatRef ref) {
    return (ref & 1) != 0;
}
inline const Object* primitiveOf(FlatRef ref) {
    return reinterpret_cast<const Object*>(ref & ~FlatRef{1});
}
inline const ChildPacket* packetsOf(FlatRef ref) {
    return reinterpret_cast<const ChildPacket*>(ref);
}

// Makes the flat copy of the hierarchy under `root` (a bounding node) and hangs it on the
// root's child list, replacing any copy made before. Without the memory for it nothing
// is hung and the traversal walks the records. Up to `threads` threads fill the copy; it
// is the same for every count.
void flattenHierarchy(Object* root, int threads = 1);
