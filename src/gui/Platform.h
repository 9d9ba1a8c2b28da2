// Platform services for code above the toolkit (the editor's idle pump and
// its OLE bracket). Implemented by the backend the build selected.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start; wraps like the system tick count.
std::uint32_t tickCount();
void sleepMs(std::uint32_t milliseconds);
// Removes at most one pending paint request of the calling thread and
// dispatches it; true when there was one.
bool dispatchOnePaintMessage();
// Initialises the OLE layer for the calling thread; true on success (also
// when it was already initialised, which must be balanced as well).
bool oleInitialize();
// Only after a successful oleInitialize on the same thread.
void oleUninitialize();

}  // namespace platform
