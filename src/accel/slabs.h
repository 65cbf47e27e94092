#pragma once

#include "geometry/object.h"

// The bounding slab hierarchy: regroups myObjectList into a tree of bounding nodes
// (kind 2), at most `bunching` children each (raised to 2 when below). Afterwards
// myObjectList holds the root.
void buildBoundingSlabs();

// Sets the split direction and value (the mean centre sum) of a run of `count` items.
// Stops the program (status 1) if the run ends before `count` items.
void findAxis(Object* first, long count);

// `link` is the cell that holds the first item of the run (&myObjectList or &item->next).
// Returns 1 if it split the run (count > bunching), else 0.
int sortAndSplit(Object** link, long count);

// The build runs over an array of the items (the default) or, as it is written, over the
// list; both make the same tree. Tests compare them.
extern bool useArrayBuild;

// Threads the array build may use (quellix-mt: its render threads, idle until then); the
// tree is the same for every count. 1 by default.
extern int buildThreads;

// Build state, meaningful only during the build; exposed for tests.
extern long total;
extern int Axis;
extern double Median;
