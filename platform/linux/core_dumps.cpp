#include "platform/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

void DisableCoreDumps() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    // Also covers core_pattern pipes, which ignore the limit.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}
