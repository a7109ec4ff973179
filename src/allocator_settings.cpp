// jemalloc reads this string when it starts (cmake/DrevalonAllocator.cmake compiles this file into
// the programs only). "thp:always" asks for transparent huge pages on every extent it maps, so a
// parsed document's millions of small nodes fault in 2 MiB at a time instead of 4 KiB.
// "narenas:1" keeps every thread's allocations in one arena, so the pages one thread touched are
// reused by the next instead of each thread faulting in extents of its own (threads still
// allocate from their own caches, so they rarely wait for each other).
//
// Kept out of every library's sources: a file that is not compiled into the program would not be
// linked, and jemalloc would silently start with its defaults.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "thp:always,metadata_thp:auto,narenas:1";
}
