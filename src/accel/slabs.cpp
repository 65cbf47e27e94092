#include "accel/slabs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "accel/flat_tree.h"
#include "driver/fatal.h"
#include "driver/scene_state.h"

long total = 0;
int Axis = 0;
double Median = 0;

namespace {

// The run handed over is shorter than its count: nPrims and myObjectList disagree.
[[noreturn]] void stopShortRun(long count, long visited) {
    std::fprintf(stderr, "NULL top in FindAxis, count = %ld\n", count - 1 - visited);
    fatalExit(1);
}

[[noreturn]] void stopOutOfMemory() {
    std::fprintf(stderr, "\n\n QUELLIX is out of memory...\n");
    fatalExit(1);
}

// Twice the centre of the item's box along direction i; never halved, so every
// comparison of the build sees the same exact values.
double centreSum(const Object* item, int i) {
    return item->lowerExtent[i] + item->upperExtent[i];
}

// Moves `n` items, one at a time, from the front of one group to the front of the other.
// The source group keeps at least one item, so only the target's last item can change.
void moveFront(Object*& from, long& fromCount, Object*& to, Object*& toLast, long& toCount,
               long n) {
    for (long k = 0; k < n; ++k) {
        Object* item = from;
        from = item->next;
        item->next = to;
        if (to == nullptr) {
            toLast = item;
        }
        to = item;
        --fromCount;
        ++toCount;
    }
}

// Wraps the run of `count` (2 to bunching) items held by `link` into one bounding node.
void groupRun(Object** link, long count) {
    Object* first = *link;
    if (first == nullptr) {
        stopShortRun(count, 0);
    }
    Object* last = first;
    for (long visited = 1; visited < count; ++visited) {
        if (last->next == nullptr) {
            stopShortRun(count, visited);
        }
        last = last->next;
    }

    Object* node = allocateObject(kBoundingNode, {});
    if (node == nullptr) {
        stopOutOfMemory();
    }
    *node->children = ChildList{static_cast<int>(count), first};

    node->next = last->next;
    last->next = nullptr;
    *link = node;

    for (int i = 0; i < 3; ++i) {
        double lower = kInfinity;
        double upper = -kInfinity;
        for (const Object* child = first; child != nullptr; child = child->next) {
            if (child->lowerExtent[i] < lower) {
                lower = child->lowerExtent[i];
            }
            if (child->upperExtent[i] > upper) {
                upper = child->upperExtent[i];
            }
        }
        node->lowerExtent[i] = lower;
        node->upperExtent[i] = upper;
    }

    total = total - count + 1;
}

// The same build over an array of the top-level items with their centre sums, for
// speed: the list walks of findAxis and sortAndSplit visit records scattered in memory,
// pass after pass. Every step is the list build's, in the same order with the same
// values, so the tree is the same to the last link; the list itself is only linked at
// the end.
class ArrayBuild {
  public:
    // False, with nothing changed, when the list and nPrims disagree: then only the list
    // build says what happens.
    static bool run(int threads) {
        // One walk of the list, which visits records scattered in memory: the items are
        // taken as they are counted.
        ArrayBuild build;
        build.items_.reserve(static_cast<std::size_t>(std::max(nPrims, 0L)));
        for (Object* item = myObjectList; item != nullptr; item = item->next) {
            if (static_cast<long>(build.items_.size()) == nPrims) {
                return false;
            }
            build.items_.push_back(itemOf(item));
        }
        if (static_cast<long>(build.items_.size()) != nPrims) {
            return false;
        }
        build.scratch_.resize(build.items_.size());
        total = nPrims;
        for (;;) {
            Outcome pass;
            const int result = build.split(0, total, threads, pass, Where{});
            if (pass.outOfMemory) {
                stopOutOfMemory();
            }
            total -= pass.removed;
            if (pass.last.made) {
                Axis = pass.last.axis;
                Median = pass.last.median;
            }
            build.compact();
            if (result != 1) {
                break;
            }
        }
        // The top-level list as the list build leaves it.
        myObjectList = nullptr;
        for (std::size_t k = build.items_.size(); k-- > 0;) {
            build.items_[k].object->next = myObjectList;
            myObjectList = build.items_[k].object;
        }
        return true;
    }

  private:
    struct Item {
        Object* object; // NULL: taken into a node made in this pass
        double sum[3];  // centreSum of each direction
    };

    static Item itemOf(Object* object) {
        return {object, {centreSum(object, 0), centreSum(object, 1), centreSum(object, 2)}};
    }

