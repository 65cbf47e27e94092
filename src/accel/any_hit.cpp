// The any-hit query of shadow rays: whether anything blocks a ray before a distance. Every
// blocker gives the same answer, so the walk needs no order: it goes depth first, screens
// boxes without dividing where it can, and stops at the first blocker it finds.
//
// Its answer is the nearest-hit query's: before that walk takes a hit it drops no box (each
// queued box starts before maxDist), so it reports a hit exactly when some primitive whose
// boxes the ray crosses is hit before maxDist, whatever the order.

#include <cstddef>
#include <memory>
#include <new>

#include "accel/flat_tree.h"
#include "accel/ray_box.h"
#include "accel/traversal.h"
#include "accel/traversal_queue.h"
#include "driver/scene_state.h"

namespace {

// Each render thread's stack of node references, grown to the bound of the tree it walks;
// it never overflows, so shadow rays never stop a render on a full queue.
struct ThreadStack {
    std::unique_ptr<FlatRef[]> entries;
    std::size_t size = 0;
};

FlatRef* stackOfThisThread(std::size_t bound) {
    thread_local ThreadStack mine;
    if (mine.size < bound) {
        mine.entries.reset();
        mine.size = 0;
        mine.entries.reset(new (std::nothrow) FlatRef[bound]);
        if (mine.entries == nullptr) {
            stopOutOfMemory();
        }
        mine.size = bound;
    }
    return mine.entries.get();
}

// The accepted lanes of a packet: screened where the ray allows it, the exact test for the
// lanes the screen leaves open.
template <class Packets>
[[gnu::always_inline]] inline unsigned acceptedLanes(const ChildPacket& packet,
                                                     const typename Packets::Prepared& prepared,
                                                     bool screened) {
    const unsigned lanes = (1u << packet.lanes) - 1;
    double keys[kPacketWidth];
    if (!screened) {
        return ~static_cast<unsigned>(Packets::refused(packet, prepared, keys)) & lanes;
    }
    int sure;
    const unsigned refused = static_cast<unsigned>(Packets::screen(packet, prepared, sure));
    const unsigned accepted = static_cast<unsigned>(sure) & lanes;
    const unsigned open = lanes & ~(refused | accepted);
    if (open == 0) {
        return accepted;
    }
    return accepted | (~static_cast<unsigned>(Packets::refused(packet, prepared, keys)) & open);
}

template <class Packets>
[[gnu::always_inline]] inline const Object* blockedFlat(const FlatTree& tree, const Ray& ray,
                                                        double maxDist, FlatRef excluded) {
    const RayAxes r = rayAxesOf(ray);
    const bool screened = r.screenable && tree.extentsBounded;
    // Where a box that accepts the ray has every box around it accept it too (see
    // hintBlocks), a ray the root's box refuses is refused by every box below it: the walk
    // finds that out without the root's test, which shadow rays, starting inside the scene,
    // nearly always pass.
    double rootKey;
    if (!screened && !boxAccepts(tree.root, maxDist, r.origin, r.direction, rootKey)) {
        return nullptr;
    }
    const typename Packets::Prepared prepared = Packets::prepare(r, maxDist);
    // The shadow copy opens fewer boxes; it answers alike only where boxes keep their order.
    const bool shadow = screened && tree.shadowPackets != nullptr;
    FlatRef* stack = stackOfThisThread(shadow ? tree.shadowStackBound : tree.stackBound);
    std::size_t count = 0;
    stack[count++] = nodeRef(shadow ? tree.shadowPackets.get() : tree.packets.get());
    while (count != 0) {
        for (const ChildPacket* packet = packetsOf(stack[--count]);; ++packet) {
            unsigned accepted = acceptedLanes<Packets>(*packet, prepared, screened);
            while (accepted != 0) {
                const int k = __builtin_ctz(accepted);
                accepted &= accepted - 1;
                const FlatRef ref = packet->ref[k];
                if (ref == excluded) {
                    continue;
                }
                if (!isPrimitiveRef(ref)) {
                    stack[count++] = ref;
                    continue;
                }
                const Object* object = primitiveOf(ref);
                Hit local;
                if (object->intersectOp(object, ray, local) != 0 && local.t < maxDist) {
                    return object;
                }
            }
            if (packet->more == 0) {
                break;
            }
        }
    }
    return nullptr;
}

using FlatBlocked = const Object* (*)(const FlatTree&, const Ray&, double, FlatRef);

const Object* blockedFlatBaseline(const FlatTree& tree, const Ray& ray, double maxDist,
                                  FlatRef excluded) {
    return blockedFlat<PacketsBaseline>(tree, ray, maxDist, excluded);
}

#if QUELLIX_X86_PACKETS
const Object* blockedFlatPlain(const FlatTree& tree, const Ray& ray, double maxDist,
                               FlatRef excluded) {
    return blockedFlat<PacketsPlain>(tree, ray, maxDist, excluded);
}

[[gnu::target("avx")]] const Object* blockedFlatAvx(const FlatTree& tree, const Ray& ray,
                                                    double maxDist, FlatRef excluded) {
    return blockedFlat<PacketsAvx>(tree, ray, maxDist, excluded);
}

const FlatBlocked widestBlocked = [] {
    __builtin_cpu_init(); // static initialisers may run before the library's own
    return __builtin_cpu_supports("avx") ? blockedFlatAvx : blockedFlatBaseline;
}();
#else
const FlatBlocked blockedFlatPlain = blockedFlatBaseline;
const FlatBlocked widestBlocked = blockedFlatBaseline;
#endif
FlatBlocked flatBlocked = widestBlocked;

// Over the records: the nearest-hit walk's queue and order, ended at the first blocker. It
// makes the same insertions as that walk up to there, so a queue too small stops it later
// than that walk or not at all.
int blockedRecords(const Object* root, const Ray& ray, double maxDist, const Object* exclude) {
    const double origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    QueueEntry* queue = queueOfThisThread<QueueEntry>();
    const int size = iPQSize;
    int count = 0;

    double rootKey;
    if (boxAccepts(root, maxDist, origin, direction, rootKey)) {
        heapInsert(rootKey, root, queue, count, size);
    }
    while (count != 0) {
        double key;
        const Object* object;
        heapDelete(key, object, queue, count);
        if (object->kind == kBoundingNode) {
            queueChildren(object, exclude, maxDist, origin, direction, queue, count, size);
        } else {
            Hit local;
            if (object->intersectOp(object, ray, local) != 0 && local.t < maxDist) {
                return 1;
            }
        }
    }
    return 0;
}

// The hint's blocker, when it still blocks this ray. The walk would reach it: its box
// accepts the ray, and so does every box around it, since a node's box spans its
// children's and rounding keeps the quotients in order. Only for rays and trees within the
// screen's sizes, where no infinity or NaN can upset that order.
bool hintBlocks(const FlatTree& tree, const BlockerHint& hint, const Ray& ray, double maxDist,
                const Object* exclude) {
    const Object* object = hint.blocker;
    if (hint.tree != tree.serial || object == nullptr || object == exclude ||
        !tree.extentsBounded) {
        return false;
    }
    // The primitive's own test first: most rays it does not block, and its box test, with
    // its divisions, is then not needed.
    Hit local;
    if (object->intersectOp(object, ray, local) == 0 || !(local.t < maxDist)) {
        return false;
    }
    const RayAxes r = rayAxesOf(ray);
    double key;
    return r.screenable && boxAccepts(object, maxDist, r.origin, r.direction, key);
}

} // namespace

