// Proves that the real DLL's editor can be opened and closed 200 times in one
// process (run under wine) and leaves nothing behind: no child window remains
// in the host window, the editor's window class is gone, the next kernel
// handle the process gets is the one it got before the cycles (handles are
// given out lowest free first, so a leaked handle moves it), and neither the
// committed private memory nor the heaps' busy bytes grow with the cycles.
// Wine reports neither GetProcessHandleCount nor per-process GDI and USER
// object counts (GetGuiResources) meaningfully: those are printed, not held.
// A further 20 instances are closed with effClose while their editor is open.
#include <gtest/gtest.h>

#include <windows.h>
// psapi.h uses the types windows.h declares.
#include <psapi.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "TestHost.h"
#include "loader/PluginLibrary.h"

namespace {

void pumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

HWND createHostWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "OrvantaCycleHost";
    RegisterClassA(&windowClass);
    return CreateWindowA("OrvantaCycleHost", "Orvanta3 cycle host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 500, 340,
                         nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

BOOL CALLBACK countWindow(HWND, LPARAM counter) {
    ++*reinterpret_cast<int*>(counter);
    return TRUE;
}

int childWindows(HWND parent) {
    int count = 0;
    EnumChildWindows(parent, countWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

struct Figures {
    DWORD handles = 0;     // GetProcessHandleCount, printed only
    DWORD gdiObjects = 0;  // GetGuiResources, printed only
    DWORD userObjects = 0; // GetGuiResources, printed only
    std::uintptr_t nextHandle = 0;
    std::uint64_t committedPrivate = 0;
    std::uint64_t heapBusy = 0;
};

// Committed private memory of the whole address space (heaps, images drawn
// off screen, DIB sections).
std::uint64_t committedPrivateBytes() {
    std::uint64_t total = 0;
    MEMORY_BASIC_INFORMATION region{};
    const char* address = nullptr;
    while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            total += region.RegionSize;
        }
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= address) {
            break;
        }
        address = next;
    }
    return total;
}

// Bytes in use in every heap of the process.
std::uint64_t heapBusyBytes() {
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    std::uint64_t total = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
                total += entry.cbData;
            }
        }
    }
    return total;
}

Figures measure() {
    Figures f;
    GetProcessHandleCount(GetCurrentProcess(), &f.handles);
    f.gdiObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    f.userObjects = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    HANDLE probe = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    f.nextHandle = reinterpret_cast<std::uintptr_t>(probe);
    CloseHandle(probe);
    f.committedPrivate = committedPrivateBytes();
    f.heapBusy = heapBusyBytes();
    return f;
}

// Audio that gives the displays frames and meter reports to draw.
void processSome(AEffect* effect, int blocks) {
    std::vector<float> left(1024), right(1024);
    static double phase = 0.0;
    for (int b = 0; b < blocks; ++b) {
        for (std::size_t i = 0; i < left.size(); ++i) {
            phase += 0.05;
            left[i] = static_cast<float>(1.5 * std::sin(phase));
            right[i] = static_cast<float>(0.8 * std::sin(phase * 3.1));
        }
        float* io[2] = {left.data(), right.data()};
        effect->processReplacing(effect, io, io, 1024);
    }
}

// One editor session as a host runs it: open, idle with audio going, close.
void session(AEffect* effect, HWND parent, bool close) {
    ASSERT_EQ(effect->dispatcher(effect, effEditOpen, 0, 0, parent, 0.0f), 1);
    for (int i = 0; i < 3; ++i) {
        processSome(effect, 5);
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
        pumpMessages();
    }
    if (close) {
        effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    }
    pumpMessages();
}

std::string editorClassName(HMODULE module) {
    char name[32];
    std::snprintf(name, sizeof name, "Plugin%08x",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(module) & 0xffffffffu));
    return name;
}

TEST(EditorCycles, TwoHundredOpenAndCloseLeaveNothingBehind) {
    PluginLibrary library;
    ASSERT_TRUE(library.load(ORVANTA_MODULE)) << library.error();
    HMODULE module = GetModuleHandleA(ORVANTA_MODULE_NAME);
    ASSERT_NE(module, nullptr);
    HWND parent = createHostWindow();
    ASSERT_NE(parent, nullptr);
    pumpMessages();
    AEffect* effect = library.instantiate(testHost);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);

    // The first sessions let the system set up what it keeps for good (fonts,
    // window-system caches); counting starts after them.
    for (int i = 0; i < 5; ++i) {
        session(effect, parent, true);
    }
    const Figures before = measure();
    for (int i = 0; i < 200; ++i) {
        session(effect, parent, true);
        ASSERT_EQ(childWindows(parent), 0) << "cycle " << i;
    }
    const Figures after = measure();

    // Instances closed by the host while their editor is open.
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    for (int i = 0; i < 20; ++i) {
        AEffect* other = library.instantiate(testHost);
        ASSERT_NE(other, nullptr);
        session(other, parent, false);
        EXPECT_EQ(childWindows(parent), 1);
        EXPECT_EQ(other->dispatcher(other, effClose, 0, 0, nullptr, 0.0f), 1);
        pumpMessages();
        ASSERT_EQ(childWindows(parent), 0) << "effClose left the editor window, instance " << i;
    }
    const Figures afterClose = measure();

    WNDCLASSEXA info{};
    info.cbSize = sizeof info;
    EXPECT_FALSE(GetClassInfoExA(module, editorClassName(module).c_str(), &info))
        << "the editor's window class is still registered";
    EXPECT_EQ(after.nextHandle, before.nextHandle);
    EXPECT_EQ(afterClose.nextHandle, before.nextHandle);
    // One leaked editor would keep its bitmaps and off-screen images (well
    // over 400 KiB) per session: 200 sessions would show as tens of MiB. The
    // slack is the allocators' own.
    const std::uint64_t slack = 2 * 1024 * 1024;
    EXPECT_LT(after.committedPrivate, before.committedPrivate + slack);
    EXPECT_LT(afterClose.committedPrivate, before.committedPrivate + slack);
    EXPECT_LT(after.heapBusy, before.heapBusy + slack / 4);
    EXPECT_LT(afterClose.heapBusy, before.heapBusy + slack / 4);
    std::printf("next handle %#lx -> %#lx -> %#lx; committed private %.2f -> %.2f -> %.2f MiB; heaps in use %.1f -> "
                "%.1f -> %.1f KiB; as reported: handles %lu -> %lu, GDI objects %lu -> %lu, USER objects %lu -> %lu\n",
                static_cast<unsigned long>(before.nextHandle), static_cast<unsigned long>(after.nextHandle),
                static_cast<unsigned long>(afterClose.nextHandle), before.committedPrivate / 1048576.0,
                after.committedPrivate / 1048576.0, afterClose.committedPrivate / 1048576.0, before.heapBusy / 1024.0,
                after.heapBusy / 1024.0, afterClose.heapBusy / 1024.0, static_cast<unsigned long>(before.handles),
                static_cast<unsigned long>(after.handles), static_cast<unsigned long>(before.gdiObjects),
                static_cast<unsigned long>(after.gdiObjects), static_cast<unsigned long>(before.userObjects),
                static_cast<unsigned long>(after.userObjects));
    DestroyWindow(parent);
}

} // namespace