    // The split direction and value findAxis sets.
    struct Choice {
        int axis = 0;
        double median = 0;
        bool made = false;
    };
    // What a split of a run did: the last choice made in it (in the list build's order),
    // the items its nodes took off the top level, whether a node could not be made.
    struct Outcome {
        Choice last;
        long removed = 0;
        bool outOfMemory = false;
    };

    // Below this many items a run is split by the thread that has it: a helper thread
    // costs more than it saves.
    static constexpr long kParallelItems = 4096;

    std::vector<Item> items_;
    std::vector<Item> scratch_;

    // Where a run's items are: in items_ or in scratch_, at the run's places, in the list
    // build's order or (reversed) in the opposite one. A split writes its two groups into
    // the other array, the high one reversed and the low one in order, so no pass copies
    // them back; a run of bunching items or fewer is put back into items_ in order.
    struct Where {
        bool inScratch = false;
        bool reversed = false;
    };

    Item* placesOf(std::size_t begin, bool inScratch) {
        return (inScratch ? scratch_ : items_).data() + begin;
    }

    // Shows the `n` items from `first` to `see` in the list build's order.
    template <class See>
    static void inOrder(const Item* first, std::size_t n, bool reversed, See&& see) {
        if (reversed) {
            for (std::size_t k = n; k-- > 0;) {
                see(first[k]);
            }
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                see(first[k]);
            }
        }
    }

    // The run back into items_ in order.
    void settle(std::size_t begin, long count, Where where) {
        const std::size_t n = static_cast<std::size_t>(count);
        Item* const home = placesOf(begin, false);
        if (where.inScratch) {
            const Item* const from = placesOf(begin, true);
            if (where.reversed) {
                std::reverse_copy(from, from + n, home);
            } else {
                std::copy(from, from + n, home);
            }
        } else if (where.reversed) {
            std::reverse(home, home + n);
        }
    }

    // findAxis over the run of `count` items at `begin`.
    Choice findAxisOf(std::size_t begin, long count, Where where) {
        double lo[3];
        double hi[3];
        double sum[3];
        boundsAndSums(placesOf(begin, where.inScratch), static_cast<std::size_t>(count),
                      where.reversed, lo, hi, sum);
        double best = -kInfinity;
        Choice choice;
        for (int i = 0; i < 3; ++i) {
            const double spread = hi[i] - lo[i];
            if (spread > best) {
                best = spread;
                choice.axis = i;
            }
        }
        choice.median = sum[choice.axis] / count;
        choice.made = true;
        return choice;
    }

    // The least and greatest centre sum of the run in each direction, and their sums added
    // in the list build's order, which the mean depends on to its last bit (and the least
    // and greatest, where zeros of both signs meet).
    static void boundsAndSums(const Item* first, std::size_t n, bool reversed, double lo[3],
                              double hi[3], double sum[3]) {
#if defined(__SSE2__)
        // The x and y directions side by side. minpd and maxpd take their first operand
        // where it is below (above) the second, else the second, as the scalar tests below
        // do: the same values, NaN and signed zeros included, for half the instructions.
        __m128d lowXY = _mm_set1_pd(kInfinity);
        __m128d highXY = _mm_set1_pd(-kInfinity);
        __m128d sumXY = _mm_setzero_pd();
        __m128d lowZ = _mm_set_sd(kInfinity);
        __m128d highZ = _mm_set_sd(-kInfinity);
        __m128d sumZ = _mm_setzero_pd();
        inOrder(first, n, reversed, [&](const Item& item) {
            const __m128d xy = _mm_loadu_pd(item.sum);
            const __m128d z = _mm_load_sd(item.sum + 2);
            lowXY = _mm_min_pd(xy, lowXY);
            highXY = _mm_max_pd(xy, highXY);
            sumXY = _mm_add_pd(sumXY, xy);
            lowZ = _mm_min_sd(z, lowZ);
            highZ = _mm_max_sd(z, highZ);
            sumZ = _mm_add_sd(sumZ, z);
        });
        _mm_storeu_pd(lo, lowXY);
        _mm_storeu_pd(hi, highXY);
        _mm_storeu_pd(sum, sumXY);
        lo[2] = _mm_cvtsd_f64(lowZ);
        hi[2] = _mm_cvtsd_f64(highZ);
        sum[2] = _mm_cvtsd_f64(sumZ);
#else
        for (int i = 0; i < 3; ++i) {
            lo[i] = kInfinity;
            hi[i] = -kInfinity;
            sum[i] = 0;
        }
        inOrder(first, n, reversed, [&](const Item& item) {
            for (int i = 0; i < 3; ++i) {
                const double s = item.sum[i];
                if (s < lo[i]) {
                    lo[i] = s;
                }
                if (s > hi[i]) {
                    hi[i] = s;
                }
                sum[i] += s;
            }
        });
#endif
    }

