/*
 * An empty body: callers may call it at any time, without effect.
 */
#include "process.h"

void DisableCoreDumps() {}
