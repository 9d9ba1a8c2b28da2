// The headless window system's own interface, for tests and native tools:
// windows that exist only as raster surfaces, whose input, clock and paint
// requests the caller scripts. Drawing is the raster surface's; its pixel
// access and image files are reachable from here too.
//
// Threads: windows, their class registry and the clock may be used from
// several GUI threads at once (each driving its own windows). The scripted
// input and OLE bookkeeping are one state for the process: set them up while
// no GUI thread runs, or from the one thread that tracks the mouse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/PlatformHandles.h"
#include "gui/Point.h"
#include "gui/Rect.h"
#include "gui/platform/raster/RasterPlatform.h"

namespace headless {

using raster::pixelsOf;
using raster::PixelView;
PixelView pixelsOf(WindowHandle window);

// Scripted input. onPoll runs before every read of the asynchronous button
// state, so a test can release a button after a given number of polls.
struct InputState {
    bool left = false;
    bool middle = false;
    bool right = false;
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool buttonsSwapped = false;
    Point cursor;                     // screen position
    std::int32_t cursorShowCount = 0; // hidden while negative
    std::uint32_t polls = 0;
    std::function<void()> onPoll;
};
InputState& input();

// The fake millisecond clock behind platform::tickCount; sleeping advances
// it. Assign to it only while no GUI thread reads it.
struct Clock {
    std::uint32_t now = 0;
    std::uint32_t slept = 0;
    std::function<void(std::uint32_t)> onSleep;
};
Clock& clock();

// The OLE bracket's bookkeeping; failInitialize makes the next initialisations fail.
struct OleState {
    std::int32_t outstanding = 0;
    bool failInitialize = false;
};
OleState& ole();

// A top-level window standing for the host's; children open at its origin.
WindowHandle createHostWindow(const Rect& screenRect);
// Destroys the children (they see the window-destroyed notification), then the window.
void destroyHostWindow(WindowHandle window);
void moveWindow(WindowHandle window, const Point& screenTopLeft);
bool isWindowAlive(WindowHandle window);
bool isWindowClassRegistered(const char* className);
// The first child window of a host window, or null.
WindowHandle firstChild(WindowHandle parent);
// Marks an area for repainting (the whole client area for an empty rect).
void invalidate(WindowHandle window, const Rect& area = Rect());
// Runs every pending paint of the calling thread's windows; returns how many ran.
std::int32_t paintPending();
// Moves the cursor over a client position, presses the physical button
// (1 left, 2 middle, 4 right) and delivers the button-press notification,
// which carries the buttons and modifiers of the input state at that moment.
// The button stays down: a test releases it (for instance from onPoll).
void pressButton(WindowHandle window, const Point& clientPoint, std::int32_t physicalButton = 1);
// Drops onto a window with a registered drop target, as the platform's drag
// and drop would: text is one block of blockSize bytes; file names longer
// than the 1023 characters a name buffer holds are skipped.
bool dropText(WindowHandle window, const char* text, std::size_t blockSize);
bool dropFiles(WindowHandle window, const std::vector<std::string>& names);

} // namespace headless