    // sortAndSplit over items_[begin, begin + count). Runs are grouped from the end of the
    // array towards its start (the low group, after the high one, goes first), so a run
    // that becomes a node never moves an item still to be split.
    //
    // Up to `threads` threads split it: the two groups of a large run go to two threads,
    // each with half of them. The groups touch disjoint places of the arrays and the
    // choices are put in order afterwards, so the tree is the one a single thread makes.
    int split(std::size_t begin, long count, int threads, Outcome& out, Where where) {
        if (count <= 0 || out.outOfMemory) {
            return 0;
        }
        if (count <= bunching) {
            settle(begin, count, where);
            if (count >= 2) {
                group(begin, count, out);
            }
            return 0;
        }
        const Choice choice = findAxisOf(begin, count, where);
        out.last = choice;
        const int axis = choice.axis;
        const double median = choice.median;
        const std::size_t n = static_cast<std::size_t>(count);
        // Each group took its items at its front, so the list holds the high group
        // reversed, then the low group reversed. Here the high items go to the front of the
        // other array in list order (the group reversed) and the low ones to its back from
        // the end (the group in order).
        std::size_t highCount = 0;
        std::size_t lowCount = 0;
        Item* const to = placesOf(begin, !where.inScratch);
        inOrder(placesOf(begin, where.inScratch), n, where.reversed, [&](const Item& item) {
            if (item.sum[axis] < median) {
                to[n - 1 - lowCount++] = item;
            } else {
                to[highCount++] = item;
            }
        });
        Where high = {!where.inScratch, true};
        Where low = {!where.inScratch, false};
        if (lowCount == 0 || highCount == 0) {
            // One group empty: both back in items_ in order, then half the items go over to
            // it, one at a time from the front.
            settle(begin, static_cast<long>(highCount), high);
            settle(begin + highCount, static_cast<long>(lowCount), low);
            high = low = Where{};
            const std::size_t moved = n / 2;
            const auto first = items_.begin() + static_cast<std::ptrdiff_t>(begin);
            const auto end = first + static_cast<std::ptrdiff_t>(n);
            if (lowCount == 0) {
                std::rotate(first, first + static_cast<std::ptrdiff_t>(moved), end);
                std::reverse(end - static_cast<std::ptrdiff_t>(moved), end);
                lowCount = moved;
                highCount = n - moved;
            } else {
                std::reverse(first, first + static_cast<std::ptrdiff_t>(moved));
                highCount = moved;
                lowCount = n - moved;
            }
        }
        const auto lowItems = static_cast<long>(lowCount);
        const auto highItems = static_cast<long>(highCount);
        const bool sideBySide = threads >= 2 && count >= kParallelItems;
        if (!sideBySide || !splitSideBySide(begin, lowItems, highItems, low, high, threads, out)) {
            // No helper could be started: none is tried further down either.
            const int here = sideBySide ? 1 : threads;
            split(begin + highCount, lowItems, here, out, low);
            split(begin, highItems, here, out, high);
        }
        return 1;
    }

    // The low group on a helper thread, the high one here. False, with nothing done, when
    // no thread can be started.
    bool splitSideBySide(std::size_t begin, long low, long high, Where lowWhere, Where highWhere,
                         int threads, Outcome& out) {
        Outcome lowOut;
        Outcome highOut;
        RecordArena helperRecords;
        try {
            std::thread helper([&] {
                useRecordArena(&helperRecords);
                split(begin + static_cast<std::size_t>(high), low, threads / 2, lowOut, lowWhere);
                useRecordArena(nullptr);
            });
            split(begin, high, threads - threads / 2, highOut, highWhere);
            helper.join();
        } catch (const std::system_error&) {
            return false;
        }
        adoptRecords(helperRecords);
        for (const Outcome* part : {&lowOut, &highOut}) {
            if (part->last.made) {
                out.last = part->last;
            }
            out.removed += part->removed;
            out.outOfMemory = out.outOfMemory || part->outOfMemory;
        }
        return true;
    }

