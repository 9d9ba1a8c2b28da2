// Platform services for code above the toolkit (the editor's idle pump and
// its OLE bracket). Implemented by the backend the build selected.
#pragma once

#include <cstdint>

namespace platform {

// The module whose bitmap resources and window class the toolkit uses, given
// by the code that loaded it (the plug-in module's entry) before any editor
// is built; null until then, which a program linking the toolkit itself
// leaves it. Any thread; read when bitmaps are loaded and windows registered.
void setModuleHandle(void* handle);
void* moduleHandle();

// Milliseconds since an arbitrary start; wraps like the system tick count.
std::uint32_t tickCount();
void sleepMs(std::uint32_t milliseconds);
// Removes at most one pending paint request of the calling thread and
// dispatches it; true when there was one.
bool dispatchOnePaintMessage();
// Delivers the window system's pending notifications for the editor windows
// of the calling thread (paint, button press, destruction). Where the host's
// own message loop delivers them (Win32) there is nothing to do; on X11 the
// editor has its own display connection and its idle time is the only time
// its events can be read. Inside a notification (a control's tracking loop)
// only paint and destruction go through; presses wait until it returns.
void dispatchPendingEvents();
// Initialises the OLE layer for the calling thread; true on success (also
// when it was already initialised, which must be balanced as well).
bool oleInitialize();
// Only after a successful oleInitialize on the same thread.
void oleUninitialize();

} // namespace platform
