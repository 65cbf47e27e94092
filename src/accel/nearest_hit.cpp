// The nearest-hit query: intersect and its two walks, one over the flat copy of the
// hierarchy (every render) and one over the records (hand-built trees, and a hierarchy
// whose flat copy could not be made). Both are nearest-first: boxes come off the queue in
// order of the distance at which the ray enters them, and the walk ends at the first box
// that starts beyond the nearest hit.

#include <atomic>

#include "accel/flat_tree.h"
#include "accel/ray_box.h"
#include "accel/traversal.h"
#include "accel/traversal_queue.h"
#include "driver/scene_state.h"

namespace {

// Strictly nearer only: of two equal distances the first taken stays.
[[gnu::always_inline]] inline void takeIfNearer(const Object* object, const Ray& ray,
                                                double& nearest, const Object*& taken, Hit& hit) {
    Hit local;
    if (object->intersectOp(object, ray, local) != 0 && local.t < nearest) {
        nearest = local.t;
        taken = object;
        hit = local;
    }
}

// The walk over the flat copy; the walk over the records below is the same loop. Inlined
// into one function per packet variant, so that each is compiled for the instructions it
// may use.
template <class Packets>
[[gnu::always_inline]] inline int walkFlat(const FlatTree& tree, const Ray& ray, double maxDist,
                                           Hit& hit, FlatRef excluded) {
    const RayAxes r = rayAxesOf(ray);
    const typename Packets::Prepared prepared = Packets::prepare(r, maxDist);
    // Where the screen decides every lane of a packet, only the accepted lanes' keys are
    // needed, and the entry sides give them: a third fewer divisions, none for a packet
    // refused whole.
    const bool screened = r.screenable && tree.extentsBounded;
    FlatEntry* queue = flatQueueStart();
    const int size = iPQSize;
    int count = 0;
    double nearest = maxDist;
    const Object* taken = nullptr;

    double rootKey;
    if (boxAccepts(tree.root, maxDist, r.origin, r.direction, rootKey)) {
        flatInsert(rootKey, nodeRef(tree.packets.get()), queue, count, size);
    }
    while (count != 0) {
        double key;
        FlatRef ref;
        flatDelete(key, ref, queue, count);
        if (key > nearest) {
            break;
        }
        if (!isPrimitiveRef(ref)) {
            for (const ChildPacket* packet = packetsOf(ref);; ++packet) {
                double keys[kPacketWidth];
                const unsigned lanes = (1u << packet->lanes) - 1;
                unsigned accepted;
                if (screened) {
                    int sure;
                    const unsigned refused =
                        static_cast<unsigned>(Packets::screen(*packet, prepared, sure));
                    accepted = static_cast<unsigned>(sure) & lanes;
                    if ((lanes & ~(refused | accepted)) != 0) {
                        accepted =
                            ~static_cast<unsigned>(Packets::refused(*packet, prepared, keys)) &
                            lanes;
                    } else if (accepted != 0) {
                        Packets::entries(*packet, prepared, keys);
                    }
                } else {
                    accepted =
                        ~static_cast<unsigned>(Packets::refused(*packet, prepared, keys)) & lanes;
                }
                while (accepted != 0) {
                    const int k = __builtin_ctz(accepted);
                    accepted &= accepted - 1;
                    if (packet->ref[k] != excluded) {
                        flatInsert(keys[k], packet->ref[k], queue, count, size);
                    }
                }
                if (packet->more == 0) {
                    break;
                }
            }
        } else {
            const Object* object = primitiveOf(ref);
            takeIfNearer(object, ray, nearest, taken, hit);
        }
    }
    return taken != nullptr ? 1 : 0;
}

using FlatWalk = int (*)(const FlatTree&, const Ray&, double, Hit&, FlatRef);

int walkFlatBaseline(const FlatTree& tree, const Ray& ray, double maxDist, Hit& hit,
                     FlatRef excluded) {
    return walkFlat<PacketsBaseline>(tree, ray, maxDist, hit, excluded);
}

#if QUELLIX_X86_PACKETS
// Compiled on x86 for the tests only (usePacketTest), so that the variant of other
// processors is checked everywhere.
int walkFlatPlain(const FlatTree& tree, const Ray& ray, double maxDist, Hit& hit,
                  FlatRef excluded) {
    return walkFlat<PacketsPlain>(tree, ray, maxDist, hit, excluded);
}

[[gnu::target("avx")]] int walkFlatAvx(const FlatTree& tree, const Ray& ray, double maxDist,
                                       Hit& hit, FlatRef excluded) {
    return walkFlat<PacketsAvx>(tree, ray, maxDist, hit, excluded);
}

// All give the same answers; the widest is the fastest where the processor has it.
const FlatWalk widestWalk = [] {
    __builtin_cpu_init(); // static initialisers may run before the library's own
    return __builtin_cpu_supports("avx") ? walkFlatAvx : walkFlatBaseline;
}();
#else
const FlatWalk walkFlatPlain = walkFlatBaseline;
const FlatWalk widestWalk = walkFlatBaseline;
#endif
FlatWalk flatWalk = widestWalk;

// The walk over the records: the box of each record is tested when its parent comes off
// the queue.
int walkRecords(const Object* root, const Ray& ray, double maxDist, Hit& hit,
                const Object* exclude) {
    const double origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    QueueEntry* queue = queueOfThisThread<QueueEntry>();
    const int size = iPQSize;
    int count = 0;
    double nearest = maxDist;
    const Object* taken = nullptr;

    double rootKey;
    if (boxAccepts(root, maxDist, origin, direction, rootKey)) {
        heapInsert(rootKey, root, queue, count, size);
    }
    while (count != 0) {
        double key;
        const Object* object;
        heapDelete(key, object, queue, count);
        // Every box left starts beyond the nearest hit.
        if (key > nearest) {
            break;
        }
        if (object->kind == kBoundingNode) {
            // Against maxDist, not nearest: a child starting beyond the nearest hit still
            // takes a position, and so counts against the -pqs size.
            queueChildren(object, exclude, maxDist, origin, direction, queue, count, size);
        } else {
            takeIfNearer(object, ray, nearest, taken, hit);
        }
    }
    return taken != nullptr ? 1 : 0;
}

#if QUELLIX_COUNT_RAYS
// Each thread counts its own rays and hands its count over when it ends.
std::atomic<long long> raysOfEndedThreads{0};
struct RayCount {
    long long count = 0;
    ~RayCount() { raysOfEndedThreads += count; }
};
thread_local RayCount raysOfThisThread;
#endif

} // namespace

