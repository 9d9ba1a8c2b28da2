// Writes a canvas as a Windows bitmap file (8-bit palette or 24-bit) and as
// a PNG for looking at.
#pragma once

#include <string>
#include <vector>

#include "Canvas.h"

class BitmapWriter {
  public:
    // 8 bits per pixel: exact when the picture has at most 256 colours;
    // otherwise the most frequent colours stay exact and the rest are
    // reduced by median cut.
    // Colours in `keep` always stay exact (the ones the displays rely on).
    static bool writePalette(const Canvas& canvas, const std::string& path, const std::vector<Rgb>& keep = {});
    static bool writeTrueColour(const Canvas& canvas, const std::string& path);
    static bool writePng(const Canvas& canvas, const std::string& path);
    // Number of distinct colours.
    static int colourCount(const Canvas& canvas);
};
