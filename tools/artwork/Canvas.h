// An RGB picture the artwork is painted on: flat fills, lines, gradients,
// bevels, text in real fonts through FreeType and a 5-row pixel font for the
// smallest scale figures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

// Mix of a and b: t = 0 gives a, t = 1 gives b.
Rgb mix(const Rgb& a, const Rgb& b, double t);

enum class Face { sans, sansBold, narrow, narrowBold };
enum class Align { left, centre, right };

class Canvas {
  public:
    Canvas(int width, int height, Rgb fill);

    int width() const { return w; }
    int height() const { return h; }
    Rgb get(int x, int y) const { return pixels[static_cast<std::size_t>(y) * w + x]; }
    void set(int x, int y, Rgb colour);
    // Covers the pixel with `colour` at opacity alpha (0 to 1).
    void blend(int x, int y, Rgb colour, double alpha);

    // Rectangles are x0..x1-1, y0..y1-1.
    void fill(int x0, int y0, int x1, int y1, Rgb colour);
    void verticalGradient(int x0, int y0, int x1, int y1, Rgb top, Rgb bottom);
    void hline(int x0, int x1, int y, Rgb colour); // x0..x1 inclusive
    void vline(int x, int y0, int y1, Rgb colour); // y0..y1 inclusive
    // Outline of the rectangle x0..x1, y0..y1 (inclusive): light on the top
    // and left edge, dark on the bottom and right (raised), or the reverse.
    void bevel(int x0, int y0, int x1, int y1, Rgb topLeft, Rgb bottomRight);
    void copyFrom(const Canvas& source, int x, int y);
    // Copies the source block sx..sx+width-1, sy..sy+height-1 to x, y.
    void copyFrom(const Canvas& source, int x, int y, int sx, int sy, int width, int height);

    // Real-font text; y is the baseline. Returns the advance width.
    int text(const std::string& s, Face face, int pixelSize, int x, int y, Rgb colour, Align align = Align::left);
    int measure(const std::string& s, Face face, int pixelSize);
    // Baseline that centres capital letters of the font on row centreY.
    int capBaseline(Face face, int pixelSize, double centreY);
    // Height of capitals, rounded to pixels.
    int capHeight(Face face, int pixelSize);

    // The 5-row pixel font (capitals, digits, '-', '.', ':'); y is the top row.
    int pixelText(const std::string& s, int x, int y, Rgb colour, Align align = Align::left);
    static int pixelMeasure(const std::string& s);

    const std::vector<Rgb>& data() const { return pixels; }

  private:
    int w;
    int h;
    std::vector<Rgb> pixels;
};
