// Allocator settings for a process that re-reads a large document every few
// seconds.
#pragma once

namespace korvel::app {

// Keeps blocks up to 64 MB on the heap and lets up to 128 MB of free heap
// stay mapped. By default glibc serves each multi-megabyte buffer of a fetch
// or a parse from fresh pages and hands them back afterwards, so every
// reconciliation of a large description pays a page fault per 4 KB; with the
// pages kept, the next fetch reuses them. Call once, early in main.
void KeepLargeBlocksOnTheHeap();

}  // namespace korvel::app
