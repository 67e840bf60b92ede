#pragma once

// Qt compiles regular expressions to machine code and keeps that code's
// stack in a thread_local. Under MinGW's runtime a thread's thread_local
// storage can be released before the destructors of its objects run: a
// worker thread that matched a regular expression (Qt's plugin loader does,
// on the record archive's thread) then crashes as it ends, and the program
// hangs at exit. Without the compiled code that stack is never made. Call
// before the application object exists; elsewhere this does nothing.
void avoidRegexpJitOnMinGW();
