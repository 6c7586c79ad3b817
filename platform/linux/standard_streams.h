// What the standard streams and the hidden prompt share: reads and writes
// that are tried again where that is worth it.
#pragma once

// Whether a read or write that failed with `code` is worth trying again: an
// interruption, or a descriptor its opener left non-blocking, once it is ready
// for `events` (POLLIN, POLLOUT).
bool TryAgain(int fd, int code, short events);