    // groupRun over items_[begin, begin + count): the node takes the run's first place.
    void group(std::size_t begin, long count, Outcome& out) {
        const std::size_t n = static_cast<std::size_t>(count);
        for (std::size_t k = 0; k + 1 < n; ++k) {
            items_[begin + k].object->next = items_[begin + k + 1].object;
        }
        Object* first = items_[begin].object;
        items_[begin + n - 1].object->next = nullptr;

        Object* node = allocateObject(kBoundingNode, {});
        if (node == nullptr) {
            out.outOfMemory = true;
            return;
        }
        *node->children = ChildList{static_cast<int>(count), first};
        for (int i = 0; i < 3; ++i) {
            double lower = kInfinity;
            double upper = -kInfinity;
            for (const Object* child = first; child != nullptr; child = child->next) {
                if (child->lowerExtent[i] < lower) {
                    lower = child->lowerExtent[i];
                }
                if (child->upperExtent[i] > upper) {
                    upper = child->upperExtent[i];
                }
            }
            node->lowerExtent[i] = lower;
            node->upperExtent[i] = upper;
        }
        items_[begin] = itemOf(node);
        for (std::size_t k = 1; k < n; ++k) {
            items_[begin + k].object = nullptr;
        }
        out.removed += count - 1;
    }

    // Drops the places of the items taken into nodes.
    void compact() {
        std::erase_if(items_, [](const Item& item) { return item.object == nullptr; });
    }
};

} // namespace

bool useArrayBuild = true;
int buildThreads = 1;

void buildBoundingSlabs() {
    // A node must take at least two items, or no pass would lower the count and the build
    // would never end. No option sets bunching; this keeps a stray value from hanging.
    if (bunching < 2) {
        bunching = 2;
    }
    if (!useArrayBuild || !ArrayBuild::run(buildThreads)) {
        total = nPrims;
        while (sortAndSplit(&myObjectList, total) == 1) {
        }
    }
    if (myObjectList != nullptr && myObjectList->kind == kBoundingNode) {
        flattenHierarchy(myObjectList, buildThreads);
    }
}

void findAxis(Object* first, long count) {
    double lo[3];
    double hi[3];
    double sum[3];
    for (int i = 0; i < 3; ++i) {
        lo[i] = kInfinity;
        hi[i] = -kInfinity;
        sum[i] = 0;
    }

    const Object* item = first;
    for (long visited = 0; visited < count; ++visited) {
        if (item == nullptr) {
            stopShortRun(count, visited);
        }
        for (int i = 0; i < 3; ++i) {
            double s = centreSum(item, i);
            if (s < lo[i]) {
                lo[i] = s;
            }
            if (s > hi[i]) {
                hi[i] = s;
            }
            sum[i] += s;
        }
        item = item->next;
    }

    // Only a strictly larger spread replaces the best: ties keep the lower direction.
    double best = -kInfinity;
    Axis = 0;
    for (int i = 0; i < 3; ++i) {
        double spread = hi[i] - lo[i];
        if (spread > best) {
            best = spread;
            Axis = i;
        }
    }
    Median = sum[Axis] / count;
}

int sortAndSplit(Object** link, long count) {
    if (count <= 0) {
        return 0;
    }
    if (count > bunching) {
        findAxis(*link, count);

        Object* low = nullptr;
        Object* lowLast = nullptr;
        long lowCount = 0;
        Object* high = nullptr;
        Object* highLast = nullptr;
        long highCount = 0;

        Object* item = *link;
        for (long k = 0; k < count; ++k) {
            Object* following = item->next;
            if (centreSum(item, Axis) < Median) {
                item->next = low;
                if (low == nullptr) {
                    lowLast = item;
                }
                low = item;
                ++lowCount;
            } else {
                item->next = high;
                if (high == nullptr) {
                    highLast = item;
                }
                high = item;
                ++highCount;
            }
            item = following;
        }
        Object* afterRun = item;

        // All centres on one side of the mean (equal centres, rounding): force progress.
        if (low == nullptr) {
            moveFront(high, highCount, low, lowLast, lowCount, count / 2);
        } else if (high == nullptr) {
            moveFront(low, lowCount, high, highLast, highCount, count / 2);
        }

        *link = high;
        highLast->next = low;
        lowLast->next = afterRun;

        sortAndSplit(&highLast->next, lowCount);
        sortAndSplit(link, highCount);
        return 1;
    }
    if (count >= 2) {
        groupRun(link, count);
        return 0;
    }
    return 0;
}