void usePacketTest(PacketTest test) {
    usePacketTestForAnyHit(test);
    flatWalk = packetVariant(test, widestWalk, walkFlatBaseline, walkFlatPlain);
}

#if QUELLIX_COUNT_RAYS
long long raysTraced() {
    return raysOfEndedThreads + raysOfThisThread.count;
}

void countRay() {
    ++raysOfThisThread.count;
}
#endif

int intersect(const Ray& ray, double maxDist, Hit& hit, const Object* exclude) {
#if QUELLIX_COUNT_RAYS
    countRay();
#endif
    const Object* root = myObjectList;
    if (root == nullptr) {
        return 0;
    }
    if (root->kind != kBoundingNode) {
        // A lone primitive answers for itself: neither maxDist nor exclude applies. Through
        // a local record, so that a miss leaves `hit` untouched here too.
        Hit local;
        int result = root->intersectOp(root, ray, local);
        if (result != 0) {
            hit = local;
        }
        return result;
    }

    // A bounding node to exclude (never one in a render) is left to the walk over the records.
    if (const FlatTree* flat = root->children->flat;
        flat != nullptr && flat->root == root &&
        (exclude == nullptr || exclude->kind != kBoundingNode)) {
        return flatWalk(*flat, ray, maxDist, hit, exclude != nullptr ? primitiveRef(exclude) : 0);
    }
    return walkRecords(root, ray, maxDist, hit, exclude);
}

void checkAndEnqueue(const Object* object, double limit, const double origin[3],
                     const double direction[3], QueueEntry* queue, int& count) {
    double key;
    if (boxAccepts(object, limit, origin, direction, key)) {
        heapInsert(key, object, queue, count, iPQSize);
    }
}
