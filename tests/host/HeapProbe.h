// Live heap bytes of the whole process, for tests that must see whether a
// plug-in module built or released an instance without reaching inside it.
// On Windows it walks every process heap (the module's C runtime allocates
// from one of them); on glibc it reads the allocator's statistics. Neither
// call allocates on the heaps it measures.
#pragma once

#include <cstddef>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <malloc.h>
#endif

namespace heapprobe {

inline std::size_t liveHeapBytes() {
#if defined(_WIN32)
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    std::size_t total = 0;
    for (DWORD i = 0; i < count && i < 256; ++i) {
        if (!HeapLock(heaps[i])) {
            continue;
        }
        PROCESS_HEAP_ENTRY entry{};
        entry.lpData = nullptr;
        while (HeapWalk(heaps[i], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
                total += entry.cbData;
            }
        }
        HeapUnlock(heaps[i]);
    }
    return total;
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Whether the probe follows small and large allocations and their release
// exactly. A sanitiser's allocator is invisible to the C library's statistics,
// and glibc's per-thread cache keeps freed small blocks counted as in use
// unless it is switched off (GLIBC_TUNABLES=glibc.malloc.tcache_count=0).
inline bool probeIsExact() {
    for (std::size_t size : {std::size_t{100}, std::size_t{64 * 1024}}) {
        const std::size_t before = liveHeapBytes();
        void* block = std::malloc(size);
        const std::size_t during = liveHeapBytes();
        std::free(block);
        const std::size_t after = liveHeapBytes();
        if (block == nullptr || during < before + size || after != before) {
            return false;
        }
    }
    return true;
}

#if defined(_WIN32)
// Whether some busy heap block contains the address (Windows only).
inline bool insideBusyBlock(const void* address) {
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    const auto* target = static_cast<const unsigned char*>(address);
    bool found = false;
    for (DWORD i = 0; i < count && i < 256 && !found; ++i) {
        if (!HeapLock(heaps[i])) {
            continue;
        }
        PROCESS_HEAP_ENTRY entry{};
        entry.lpData = nullptr;
        while (HeapWalk(heaps[i], &entry)) {
            const auto* start = static_cast<const unsigned char*>(entry.lpData);
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0 && target >= start && target < start + entry.cbData) {
                found = true;
                break;
            }
        }
        HeapUnlock(heaps[i]);
    }
    return found;
}
#endif

} // namespace heapprobe
