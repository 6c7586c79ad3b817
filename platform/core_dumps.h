// Process-wide protection for programs that hold passwords in memory.
#pragma once

// Keeps the process's memory out of core dumps: no core file is written and
// other programs of the same user cannot attach to it as a debugger would.
// Windows keeps other users out of a process on its own; nothing to do there.
void DisableCoreDumps();
