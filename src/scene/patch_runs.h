#pragma once

#include "scene/reader.h"

// Long runs of plain patch blocks, read on several threads (quellix-mt). Each thread turns
// its share of the next piece of the file into the blocks' numbers; the parser's thread
// then makes the records from them in file order, as the block parser would. Anything but
// the plainest form (a comment, another keyword or token, a number the vector fast path
// does not take, a block the parser would refuse) ends the run where it stands, and the
// token reader goes on from there: the scene read, its messages and their lines are the
// same as with the token reader alone.

// Threads that read a run; 1 (quellix): runs are left to the token reader.
extern int patchRunThreads;
// Files smaller than this are left to the token reader.
extern long patchRunMinBytes;
// Bytes of the file each thread takes at a time.
extern long patchRunShareBytes;
// Blocks read by runs since the program started (the token reader read the others).
extern long patchRunBlocks;

// After a patch or smooth_triangle keyword at the top level of `source`'s file: reads that
// block and the plain ones after it, counts them and leaves the reader after the last one.
// False, with nothing read, where runs do not apply or that block is not plain: the block
// parser reads it then.
bool readPatchRun(SceneSource& source);
