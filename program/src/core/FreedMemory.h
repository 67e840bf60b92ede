#pragma once

// Gives memory that the process has freed back to the system. A million
// record lines of a read are a million small blocks; freed, they stay with
// the process (and in its resident size) until it asks for memory of that
// size again, which the large blocks of a record table never do. A no-op
// where the C library keeps no such blocks or cannot give them back.
void giveFreedMemoryBack();
