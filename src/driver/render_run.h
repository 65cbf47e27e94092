#pragma once

// The render run: opens the picture, renders every band, prints the processor time,
// and writes the picture; the object and light lists are left to the end of the process.
// Ends the process itself when the picture cannot be opened or written.
void doTrace();
