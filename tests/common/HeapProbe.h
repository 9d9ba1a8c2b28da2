// What a plug-in module holds on the heap, for tests that must see whether the
// module built or released an instance without reaching inside it.
//
// Windows: watch(module) redirects the module's own imports of the C runtime's
// malloc, calloc, realloc and free (its import address table) through counting
// wrappers, so the probe sees exactly the blocks that module allocates and
// frees, whatever the heap does with them. Native: the whole process's glibc
// statistics, which are exact only with the per-thread cache switched off
// (GLIBC_TUNABLES=glibc.malloc.tcache_count=0) and are blind to a sanitiser's
// allocator; probeIsExact() tells. Single-threaded use only.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <malloc.h>
#endif

namespace heapprobe {

#if defined(_WIN32)

namespace detail {

using MallocProc = void*(__cdecl*)(std::size_t);
using CallocProc = void*(__cdecl*)(std::size_t, std::size_t);
using ReallocProc = void*(__cdecl*)(void*, std::size_t);
using FreeProc = void(__cdecl*)(void*);

struct Block {
    const void* address;
    std::size_t bytes;
};

struct State {
    MallocProc realMalloc = nullptr;
    CallocProc realCalloc = nullptr;
    ReallocProc realRealloc = nullptr;
    FreeProc realFree = nullptr;
    static constexpr std::size_t capacity = 16384;
    Block live[capacity];
    std::size_t liveCount = 0;
    std::size_t liveBytes = 0;
    bool overflow = false;
    std::size_t refusedSize = 0; // malloc of exactly this size fails (0: none)
    std::size_t refusals = 0;
};

inline State& state() {
    static State s;
    return s;
}

inline void add(const void* p, std::size_t bytes) {
    State& s = state();
    if (s.liveCount == State::capacity) {
        s.overflow = true;
        return;
    }
    s.live[s.liveCount++] = {p, bytes};
    s.liveBytes += bytes;
}

inline void remove(const void* p) {
    State& s = state();
    for (std::size_t i = 0; i < s.liveCount; ++i) {
        if (s.live[i].address == p) {
            s.liveBytes -= s.live[i].bytes;
            s.live[i] = s.live[--s.liveCount];
            return;
        }
    }
}

inline void* __cdecl hookMalloc(std::size_t bytes) {
    if (bytes != 0 && bytes == state().refusedSize) {
        ++state().refusals;
        return nullptr;
    }
    void* p = state().realMalloc(bytes);
    if (p != nullptr) {
        add(p, bytes);
    }
    return p;
}
inline void* __cdecl hookCalloc(std::size_t count, std::size_t size) {
    void* p = state().realCalloc(count, size);
    if (p != nullptr) {
        add(p, count * size);
    }
    return p;
}
inline void* __cdecl hookRealloc(void* old, std::size_t bytes) {
    void* p = state().realRealloc(old, bytes);
    if (p != nullptr || bytes == 0) { // the old block is gone (moved, or freed by a zero size)
        if (old != nullptr) {
            remove(old);
        }
        if (p != nullptr) {
            add(p, bytes);
        }
    }
    return p;
}
inline void __cdecl hookFree(void* p) {
    if (p != nullptr) {
        remove(p);
    }
    state().realFree(p);
}

// Replaces one imported function in the module's import address table.
template <typename Proc> bool redirect(void** slot, Proc hook, Proc& original) {
    DWORD oldProtection = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &oldProtection)) {
        return false;
    }
    original = reinterpret_cast<Proc>(*slot);
    *slot = reinterpret_cast<void*>(hook);
    VirtualProtect(slot, sizeof *slot, oldProtection, &oldProtection);
    return true;
}

} // namespace detail

// Starts watching the module's allocations; true when all four allocation
// functions were found among its C runtime imports and redirected.
inline bool watch(void* moduleHandle) {
    auto* base = static_cast<unsigned char*>(moduleHandle);
    if (base == nullptr) {
        return false;
    }
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        return false;
    }
    detail::State& s = detail::state();
    int found = 0;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "msvcrt.dll") != 0 || d->OriginalFirstThunk == 0) {
            continue;
        }
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const char* name = reinterpret_cast<const char*>(
                reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
            void** slot = reinterpret_cast<void**>(&slots->u1.Function);
            if (std::strcmp(name, "malloc") == 0) {
                found += detail::redirect(slot, &detail::hookMalloc, s.realMalloc);
            } else if (std::strcmp(name, "calloc") == 0) {
                found += detail::redirect(slot, &detail::hookCalloc, s.realCalloc);
            } else if (std::strcmp(name, "realloc") == 0) {
                found += detail::redirect(slot, &detail::hookRealloc, s.realRealloc);
            } else if (std::strcmp(name, "free") == 0) {
                found += detail::redirect(slot, &detail::hookFree, s.realFree);
            }
        }
    }
    return found == 4;
}

// Bytes the watched module holds in blocks it allocated since watch().
inline std::size_t liveHeapBytes() { return detail::state().liveBytes; }

inline bool probeIsExact() { return detail::state().realFree != nullptr && !detail::state().overflow; }

// From now on the watched module's malloc of exactly this many bytes fails
// (0 lifts it); answers how many were refused since the last call.
inline std::size_t refuseAllocationsOf(std::size_t bytes) {
    const std::size_t refused = detail::state().refusals;
    detail::state().refusedSize = bytes;
    detail::state().refusals = 0;
    return refused;
}

// Whether the address is the start of a block the watched module holds.
inline bool isLiveBlock(const void* address) {
    const detail::State& s = detail::state();
    for (std::size_t i = 0; i < s.liveCount; ++i) {
        if (s.live[i].address == address) {
            return true;
        }
    }
    return false;
}

#else

inline bool watch(void*) { return true; }

inline std::size_t liveHeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Whether the statistics follow small and large allocations and their release
// exactly.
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

#endif

} // namespace heapprobe
