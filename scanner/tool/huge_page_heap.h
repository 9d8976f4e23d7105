#pragma once

// Gives the tool's heap transparent huge pages by running the tool once more with glibc's
// allocator tunables set; glibc reads them only when a program starts. A scan builds tens of
// MiB of small tree nodes, and on 4 KiB pages the first touch of each page is a page fault:
// on a 220,000-entry tree that was 14,000 faults and a sixth of the CPU time of a scan.
//
// Call it first thing in main, before anything else has happened. It returns only when
// nothing is to be done: the tunables are already set (by this function or by the user, whose
// choice is kept), or the restart failed, in which case the tool simply runs on small pages.
void restartWithHugePageHeap(char** argv);
