// Process-wide allocator settings that keep a long batch's memory close to that of its largest file.
#pragma once

namespace tosukaya {

// Limits glibc malloc to 2 arenas. The HEVC decoder's worker threads would otherwise each grow an arena
// of their own, and a batch's peak memory creeps far above what any one file needs. Call once at start,
// before any other thread exists.
void limit_allocator_arenas();

}  // namespace tosukaya
