#include "driver/bands.h"

#include <cstdio>

#include "driver/parts.h"
#include "driver/scene_state.h"

namespace {

// Band k of `count` covers rows first + (k*H)/count to first + ((k+1)*H)/count of the H
// rows starting at `first`: every row exactly once, the remainder spread over the later
// bands.
void split(int count, RowBand rows) {
    const long long height = rows.endRow - rows.firstRow;
    for (int k = 0; k < count; ++k) {
        iBounds[k].firstRow = rows.firstRow + static_cast<int>(k * height / count);
        iBounds[k].endRow = rows.firstRow + static_cast<int>((k + 1) * height / count);
    }
}

} // namespace

void initMTBounds(int count) {
    // A part run splits only the part's rows.
    const RowBand rows = partRows();
    const int height = rows.endRow - rows.firstRow;
    const bool multiple = count == 0 ? height == 0 : height % count == 0;
    if (!multiple) {
        std::printf(" Warning the height and the number of threads are incompatible.\n The "
                    "number of threads must be a multiplier of the height.\n");
    }
    switch (count) {
    case 2:
        split(2, rows);
        std::printf(" Running 2 threads\n");
        break;
    case 4:
        split(4, rows);
        std::printf(" Running 4 threads\n");
        break;
    case 8:
        split(8, rows);
        std::printf(" Running 8 threads\n");
        break;
    default:
        std::printf(" Invalid number of threads: defaulting to 2 threads\n");
        numThreads = 2;
        split(2, rows);
        break;
    }
}
