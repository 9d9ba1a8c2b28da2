// Opaque handles for the objects a platform backend hands out. Each backend
// decides what stands behind them; shared code only stores and passes them.
#pragma once

struct PlatformDevice;
struct PlatformPen;
struct PlatformBrush;
struct PlatformFont;
struct PlatformImage;
struct PlatformWindow;

using DeviceHandle = PlatformDevice*;
using PenHandle = PlatformPen*;
using BrushHandle = PlatformBrush*;
using FontHandle = PlatformFont*;
using ImageHandle = PlatformImage*;
using WindowHandle = PlatformWindow*;
