#include "accel/shadow_tree.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace {

// A primitive the shadow copy arranges, with the box its lane in the flat copy holds.
struct Unit {
    FlatRef ref;
    double lower[3];
    double upper[3];
    double centre[3]; // twice the centre
};

// Scenes with more primitives get no shadow copy: it then stays under about 1.5 MB (with
// its units while it is made). On the 102,400-patch mesh, even with subtrees of up to 64
// primitives taken whole to stay that small, it saved less than it cost to make.
constexpr std::size_t kMostUnits = 16384;

// Calls `take(packet, lane)` for every primitive lane below the node whose packets start
// at `packet`, in order, until it returns false; false then.
template <class Take> bool forEachPrimitive(const ChildPacket* packet, Take& take) {
    for (;; ++packet) {
        for (int lane = 0; lane < packet->lanes; ++lane) {
            const FlatRef ref = packet->ref[lane];
            if (isPrimitiveRef(ref) ? !take(*packet, lane)
                                    : !forEachPrimitive(packetsOf(ref), take)) {
                return false;
            }
        }
        if (packet->more == 0) {
            return true;
        }
    }
}

struct Box {
    double lower[3];
    double upper[3];
};

constexpr double kHuge = std::numeric_limits<double>::infinity();
constexpr Box kEmptyBox = {{kHuge, kHuge, kHuge}, {-kHuge, -kHuge, -kHuge}};

void grow(Box& box, const double lower[3], const double upper[3]) {
    for (int i = 0; i < 3; ++i) {
        box.lower[i] = std::min(box.lower[i], lower[i]);
        box.upper[i] = std::max(box.upper[i], upper[i]);
    }
}

Box boxOf(const Unit* first, const Unit* end) {
    Box box = kEmptyBox;
    for (const Unit* unit = first; unit != end; ++unit) {
        grow(box, unit->lower, unit->upper);
    }
    return box;
}

double halfArea(const Box& box) {
    const double x = box.upper[0] - box.lower[0];
    const double y = box.upper[1] - box.lower[1];
    const double z = box.upper[2] - box.lower[2];
    return x * y + y * z + z * x;
}

constexpr int kBins = 12;

// Splits units[first, end) in two by the surface area heuristic over binned centres;
// returns the first unit of the second part (the middle when nothing better is found).
Unit* splitUnits(Unit* first, Unit* end) {
    const std::ptrdiff_t count = end - first;
    Box centres = kEmptyBox;
    for (const Unit* unit = first; unit != end; ++unit) {
        grow(centres, unit->centre, unit->centre);
    }
    const double* lo = centres.lower;
    const double* hi = centres.upper;
    int axis = 0;
    for (int i = 1; i < 3; ++i) {
        if (hi[i] - lo[i] > hi[axis] - lo[axis]) {
            axis = i;
        }
    }
    Unit* middle = first + count / 2;
    const double spread = hi[axis] - lo[axis];
    if (!(spread > 0)) {
        return middle;
    }
    const double scale = kBins / spread;
    auto binOf = [&](const Unit& unit) {
        const int bin = static_cast<int>((unit.centre[axis] - lo[axis]) * scale);
        return std::clamp(bin, 0, kBins - 1);
    };
    std::array<Box, kBins> boxes;
    boxes.fill(kEmptyBox);
    std::array<std::ptrdiff_t, kBins> counts{};
    for (const Unit* unit = first; unit != end; ++unit) {
        const int bin = binOf(*unit);
        ++counts[bin];
        grow(boxes[bin], unit->lower, unit->upper);
    }
    // Costs of splitting after each bin: areas of both sides times their counts.
    std::array<double, kBins - 1> leftCost;
    Box left = boxes[0];
    std::ptrdiff_t leftCount = counts[0];
    for (int b = 0; b < kBins - 1; ++b) {
        if (b > 0) {
            grow(left, boxes[b].lower, boxes[b].upper);
            leftCount += counts[b];
        }
        leftCost[b] = leftCount == 0 ? 0 : halfArea(left) * static_cast<double>(leftCount);
    }
    int best = -1;
    double bestCost = std::numeric_limits<double>::infinity();
    Box right = boxes[kBins - 1];
    std::ptrdiff_t rightCount = counts[kBins - 1];
    for (int b = kBins - 2; b >= 0; --b) {
        if (b < kBins - 2) {
            grow(right, boxes[b + 1].lower, boxes[b + 1].upper);
            rightCount += counts[b + 1];
        }
        const double cost =
            leftCost[b] + (rightCount == 0 ? 0 : halfArea(right) * static_cast<double>(rightCount));
        if (rightCount > 0 && count - rightCount > 0 && cost < bestCost) {
            bestCost = cost;
            best = b;
        }
    }
    if (best < 0) {
        return middle;
    }
    Unit* cut = std::partition(first, end, [&](const Unit& unit) { return binOf(unit) <= best; });
    return cut == first || cut == end ? middle : cut;
}

