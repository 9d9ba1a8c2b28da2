// The x11 backend's own interface, for its tests: the display connection the
// editor windows live on and what the backend counts about it. Any thread.
#pragma once

#include <cstdint>

#include "gui/PlatformHandles.h"

// Xlib's Display and Window, without the macros its header brings along.
struct _XDisplay;

namespace x11 {

using XWindow = unsigned long;

// The backend's own connection; null while no editor window class is registered.
_XDisplay* connection();
// X protocol errors reported on that connection since the process started
// (they are counted and otherwise ignored, so that they never end the host).
std::uint32_t errorCount();
// The X window behind an editor window handle; 0 when it is gone.
XWindow windowId(WindowHandle window);
// True while a slider drag has the cursor hidden.
bool cursorHidden();

// How the host hands its window over: the X window id in the pointer argument.
inline WindowHandle hostWindowHandle(XWindow window) {
    return reinterpret_cast<WindowHandle>(static_cast<std::uintptr_t>(window));
}

} // namespace x11
