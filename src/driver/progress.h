#pragma once

// One-line progress bar on standard output.
void showProgressInit();
// One mark (six 0xB1 bytes, or six '±' in UTF-8 on a UTF-8 terminal; flushed at once) when row is a
// multiple of height / 10 (every row when the height is below 10).
void showProgress(int row);
// Back to the marks of program start (the 0xB1 bytes), for in-process tests.
void resetProgressMarks();
