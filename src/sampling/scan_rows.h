#pragma once

#include <atomic>

// Which rows a scan renders. By default the rows of its band (iBounds). While a threaded
// render runs, the rows are handed out instead to the threads as they become free: each
// scan takes the next few rows from one shared counter, so a thread that met cheap rows
// takes more of them and every thread is busy to the end. The chunks shrink as the rows
// run out (a share of what is left), so the last ones are small.

struct SharedRows {
    std::atomic<int> next; // first row not yet handed out
    int end;               // row after the last one to render
    int threads;
};

// Set by the render run while its threads render; NULL otherwise.
extern SharedRows* sharedRows;

class RowCursor {
  public:
    explicit RowCursor(int band) : band_(band) {}

    // The next rows for the calling scan, [first, end); false when none are left.
    bool next(int& first, int& end);

  private:
    int band_;
    bool taken_ = false; // the band's rows (no shared counter) were handed out
};