struct Builder {
    std::vector<ChildPacket> packets;
    // Per packet and lane: the packet of the node made for it, or -1.
    std::vector<std::array<std::ptrdiff_t, kPacketWidth>> nodeLanes;

    // Makes the node over units[first, end) (two or more); returns its packet and the
    // stack its walk needs.
    std::size_t build(Unit* first, Unit* end, std::size_t& need) {
        // Up to four groups: the units split in two, each half in two again.
        std::size_t groups = 0;
        Unit* bounds[5];
        bounds[groups++] = first;
        if (end - first <= kPacketWidth) {
            for (Unit* unit = first + 1; unit != end; ++unit) {
                bounds[groups++] = unit;
            }
        } else {
            Unit* middle = splitUnits(first, end);
            if (middle - first > 1) {
                bounds[groups++] = splitUnits(first, middle);
            }
            bounds[groups++] = middle;
            if (end - middle > 1) {
                bounds[groups++] = splitUnits(middle, end);
            }
        }
        bounds[groups] = end;
        const std::size_t index = packets.size();
        packets.emplace_back();
        nodeLanes.push_back({-1, -1, -1, -1});
        std::size_t children = 0;
        std::size_t deepest = 0;
        for (std::size_t g = 0; g < groups; ++g) {
            Unit* from = bounds[g];
            Unit* to = bounds[g + 1];
            const Box box = boxOf(from, to);
            FlatRef ref;
            if (to - from == 1) {
                ref = from->ref;
            } else {
                std::size_t below = 0;
                nodeLanes[index][g] = static_cast<std::ptrdiff_t>(build(from, to, below));
                ref = 0;
                ++children;
                deepest = std::max(deepest, below);
            }
            ChildPacket& packet = packets[index];
            for (int i = 0; i < 3; ++i) {
                packet.slab[i].lower[g] = box.lower[i];
                packet.slab[i].upper[g] = box.upper[i];
            }
            packet.ref[g] = ref;
            packet.lanes = static_cast<int>(g + 1);
        }
        need = children + deepest;
        return index;
    }
};

} // namespace

bool makeShadowCopy(FlatTree& tree) {
    try {
        // Counted first, so that a scene with too many takes no memory for them.
        std::size_t count = 0;
        auto counting = [&count](const ChildPacket&, int) { return ++count <= kMostUnits; };
        if (!forEachPrimitive(tree.packets.get(), counting)) {
            return false;
        }
        std::vector<Unit> units;
        units.reserve(count);
        auto collecting = [&units](const ChildPacket& packet, int lane) {
            Unit unit{packet.ref[lane], {}, {}, {}};
            for (int i = 0; i < 3; ++i) {
                unit.lower[i] = packet.slab[i].lower[lane];
                unit.upper[i] = packet.slab[i].upper[lane];
                unit.centre[i] = unit.lower[i] + unit.upper[i];
            }
            units.push_back(unit);
            return true;
        };
        forEachPrimitive(tree.packets.get(), collecting);
        if (units.size() < 2) {
            return false;
        }
        Builder builder;
        builder.packets.reserve(units.size() / 2);
        std::size_t need = 0;
        builder.build(units.data(), units.data() + units.size(), need);
        const std::size_t packets = builder.packets.size();
        tree.shadowPackets.reset(new ChildPacket[packets]);
        std::copy(builder.packets.begin(), builder.packets.end(), tree.shadowPackets.get());
        for (std::size_t p = 0; p < packets; ++p) {
            for (int lane = 0; lane < kPacketWidth; ++lane) {
                if (builder.nodeLanes[p][lane] >= 0) {
                    tree.shadowPackets[p].ref[lane] = nodeRef(
                        &tree.shadowPackets[static_cast<std::size_t>(builder.nodeLanes[p][lane])]);
                }
            }
        }
        tree.shadowStackBound = 1 + need;
        return true;
    } catch (const std::bad_alloc&) {
        tree.shadowPackets.reset();
        return false;
    }
}
