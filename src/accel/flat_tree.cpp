#include "accel/flat_tree.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "accel/ray_box.h"
#include "accel/shadow_tree.h"

namespace {

// The copy of the last hierarchy built; the records of older ones are gone by then.
std::unique_ptr<FlatTree> current;
std::uint64_t copiesMade = 0;

std::size_t packetsFor(int count) {
    return (static_cast<std::size_t>(count) + kPacketWidth - 1) / kPacketWidth;
}

// Below this many packets one thread fills them all: a helper costs more than it saves.
constexpr std::size_t kParallelPackets = 4096;

// The children of nodes[first, end) into their packets. `nextNode`: the place in `nodes` of
// the first node child of nodes[first]. Every byte of the packets is written, unused
// lanes zero. False when some box reaches beyond the screen's sizes.
bool fillPackets(FlatTree& tree, const std::vector<const Object*>& nodes,
                 const std::vector<std::size_t>& firstPacket, std::size_t first, std::size_t end,
                 std::size_t nextNode) {
    bool bounded = true;
    for (std::size_t k = first; k < end; ++k) {
        ChildPacket* packet = &tree.packets[firstPacket[k]];
        *packet = ChildPacket{};
        int lane = 0;
        for (const Object* child = nodes[k]->children->first; child != nullptr;
             child = child->next) {
            if (lane == kPacketWidth) {
                packet->more = 1;
                ++packet;
                *packet = ChildPacket{};
                lane = 0;
            }
            for (int i = 0; i < 3; ++i) {
                packet->slab[i].lower[lane] = child->lowerExtent[i];
                packet->slab[i].upper[lane] = child->upperExtent[i];
                if (!(std::fabs(child->lowerExtent[i]) <= kScreenLargest &&
                      std::fabs(child->upperExtent[i]) <= kScreenLargest)) {
                    bounded = false;
                }
            }
            if (child->kind == kBoundingNode) {
                packet->ref[lane] = nodeRef(&tree.packets[firstPacket[nextNode]]);
                ++nextNode;
            } else {
                packet->ref[lane] = primitiveRef(child);
            }
            ++lane;
            packet->lanes = lane;
        }
    }
    return bounded;
}

// Nodes are laid out in the order a queue of them is processed, the root first; a node
// without children keeps one empty packet. With `threads` above 1 the packets are filled
// by that many threads, each a run of nodes of its own.
void fill(FlatTree& tree, Object* root, int threads) {
    std::vector<const Object*> nodes;
    std::vector<std::size_t> firstPacket;
    std::vector<std::size_t> nodeChildren; // per node: its children that are nodes
    std::size_t packetCount = 0;
    nodes.push_back(root);
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        int count = 0;
        std::size_t inner = 0;
        for (const Object* child = nodes[k]->children->first; child != nullptr;
             child = child->next) {
            if (child->kind == kBoundingNode) {
                nodes.push_back(child);
                ++inner;
            }
            ++count;
        }
        nodeChildren.push_back(inner);
        firstPacket.push_back(packetCount);
        packetCount += count == 0 ? 1 : packetsFor(count);
    }

    tree.root = root;
    tree.serial = ++copiesMade;
    // Not zeroed here: each packet is written whole as it is filled, by the thread that
    // fills it, which also takes the page faults.
    tree.packets.reset(new ChildPacket[packetCount]);
    tree.packetCount = packetCount;

    // Where each run of nodes starts, and the place of its first node child: the node
    // children come in node order, after the root.
    std::size_t parts = 1;
    if (threads > 1 && packetCount >= kParallelPackets) {
        parts = static_cast<std::size_t>(threads);
    }
    std::vector<std::size_t> runStart;
    std::vector<std::size_t> runNextNode;
    std::size_t nextNode = 1;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        // Runs of about equal packets.
        if (runStart.size() < parts && firstPacket[k] >= runStart.size() * packetCount / parts) {
            runStart.push_back(k);
            runNextNode.push_back(nextNode);
        }
        nextNode += nodeChildren[k];
    }
    runStart.push_back(nodes.size());
    const std::size_t runs = runStart.size() - 1;
    std::vector<char> bounded(runs, 1);
    std::vector<std::thread> helpers;
    // Nothing may throw once a helper runs.
    helpers.reserve(runs);
    for (std::size_t r = 1; r < runs; ++r) {
        try {
            helpers.emplace_back([&, r] {
                bounded[r] = fillPackets(tree, nodes, firstPacket, runStart[r], runStart[r + 1],
                                         runNextNode[r]);
            });
        } catch (const std::system_error&) {
            // No thread: this one fills the run after its own.
            bounded[r] =
                fillPackets(tree, nodes, firstPacket, runStart[r], runStart[r + 1], runNextNode[r]);
        }
    }
    bounded[0] = fillPackets(tree, nodes, firstPacket, runStart[0], runStart[1], runNextNode[0]);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    tree.extentsBounded =
        std::all_of(bounded.begin(), bounded.end(), [](char b) { return b != 0; });

    // Children come after their parents, so one pass from the end sees every node's
    // children before the node: below a node the walk holds its node children and, while
    // it is inside one of them, at most what that child needs.
    std::vector<std::size_t> need(nodes.size(), 0);
    std::size_t child = nodes.size();
    for (std::size_t k = nodes.size(); k-- > 0;) {
        std::size_t deepest = 0;
        for (std::size_t c = 0; c < nodeChildren[k]; ++c) {
            deepest = std::max(deepest, need[--child]);
        }
        need[k] = nodeChildren[k] + deepest;
    }
    tree.stackBound = 1 + need[0];
    tree.shadowStackBound = 0;
    if (tree.extentsBounded) {
        makeShadowCopy(tree);
    }
}

} // namespace

void flattenHierarchy(Object* root, int threads) {
    root->children->flat = nullptr;
    current.reset();
    try {
        auto tree = std::make_unique<FlatTree>();
        fill(*tree, root, threads);
        current = std::move(tree);
        root->children->flat = current.get();
    } catch (const std::bad_alloc&) {
        // The walk over the records needs no more memory than it had.
    }
}
