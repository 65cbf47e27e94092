#include "accel/shadow_tree.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace {

// One unit the shadow copy arranges: a primitive, or a node of the flat copy taken whole,
// with the box its parent's lane holds for it.
struct Unit {
    FlatRef ref;
    double lower[3];
    double upper[3];
    double centre[3]; // twice the centre
};

// Subtrees of the flat copy with at most this many primitives would stay whole; with 1
// every primitive is regrouped on its own, which measured best on the benchmark scenes.
constexpr std::size_t kUnitPrimitives = 1;
// Scenes with more units get no shadow copy: it then stays under about 1.5 MB (with its
// units while it is made). On the 102,400-patch mesh, even with subtrees of up to 64
// primitives taken whole to stay that small, it saved less than it cost to make.
constexpr std::size_t kMostUnits = 16384;

// The units of the node whose packets start at `packet`, appended to `units` (when given)
// and counted in `count`; returns the primitives below the node.
std::size_t collectUnits(const ChildPacket* packet, std::vector<Unit>* units, std::size_t& count) {
    std::size_t primitives = 0;
    for (;; ++packet) {
        // Counting only, and already too many: the units a subtree may still merge into one
        // cannot bring the count back under the limit.
        if (units == nullptr && count > kMostUnits + kUnitPrimitives) {
            return primitives;
        }
        for (int lane = 0; lane < packet->lanes; ++lane) {
            const FlatRef ref = packet->ref[lane];
            const std::size_t mark = count;
            std::size_t below = 1;
            if (!isPrimitiveRef(ref)) {
                below = collectUnits(packetsOf(ref), units, count);
                if (below > kUnitPrimitives) {
                    primitives += below;
                    continue;
                }
                // The node is one unit: what it appended goes.
                count = mark;
                if (units != nullptr) {
                    units->resize(mark);
                }
            }
            primitives += below;
            ++count;
            if (units != nullptr) {
                Unit unit{ref, {}, {}, {}};
                for (int i = 0; i < 3; ++i) {
                    unit.lower[i] = packet->slab[i].lower[lane];
                    unit.upper[i] = packet->slab[i].upper[lane];
                    unit.centre[i] = unit.lower[i] + unit.upper[i];
                }
                units->push_back(unit);
            }
        }
        if (packet->more == 0) {
            return primitives;
        }
    }
}

struct Box {
    double lower[3];
    double upper[3];
};

Box boxOf(const Unit* first, const Unit* end) {
    Box box;
    for (int i = 0; i < 3; ++i) {
        box.lower[i] = std::numeric_limits<double>::infinity();
        box.upper[i] = -std::numeric_limits<double>::infinity();
    }
    for (const Unit* unit = first; unit != end; ++unit) {
        for (int i = 0; i < 3; ++i) {
            box.lower[i] = std::min(box.lower[i], unit->lower[i]);
            box.upper[i] = std::max(box.upper[i], unit->upper[i]);
        }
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
    double lo[3];
    double hi[3];
    for (int i = 0; i < 3; ++i) {
        lo[i] = std::numeric_limits<double>::infinity();
        hi[i] = -std::numeric_limits<double>::infinity();
    }
    for (const Unit* unit = first; unit != end; ++unit) {
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], unit->centre[i]);
            hi[i] = std::max(hi[i], unit->centre[i]);
        }
    }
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
    std::array<std::ptrdiff_t, kBins> counts{};
    for (Box& box : boxes) {
        for (int i = 0; i < 3; ++i) {
            box.lower[i] = std::numeric_limits<double>::infinity();
            box.upper[i] = -std::numeric_limits<double>::infinity();
        }
    }
    for (const Unit* unit = first; unit != end; ++unit) {
        const int bin = binOf(*unit);
        ++counts[bin];
        for (int i = 0; i < 3; ++i) {
            boxes[bin].lower[i] = std::min(boxes[bin].lower[i], unit->lower[i]);
            boxes[bin].upper[i] = std::max(boxes[bin].upper[i], unit->upper[i]);
        }
    }
    // Costs of splitting after each bin: areas of both sides times their counts.
    std::array<double, kBins - 1> leftCost;
    Box left = boxes[0];
    std::ptrdiff_t leftCount = counts[0];
    for (int b = 0; b < kBins - 1; ++b) {
        if (b > 0) {
            for (int i = 0; i < 3; ++i) {
                left.lower[i] = std::min(left.lower[i], boxes[b].lower[i]);
                left.upper[i] = std::max(left.upper[i], boxes[b].upper[i]);
            }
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
            for (int i = 0; i < 3; ++i) {
                right.lower[i] = std::min(right.lower[i], boxes[b + 1].lower[i]);
                right.upper[i] = std::max(right.upper[i], boxes[b + 1].upper[i]);
            }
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
                if (!isPrimitiveRef(ref)) {
                    ++children;
                }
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
        collectUnits(tree.packets.get(), nullptr, count);
        if (count > kMostUnits) {
            return false;
        }
        std::vector<Unit> units;
        units.reserve(count);
        count = 0;
        collectUnits(tree.packets.get(), &units, count);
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
        // Inside a subtree taken whole the walk needs at most what the flat copy needs.
        tree.shadowStackBound = 1 + need + tree.stackBound;
        return true;
    } catch (const std::bad_alloc&) {
        tree.shadowPackets.reset();
        return false;
    }
}
