// The window-system contract: what a platform provides around the drawing.
// The frame's child window and its notifications, input state, the cursor
// and drag and drop; the clock, idle pump and module handle that code above
// the toolkit uses are in gui/Platform.h. One implementation per platform:
// platform/win32, platform/x11 and platform/headless (scripted, for tests
// and tools).
//
// Threads: a window and everything done with it belong to the thread that
// created it (its GUI thread); the child window delivers its notifications
// on that thread to the Frame stored in its user-data slot (see Frame's
// platform* entry points). Several GUI threads may each own windows at once:
// what the window systems share between them (the class registry, the
// display connection) is guarded inside them.
#pragma once

#include <cstdint>

#include "gui/PlatformHandles.h"
#include "gui/Point.h"
#include "gui/Rect.h"

class Frame;

namespace platform {

// Raw asynchronous state of the physical buttons and modifier keys.
enum : std::uint32_t {
    physicalLeft = 1,
    physicalMiddle = 2,
    physicalRight = 4,
    keyShift = 8,
    keyControl = 16,
    keyAlt = 32,
};

// What a button press reports with its notification (Frame::
// platformButtonDown): the pressed button and any others down, as the user's
// primary and secondary buttons (any swap applied), and the modifiers, all as
// they were at the press. The tracking loops that follow poll asyncKeyState.
enum : std::int32_t {
    pressPrimary = 1,
    pressMiddle = 2,
    pressSecondary = 4,
    pressShift = 8,
    pressControl = 16,
    pressAlt = 32,
};

// Input.
std::uint32_t asyncKeyState(); // physical* and key* bits, live
bool mouseButtonsSwapped();
Point cursorScreenPosition();
void setCursorScreenPosition(const Point& position);
void showCursor(bool show);

// Windows.
bool registerWindowClass(const char* className);
void unregisterWindowClass(const char* className);
WindowHandle createChildWindow(const char* className, const char* title, WindowHandle parent, std::int32_t width,
                               std::int32_t height, Frame* frame);
void setWindowFrame(WindowHandle window, Frame* frame);
void destroyWindow(WindowHandle window);
Rect windowScreenRect(WindowHandle window);
DeviceHandle windowDevice(WindowHandle window);
void releaseWindowDevice(WindowHandle window, DeviceHandle device);

// Drag and drop onto a frame's window.
bool registerDropTarget(WindowHandle window, Frame* frame);
void revokeDropTarget(WindowHandle window);

} // namespace platform
