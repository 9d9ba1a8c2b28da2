// Paints the nine editor bitmaps, 10001 to 10009. Sizes, image counts and
// the rows, columns and colours the displays draw over are fixed by the
// editor's code; everything else is the look.
#pragma once

#include <cstdint>
#include <vector>

#include "Canvas.h"

class ArtworkPainter {
  public:
    static Canvas background();    // 10001, 411 x 256
    static Canvas spectrumPanel(); // 10002, 300 x 100
    static Canvas meterPanel();    // 10003, 34 x 110
    static Canvas displayBack();   // 10004, 48 x 16
    static Canvas sliderBack();    // 10005, 48 x 16
    static Canvas sliderHandle();  // 10006, 48 x 12
    static Canvas onOffSwitch();   // 10007, 23 x 22, ON above OFF
    static Canvas modeSwitch();    // 10008, 67 x 22, AGGRESSIVE above SMOOTH
    static Canvas creditsSwitch(); // 10009, 255 x 30, product strip above credit line

    // Picture by resource id; 10009 is the only true-colour one.
    static Canvas paint(std::int32_t id);
    static bool isTrueColour(std::int32_t id) { return id == 10009; }
    // Colours a palette image must keep exactly: those the displays draw
    // next to or compare with.
    static std::vector<Rgb> exactColours();

  private:
    static void productStrip(Canvas& canvas, int x, int y);
};
