// What a platform backend provides to the toolkit. One implementation per
// backend under platform/<name>/, chosen by the build; shared toolkit code
// talks to the platform through nothing else (plus gui/Platform.h).
//
// The contract is the classic GDI/USER one, and the software backend follows
// it pixel for pixel where the toolkit depends on it:
// - rectangles passed here are already normalised (left <= right,
//   top <= bottom) and exclusive of their right column and bottom row;
// - lines leave out their end pixel;
// - blits copy only the part of the source block that lies inside the
//   source surface (and the destination), never reading outside it.
#pragma once

#include <cstdint>

#include "gui/Colour.h"
#include "gui/FontTable.h"
#include "gui/PlatformHandles.h"
#include "gui/Point.h"
#include "gui/Rect.h"

class Frame;

namespace platform {

enum class PenStyle { solid, dot };
enum class RasterOp { copy, xorSource, andSource };

// Raw asynchronous state of the physical buttons and modifier keys.
enum : std::uint32_t {
    physicalLeft = 1,
    physicalMiddle = 2,
    physicalRight = 4,
    keyShift = 8,
    keyControl = 16,
    keyAlt = 32,
};

// Device contexts. A null source means "compatible with the screen".
DeviceHandle createCompatibleDevice(DeviceHandle source);
void deleteDevice(DeviceHandle device);
PenHandle currentPen(DeviceHandle device);
BrushHandle currentBrush(DeviceHandle device);
FontHandle currentFont(DeviceHandle device);
// Each select returns what was selected before.
PenHandle selectPen(DeviceHandle device, PenHandle pen);
BrushHandle selectBrush(DeviceHandle device, BrushHandle brush);
FontHandle selectFont(DeviceHandle device, FontHandle font);
ImageHandle selectImage(DeviceHandle device, ImageHandle image);
void setOpaqueBackground(DeviceHandle device, bool opaque);
// Both return the previous colour value.
std::uint32_t setBackgroundColour(DeviceHandle device, std::uint32_t colour);
std::uint32_t setTextColour(DeviceHandle device, std::uint32_t colour);

// Drawing objects; null when creation failed.
PenHandle createPen(PenStyle style, std::int32_t width, std::uint32_t colour);
PenHandle nullPen(); // stock object, never deleted
BrushHandle createSolidBrush(std::uint32_t colour);
FontHandle createFont(const FontDescription& description);
void deletePen(PenHandle pen);
void deleteBrush(BrushHandle brush);
void deleteFont(FontHandle font);

// Drawing.
void moveTo(DeviceHandle device, std::int32_t x, std::int32_t y);
void lineTo(DeviceHandle device, std::int32_t x, std::int32_t y);
void fillRect(DeviceHandle device, const Rect& area, BrushHandle brush);
// One line of text, vertically centred in area, no prefix processing;
// alignment: 1 centre, 2 right, anything else left.
void drawText(DeviceHandle device, const char* text, const Rect& area, std::int32_t alignment);
void blit(DeviceHandle destination, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
          DeviceHandle source, std::int32_t sourceX, std::int32_t sourceY, RasterOp op);

// Images.
ImageHandle createCompatibleImage(DeviceHandle device, std::int32_t width, std::int32_t height);
ImageHandle createMonochromeImage(std::int32_t width, std::int32_t height);
// A bitmap resource of the plug-in module; null when there is none.
ImageHandle loadImageResource(std::int32_t id);
bool imageSize(ImageHandle image, std::int32_t& width, std::int32_t& height);
void deleteImage(ImageHandle image);

// The blending library and its colour-keyed blit.
LibraryHandle loadLibrary(const char* name);
void* findSymbol(LibraryHandle library, const char* name);
void freeLibrary(LibraryHandle library);
// True when the version query succeeds and reports the NT family.
bool isNtFamily();
// Calls a TransparentBlt-shaped entry point.
bool callTransparentBlit(void* entry, DeviceHandle destination, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height, DeviceHandle source, std::int32_t sourceX, std::int32_t sourceY,
                         std::int32_t sourceWidth, std::int32_t sourceHeight, std::uint32_t keyColour);

// Input.
std::uint32_t asyncKeyState(); // physical* and key* bits
bool mouseButtonsSwapped();
Point cursorScreenPosition();
void setCursorScreenPosition(const Point& position);
void showCursor(bool show);
std::int32_t doubleClickTime();

// Windows. The child window delivers paint, button-press and destroy
// notifications to the Frame stored in its user-data slot (see Frame's
// platform* entry points).
// The module handle that owns resources and the window class.
void* moduleHandle();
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
