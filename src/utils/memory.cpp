/*
 * Tunes and trims the glibc heap, doing nothing on other C libraries, and keeps the count behind
 * coveredPicturesReleased.
 */
#include "utils/memory.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void tuneAllocator()
{
#if defined(__GLIBC__)
    // Setting the threshold also stops glibc from adjusting it by itself.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_ARENA_MAX, 4);
#endif
}

namespace {
int g_coveredReleasers = 0;
}

bool coveredPicturesReleased()
{
    return g_coveredReleasers > 0;
}

void setCoveredPicturesReleased(bool on)
{
    // Held at zero, so that a surplus "off" cannot cancel the next "on".
    g_coveredReleasers = std::max(0, g_coveredReleasers + (on ? 1 : -1));
}

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
