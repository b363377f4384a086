#pragma once

// The allocator's settings for this program, before any thread starts. glibc raises its mmap
// threshold to the largest block freed so far (up to 32 MB): once the first video frame or large
// picture is freed, every later one comes from the heaps of the thread that asked for it, and
// each decoder or loader thread keeps its own heap of freed frames (an arena per thread, up to
// eight per core). Here blocks from 256 KiB up are mapped on their own and given back when freed,
// and the threads share at most four heaps.
void tuneAllocator();

// Hands memory that the allocator keeps after it was freed (whole free pages in its heaps) back to
// the system. Costs a walk over the heaps: call it after a large release, not in a loop.
void releaseFreedMemory();

// Whether hidden views give back their decoded pictures now: true while some navigator holds a
// page that asks for it (the player's). Counted, UI thread only; NetworkImages tells QML.
bool coveredPicturesReleased();
void setCoveredPicturesReleased(bool on);
