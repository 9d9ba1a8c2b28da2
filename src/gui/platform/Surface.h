// The surface contract: what a platform provides for drawing. Device
// contexts, pens, brushes and fonts, lines, fills, text, blits and images.
// One implementation per platform: platform/win32 (GDI) and platform/raster
// (in-memory pixels, shared by the headless and x11 window systems). Shared
// toolkit code draws through nothing else.
//
// The contract is the classic GDI one, and the raster surface follows it
// pixel for pixel where the toolkit depends on it:
// - rectangles passed here are already normalised (left <= right,
//   top <= bottom) and exclusive of their right column and bottom row;
// - lines leave out their end pixel;
// - blits copy only the part of the source block that lies inside the
//   source surface (and the destination), never reading outside it.
//
// Threads: any thread may draw on the devices and objects it created; the
// surfaces keep no state shared between devices, so two GUI threads drawing
// at once do not meet here.
#pragma once

#include <cstdint>

#include "gui/FontTable.h"
#include "gui/PlatformHandles.h"
#include "gui/Rect.h"

namespace platform {

enum class PenStyle { solid, dot };
enum class RasterOp { copy, xorSource, andSource };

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
// The same copy in one step, leaving the destination unchanged where the
// source equals keyColour (red, green and blue). False, with nothing drawn,
// when the platform has no such blit: the caller then combines plain blits.
bool keyedBlit(DeviceHandle destination, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               DeviceHandle source, std::int32_t sourceX, std::int32_t sourceY, std::uint32_t keyColour);

// Images.
ImageHandle createCompatibleImage(DeviceHandle device, std::int32_t width, std::int32_t height);
ImageHandle createMonochromeImage(std::int32_t width, std::int32_t height);
// A bitmap resource of the module given to setModuleHandle (gui/Platform.h);
// null when there is none.
ImageHandle loadImageResource(std::int32_t id);
bool imageSize(ImageHandle image, std::int32_t& width, std::int32_t& height);
void deleteImage(ImageHandle image);

} // namespace platform