void usePacketTestForAnyHit(PacketTest test) {
    flatBlocked = packetVariant(test, widestBlocked, blockedFlatBaseline, blockedFlatPlain);
}

int intersectAny(const Ray& ray, double maxDist, const Object* exclude, BlockerHint* hint) {
#if QUELLIX_COUNT_RAYS
    countRay();
#endif
    const Object* root = myObjectList;
    if (root == nullptr) {
        return 0;
    }
    if (root->kind != kBoundingNode) {
        // A lone primitive answers for itself: neither maxDist nor exclude applies.
        Hit local;
        return root->intersectOp(root, ray, local);
    }
    if (const FlatTree* flat = root->children->flat;
        flat != nullptr && flat->root == root &&
        (exclude == nullptr || exclude->kind != kBoundingNode)) {
        if (hint != nullptr && hintBlocks(*flat, *hint, ray, maxDist, exclude)) {
            return 1;
        }
        const Object* blocker =
            flatBlocked(*flat, ray, maxDist, exclude != nullptr ? primitiveRef(exclude) : 0);
        if (hint != nullptr && blocker != nullptr) {
            *hint = {flat->serial, blocker};
        }
        return blocker != nullptr ? 1 : 0;
    }
    return blockedRecords(root, ray, maxDist, exclude);
}
