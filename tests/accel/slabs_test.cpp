/*
 * Tests the build that turns the global primitive list myObjectList into a tree of bounding nodes,
 * and its two steps, findAxis and sortAndSplit. Each test adds boxes with the fixture's addBox,
 * which puts each new record at the front of the list and counts it in nPrims. It then runs a
 * build and checks the result through describeTree, leavesOf, expectWellFormedTree or the
 * fingerprint below. The build's results land in shared globals as well as in the list: total
 * holds the count of top-level items, and Axis and Median hold the last split choice. Switches
 * such as bunching, useArrayBuild and buildThreads must be set before the build starts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "accel/slabs.h"
#include "accel_fixture.h"

namespace {

using SlabBuildTest = AccelTest;

// Collects the records reached through next links, in list order; a null head gives an empty
// vector. Snapshots taken before a build are compared with the tree's leaves afterwards.
std::vector<const Object*> listOf(const Object* head) {
    std::vector<const Object*> items;
    for (const Object* item = head; item != nullptr; item = item->next) {
        items.push_back(item);
    }
    return items;
}

// A box of half-width 1 around `center`; its centre sums are twice the centre.
Object* addUnitBox(Vector center) {
    // Returns the record addBox made, so callers can key a name map by it.
    return addBox({center.x - 1, center.y - 1, center.z - 1},
                  {center.x + 1, center.y + 1, center.z + 1});
}

TEST_F(SlabBuildTest, EmptySceneStaysEmpty) {
    // On an empty list the build must neither allocate a node nor count anything.
    buildBoundingSlabs();
    EXPECT_EQ(myObjectList, nullptr);
    EXPECT_EQ(total, 0);
}

TEST_F(SlabBuildTest, SinglePrimitiveGetsNoNode) {
    // A lone primitive is not wrapped: it stays the whole list and the top-level count is 1.
    Object* only = addUnitBox({3, 4, 5});
    buildBoundingSlabs();
    EXPECT_EQ(myObjectList, only);
    EXPECT_EQ(only->next, nullptr);
    EXPECT_EQ(total, 1);
}

TEST_F(SlabBuildTest, UpToBunchingItemsMakeOneRootInListOrder) {
    // The loop reuses one fixture, so each case clears the list and the primitive count first.
    // Four children in one node means the default bunching admits at least four.
    for (int n = 2; n <= 4; ++n) {
        SCOPED_TRACE("primitives: " + std::to_string(n));
        freeList(&myObjectList);
        nPrims = 0;
        for (int k = 0; k < n; ++k) {
            addBox({double(k), -double(k), 0.5 * k}, {double(3 * k + 1), 2.0 + k, 7.0 - k});
        }
        std::vector<const Object*> before = listOf(myObjectList);

        buildBoundingSlabs();

        ASSERT_NE(myObjectList, nullptr);
        EXPECT_EQ(myObjectList->kind, kBoundingNode);
        EXPECT_EQ(myObjectList->next, nullptr);
        EXPECT_EQ(myObjectList->children->count, n);
        EXPECT_EQ(listOf(myObjectList->children->first), before);
        EXPECT_EQ(total, 1);
        expectWellFormedTree(myObjectList, before);
        // Root extents worked for n = 4: x runs from 0 to 3·3+1 = 10, y starts at -3, and z ends
        // at 7, taken from k = 0.
        EXPECT_EQ(myObjectList->lowerExtent[0], 0);
        EXPECT_EQ(myObjectList->upperExtent[0], 3 * (n - 1) + 1);
        EXPECT_EQ(myObjectList->lowerExtent[1], -(n - 1));
        EXPECT_EQ(myObjectList->upperExtent[2], 7);
    }
}

TEST_F(SlabBuildTest, FiveSpheresSplitAtTheMeanCentre) {
    std::map<const Object*, std::string> names;
    for (double x : {0.0, 1.0, 2.0, 3.0, 10.0}) {
        names[addUnitBox({x, 0, 0})] = std::to_string(int(x));
    }
    // Calling sortAndSplit directly needs total seeded by hand; the call takes it as the run
    // length and rewrites it with the new top-level count.
    total = nPrims;

    // Centre sums 0, 2, 4, 6, 20 give the mean 6.4. Only the box at 10 reaches it and goes high,
    // and the high side comes first. The four low boxes fit one node, while 10 stays bare. The
    // result 1 asks for another pass.
    EXPECT_EQ(sortAndSplit(&myObjectList, total), 1);
    EXPECT_EQ(Axis, 0);
    EXPECT_EQ(Median, 32.0 / 5); // centre sums 0, 2, 4, 6, 20
    EXPECT_EQ(total, 2);
    EXPECT_EQ(describeTree(myObjectList, names) + " " + describeTree(myObjectList->next, names),
              "10 (0 1 2 3)");

    // With two items left, the pass groups them straight into one root and returns 0.
    EXPECT_EQ(sortAndSplit(&myObjectList, total), 0);
    EXPECT_EQ(total, 1);
    EXPECT_EQ(describeTree(myObjectList, names), "(10 (0 1 2 3))");
    EXPECT_EQ(myObjectList->next, nullptr);
}

// Equal centres put every item on one side of the mean; which side depends on the
// rounding of the mean, and ⌊count / 2⌋ items are then moved to the other side.
TEST_F(SlabBuildTest, IdenticalItemsStillSplit) {
    // Items are named in list order by bumping the first letter of name, so the expected trees
    // read a to e.
    struct Case {
        double upper; // box [0, upper] on x: centre sum `upper`
        bool meanAbove;
        const char* tree; // items named a..e in list order
    };
    const Case cases[] = {
        {2.0, false, "((c b a) (d e))"},  // mean == centre: all high, two moved low
        {7.215, true, "((d e) (c b a))"}, // mean rounds above: all low, two moved high
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upper);
        freeList(&myObjectList);
        nPrims = 0;
        for (int k = 0; k < 5; ++k) {
            addBox({0, 0, 0}, {c.upper, 0, 0});
        }
        std::map<const Object*, std::string> names;
        std::string name = "a";
        for (const Object* item : listOf(myObjectList)) {
            names[item] = name;
            ++name[0];
        }
        std::vector<const Object*> prims = listOf(myObjectList);

        buildBoundingSlabs();

        // Every centre coincides, so all three spreads are zero and the tie goes to the lowest
        // axis, x.
        EXPECT_EQ(Axis, 0);
        if (c.meanAbove) {
            EXPECT_GT(Median, c.upper) << "the mean no longer rounds up for this value";
        } else {
            EXPECT_EQ(Median, c.upper);
        }
        EXPECT_EQ(describeTree(myObjectList, names), c.tree);
        expectWellFormedTree(myObjectList, prims);
    }
}

TEST_F(SlabBuildTest, CentreSumEqualToMedianGoesHigh) {
    // Box c has the centre sum 5, exactly the mean, and joins d and e on the high side, which is
    // listed first.
    std::map<const Object*, std::string> names;
    const char* label = "abcde";
    int k = 0;
    for (double x : {0.0, 0.0, 2.5, 5.0, 5.0}) { // centre sums 0, 0, 5, 10, 10: mean 5
        names[addUnitBox({x, 0, 0})] = std::string(1, label[k++]);
    }
    buildBoundingSlabs();
    EXPECT_EQ(describeTree(myObjectList, names), "((c d e) (a b))");
}

TEST_F(SlabBuildTest, FindAxisPicksTheWidestSpreadLowerIndexOnTies) {
    // Median is the mean of twice the centre along the chosen axis. Worked for "x widest": x spans
    // 0 to 8 against 2 for y, and the sums 0, 8, 16 average to 8. For "only the run counts", count
    // 2 hides the item at x = 100, so y with spread 1 wins and the sums 0, 2 give 1.
    struct Case {
        const char* name;
        std::vector<Vector> centres;
        long count; // items of the list that form the run
        int axis;
        double median; // mean centre sum along the axis
    };
    const Case cases[] = {
        {"x widest", {{0, 0, 0}, {4, 1, 1}, {8, 2, 0}}, 3, 0, 8},
        {"y and z tie", {{1, 0, 0}, {2, 5, 5}, {1, 0, 0}}, 3, 1, 10.0 / 3},
        {"all equal spreads", {{0, 0, 0}, {3, 3, 3}}, 2, 0, 3},
        {"no spread at all", {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}, 3, 0, 4},
        {"z widest", {{1, 2, -9}, {2, 1, 9}}, 2, 2, 0},
        {"only the run counts", {{0, 0, 0}, {0, 1, 0}, {100, 0, 0}}, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freeList(&myObjectList);
        // Pushed in reverse so that the list runs in the order written above.
        for (auto it = c.centres.rbegin(); it != c.centres.rend(); ++it) {
            addUnitBox(*it);
        }
        // findAxis returns nothing; its answer is read from the globals Axis and Median.
        findAxis(myObjectList, c.count);
        EXPECT_EQ(Axis, c.axis);
        EXPECT_DOUBLE_EQ(Median, c.median);
    }
}

TEST_F(SlabBuildTest, SortAndSplitLeavesTheRestOfTheListInPlace) {
    // In these cases, runs of up to four items return 0 and longer runs return 1.
    struct Case {
        int before; // items ahead of the run
        int count;
        int after; // items behind the run
        int result;
    };
    const Case cases[] = {{0, 0, 3, 0}, {2, 1, 2, 0}, {1, 3, 2, 0}, {3, 4, 0, 0},
                          {2, 5, 3, 1}, {0, 9, 2, 1}, {4, 13, 1, 1}};
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-20, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE("before " + std::to_string(c.before) + " run " + std::to_string(c.count) +
                     " after " + std::to_string(c.after));
        freeList(&myObjectList);
        for (int k = 0; k < c.before + c.count + c.after; ++k) {
            addUnitBox({coordinate(random), coordinate(random), coordinate(random)});
        }
        std::vector<const Object*> items = listOf(myObjectList);
        // The split starts from the next field just ahead of the run, so only links inside the run
        // may change.
        Object** link = &myObjectList;
        for (int k = 0; k < c.before; ++k) {
            link = &(*link)->next;
        }

        EXPECT_EQ(sortAndSplit(link, c.count), c.result);

        std::vector<const Object*> now = listOf(myObjectList);
        std::vector<const Object*> head(items.begin(), items.begin() + c.before);
        std::vector<const Object*> tail(items.end() - c.after, items.end());
        // A run may shrink to fewer items, but the untouched head and tail must still surround it.
        ASSERT_GE(now.size(), head.size() + tail.size());
        EXPECT_EQ(std::vector<const Object*>(now.begin(), now.begin() + c.before), head);
        EXPECT_EQ(std::vector<const Object*>(now.end() - c.after, now.end()), tail);
        // Whatever stands between holds exactly the run's items.
        std::vector<const Object*> middle;
        for (auto it = now.begin() + c.before; it != now.end() - c.after; ++it) {
            for (const Object* leaf : leavesOf(*it)) {
                middle.push_back(leaf);
            }
        }
        // Multisets make the check ignore order while still catching a leaf that is lost or
        // duplicated.
        std::multiset<const Object*> got(middle.begin(), middle.end());
        std::multiset<const Object*> want(items.begin() + c.before,
                                          items.begin() + c.before + c.count);
        EXPECT_EQ(got, want);
    }
}

TEST_F(SlabBuildTest, RandomScenesGiveWellFormedTrees) {
    const unsigned seed = 20240511;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coordinate(-50, 50);
    std::uniform_real_distribution<double> size(0, 5);
    // Sizes straddle small run lengths and reach into multi-level trees. Layout 1 stacks identical
    // boxes and layout 2 repeats seven centres on a line, both hard cases for the mean split.
    for (int n : {0, 1, 2, 5, 6, 7, 16, 17, 33, 64, 100, 257, 1000}) {
        for (int layout = 0; layout < 3; ++layout) {
            SCOPED_TRACE("primitives " + std::to_string(n) + " layout " + std::to_string(layout));
            freeList(&myObjectList);
            nPrims = 0;
            for (int k = 0; k < n; ++k) {
                Vector c = {coordinate(random), coordinate(random), coordinate(random)};
                if (layout == 1) {
                    c = {1, 2, 3}; // all identical
                } else if (layout == 2) {
                    c = {double(k % 7), 0, 0}; // many equal centres on a line
                }
                double r = layout == 0 ? size(random) : 1;
                addBox({c.x - r, c.y - r, c.z - r}, {c.x + r, c.y + r, c.z + r});
            }
            std::vector<const Object*> prims = listOf(myObjectList);
            buildBoundingSlabs();
            expectWellFormedTree(myObjectList, prims);
            // However many passes run, a non-empty scene ends as exactly one top-level item.
            EXPECT_EQ(total, n == 0 ? 0 : 1);
        }
    }
}

// Every node of the tree below `root`, depth first in child order: its child count and
// its extents, bit for bit, and the names of its primitives in order.
std::string fingerprint(const Object* root, const std::map<const Object*, std::string>& names) {
    // The textual tree comes first, then one bracket per bounding node taken from a stack. Items
    // that are not bounding nodes, and a null root, add nothing more.
    std::string text = describeTree(root, names);
    std::vector<const Object*> pending = {root};
    while (!pending.empty()) {
        const Object* item = pending.back();
        pending.pop_back();
        if (item == nullptr || item->kind != kBoundingNode) {
            continue;
        }
        char line[200];
        // %a writes each extent as an exact hexadecimal float, so two builds match only if every
        // extent is equal bit for bit.
        std::snprintf(line, sizeof line, " [%d %a %a %a %a %a %a]", item->children->count,
                      item->lowerExtent[0], item->lowerExtent[1], item->lowerExtent[2],
                      item->upperExtent[0], item->upperExtent[1], item->upperExtent[2]);
        text += line;
        for (const Object* child = item->children->first; child != nullptr; child = child->next) {
            pending.push_back(child);
        }
    }
    return text;
}

// The build over an array must make the tree of the build over the list, link for link,
// also where centres tie, all items coincide, or extents are NaN or infinite; and so on
// any number of threads (runs of 4096 items and more are split side by side), leaving the
// same count and split choice behind.
TEST_F(SlabBuildTest, ArrayBuildMakesTheListBuildsTree) {
    const unsigned seed = 77123;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coordinate(-50, 50);
    std::uniform_real_distribution<double> size(0, 5);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int n : {0, 1, 2, 4, 5, 6, 9, 17, 64, 255, 1000, 3000, 5000, 20000}) {
        for (int layout = 0; layout < 5; ++layout) {
            SCOPED_TRACE("primitives " + std::to_string(n) + " layout " + std::to_string(layout));
            std::vector<std::pair<Vector, Vector>> boxes;
            for (int k = 0; k < n; ++k) {
                Vector c = {coordinate(random), coordinate(random), coordinate(random)};
                double r = size(random);
                if (layout == 1) {
                    c = {1, 2, 3};
                    r = 1;
                } else if (layout == 2) {
                    c = {double(k % 7), double(k % 3), 0};
                } else if (layout == 3 && k % 11 == 0) {
                    c.y = nan;
                }
                Vector lower = {c.x - r, c.y - r, c.z - r};
                Vector upper = {c.x + r, c.y + r, c.z + r};
                if (layout == 4 && k % 13 == 0) {
                    lower.z = -kInfinity;
                    upper.x = kInfinity;
                }
                boxes.push_back({lower, upper});
            }
            // The list build, then the array build on 1, 2, 3 and 8 threads.
            constexpr int kThreads[] = {1, 1, 2, 3, 8};
            constexpr int kBuilds = std::size(kThreads);
            std::string trees[kBuilds];
            long totals[kBuilds];
            int axes[kBuilds];
            double medians[kBuilds];
            for (int build = 0; build < kBuilds; ++build) {
                freeList(&myObjectList);
                nPrims = 0;
                // Both globals are poisoned before each build, so a build that forgets to set them
                // cannot pass on the previous build's values.
                Axis = -1;
                Median = -1;
                std::map<const Object*, std::string> names;
                for (int k = 0; k < n; ++k) {
                    names[addBox(boxes[k].first, boxes[k].second)] = std::to_string(k);
                }
                // Build 0 takes the list path; every later build takes the array path with the
                // thread count from kThreads.
                useArrayBuild = build > 0;
                buildThreads = kThreads[build];
                buildBoundingSlabs();
                // The switches go back to these values at once, so the following builds and tests
                // start from them.
                useArrayBuild = true;
                buildThreads = 1;
                trees[build] = fingerprint(myObjectList, names);
                totals[build] = total;
                axes[build] = Axis;
                medians[build] = Median;
                // Every build, empty or not, leaves at most one top-level item.
                EXPECT_TRUE(myObjectList == nullptr || myObjectList->next == nullptr);
            }
            for (int build = 1; build < kBuilds; ++build) {
                SCOPED_TRACE("array build on " + std::to_string(kThreads[build]) + " threads");
                EXPECT_EQ(trees[build], trees[0]);
                EXPECT_EQ(totals[build], totals[0]);
                EXPECT_EQ(axes[build], axes[0]);
                // Both NaN (layout 3) counts as the same.
                EXPECT_TRUE(medians[build] == medians[0] ||
                            (std::isnan(medians[build]) && std::isnan(medians[0])));
            }
        }
    }
}

// A bunching below 2 would never let a pass lower the count: the build takes it as 2 and
// ends with a tree of two children per node.
TEST_F(SlabBuildTest, BunchingBelowTwoStillEnds) {
    // The values 1, 0 and a negative one all cover the guard that raises bunching to 2.
    for (int value : {1, 0, -7}) {
        SCOPED_TRACE("bunching " + std::to_string(value));
        freeList(&myObjectList);
        nPrims = 0;
        for (int k = 0; k < 9; ++k) {
            // Nine boxes spread along x, with y alternating, so the tree needs several levels at
            // two children per node.
            addUnitBox({double(3 * k), double(k % 2), 0});
        }
        const std::vector<const Object*> prims = listOf(myObjectList);
        bunching = value;
        buildBoundingSlabs();
        // The build rewrites the global itself, so the raised value stays visible after the call.
        EXPECT_EQ(bunching, 2);
        expectWellFormedTree(myObjectList, prims);
    }
}

using SlabBuildDeathTest = AccelTest;

TEST_F(SlabBuildDeathTest, RunShorterThanItsCountStops) {
    struct Case {
        const char* name;
        int items;
        long claimed;
        const char* message;
    };
    const Case cases[] = {
        {"split pass", 3, 5, "NULL top in FindAxis, count = 1\n"},
        {"split pass, empty list", 0, 6, "NULL top in FindAxis, count = 5\n"},
        {"grouping pass", 2, 3, "NULL top in FindAxis, count = 0\n"},
        {"grouping pass, empty list", 0, 2, "NULL top in FindAxis, count = 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freeList(&myObjectList);
        for (int k = 0; k < c.items; ++k) {
            addUnitBox({double(k), 0, 0});
        }
        // The build takes nPrims as the item count, so setting it after the boxes are added makes
        // it claim more items than the list holds.
        nPrims = c.claimed;
        EXPECT_EXIT(buildBoundingSlabs(), testing::ExitedWithCode(1), testing::Eq(c.message));
    }
    freeList(&myObjectList);
    // A direct call shows the printed count is one below the count passed in: count 1 at a null
    // top prints 0.
    EXPECT_EXIT(findAxis(nullptr, 1), testing::ExitedWithCode(1),
                testing::Eq("NULL top in FindAxis, count = 0\n"));
}

} // namespace
