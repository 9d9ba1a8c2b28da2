// The calling process's memory figures, for tests that show memory use stays flat.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
// psapi.h uses the types windows.h declares.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

// Peak resident set (peak working set on Windows) so far, in bytes.
inline std::uint64_t peakResidentBytes() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return 0;
    }
    return counters.PeakWorkingSetSize;
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024u; // reported in KiB
#endif
}
