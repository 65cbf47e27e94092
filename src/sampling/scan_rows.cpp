#include "sampling/scan_rows.h"

#include <algorithm>

#include "driver/scene_state.h"

SharedRows* sharedRows = nullptr;

namespace {

// A thread takes a share of what is left, so that the last chunks are small; at least two
// rows, as the corner scan samples the row above each chunk it does not continue.
constexpr int kMinimumChunk = 2;

} // namespace

bool RowCursor::next(int& first, int& end) {
    SharedRows* shared = sharedRows;
    if (shared == nullptr) {
        if (taken_) {
            return false;
        }
        taken_ = true;
        first = iBounds[band_].firstRow;
        end = iBounds[band_].endRow;
        return first < end;
    }
    int start = shared->next.load(std::memory_order_relaxed);
    for (;;) {
        const int left = shared->end - start;
        if (left <= 0) {
            return false;
        }
        const int chunk = std::min(left, std::max(kMinimumChunk, left / (2 * shared->threads)));
        // Rows only need to be handed out once each; the join orders everything else.
        if (shared->next.compare_exchange_weak(start, start + chunk, std::memory_order_relaxed)) {
            first = start;
            end = start + chunk;
            return true;
        }
    }
}
