#pragma once

#include "accel/flat_tree.h"

// The shadow copy: the primitives of the flat copy regrouped for the any-hit walk under
// nodes of its own, chosen by the surface area heuristic. Shadow rays ask only whether
// anything blocks them, which no grouping changes where every box around a box that
// accepts the ray accepts it too (a tree within the screen's sizes): the hierarchy's
// grouping, which the nearest-hit walk keeps, is not the one that opens the fewest boxes.
//
// Makes it for `tree` (tree.shadowPackets, tree.shadowStackBound); false, with nothing
// made, for fewer than two or more than 16,384 primitives or without the memory.
bool makeShadowCopy(FlatTree& tree);
