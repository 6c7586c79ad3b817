/*
 * Does nothing on Windows: calling it changes no process setting.
 */
#include "platform/core_dumps.h"

void DisableCoreDumps() {}
