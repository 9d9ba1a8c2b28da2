/*
 * A simple RGB raster: row-major pixel storage, clipped plotting and blending, rectangles,
 * gradients, lines, bevels and copies, plus two text renderers. Anti-aliased text goes through
 * FreeType, whose library and faces are opened once and then cached. measure and text walk a
 * string with the same kerning and rounding steps, so the measured width matches what is drawn.
 * The pixel font is a built-in table of 5-row glyphs plotted as hard pixels. A missing font file
 * or pixel glyph ends the process with a message.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// Liberation Sans is metric-compatible with the Arial the editor's own text
// asks for; the narrow cut fits the long mode words into their 67-pixel box.
const char* facePath(Face face) {
    switch (face) {
    case Face::sans:
        return "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
    case Face::sansBold:
        return "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf";
    case Face::narrow:
        return "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf";
    case Face::narrowBold:
        return "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf";
    }
    return "";
}

// Starts FreeType on first use and opens each face once, keeping it in a static map for later
// calls. Any failure prints to stderr and exits with status 1.
FT_Face loadFace(Face face) {
    static FT_Library library = nullptr;
    static std::map<Face, FT_Face> faces;
    if (library == nullptr && FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "artwork: FreeType does not start\n");
        std::exit(1);
    }
    auto found = faces.find(face);
    if (found != faces.end()) {
        return found->second;
    }
    FT_Face loaded = nullptr;
    if (FT_New_Face(library, facePath(face), 0, &loaded) != 0) {
        std::fprintf(stderr, "artwork: missing font %s (Debian package fonts-liberation)\n", facePath(face));
        std::exit(1);
    }
    faces[face] = loaded;
    return loaded;
}

// Glyphs of the pixel font: five rows, '#' lit.
struct PixelGlyph {
    char c;
    const char* rows[5];
};

// All row strings of a glyph have the same length, which sets its width of 1 to 5 columns.
const PixelGlyph pixelGlyphs[] = {
    {'0', {"###", "#.#", "#.#", "#.#", "###"}},
    {'1', {".#", "##", ".#", ".#", ".#"}},
    {'2', {"###", "..#", "###", "#..", "###"}},
    {'3', {"###", "..#", ".##", "..#", "###"}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}},
    {'5', {"###", "#..", "###", "..#", "###"}},
    {'6', {"###", "#..", "###", "#.#", "###"}},
    {'7', {"###", "..#", ".#.", ".#.", ".#."}},
    {'8', {"###", "#.#", "###", "#.#", "###"}},
    {'9', {"###", "#.#", "###", "..#", "###"}},
    {'-', {"..", "..", "##", "..", ".."}},
    {'.', {".", ".", ".", ".", "#"}},
    {':', {".", "#", ".", "#", "."}},
    {' ', {"..", "..", "..", "..", ".."}},
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}},
    {'B', {"##.", "#.#", "##.", "#.#", "##."}},
    {'C', {".##", "#..", "#..", "#..", ".##"}},
    {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
    {'E', {"###", "#..", "##.", "#..", "###"}},
    {'F', {"###", "#..", "##.", "#..", "#.."}},
    {'G', {".##", "#..", "#.#", "#.#", ".##"}},
    {'H', {"#.#", "#.#", "###", "#.#", "#.#"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}},
    {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}},
    {'L', {"#..", "#..", "#..", "#..", "###"}},
    {'M', {"#...#", "##.##", "#.#.#", "#...#", "#...#"}},
    {'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}},
    {'O', {".#.", "#.#", "#.#", "#.#", ".#."}},
    {'P', {"##.", "#.#", "##.", "#..", "#.."}},
    {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'S', {".##", "#..", ".#.", "..#", "##."}},
    {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'U', {"#.#", "#.#", "#.#", "#.#", "###"}},
    {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
    {'W', {"#...#", "#...#", "#.#.#", "##.##", "#...#"}},
    {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}},
    {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}},
    {'Z', {"###", "..#", ".#.", "#..", "###"}},
    {'k', {"#..", "#.#", "##.", "#.#", "#.#"}},
    {'z', {"...", "###", ".#.", "#..", "###"}},
};

// Linear lookup. A character not in the table, such as a lowercase letter other than k or z, ends
// the program.
const PixelGlyph* pixelGlyph(char c) {
    for (const PixelGlyph& glyph : pixelGlyphs) {
        if (glyph.c == c) {
            return &glyph;
        }
    }
    std::fprintf(stderr, "artwork: no pixel glyph for '%c'\n", c);
    std::exit(1);
}

} // namespace

Rgb mix(const Rgb& a, const Rgb& b, double t) {
    auto channel = [t](int x, int y) { return static_cast<std::uint8_t>(std::lround(x + (y - x) * t)); };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

Canvas::Canvas(int width, int height, Rgb fill)
    : w(width), h(height), pixels(static_cast<std::size_t>(width) * height, fill) {}

// Out-of-range coordinates are ignored, so any drawing call may run partly or wholly off the
// canvas.
void Canvas::set(int x, int y, Rgb colour) {
    if (x >= 0 && y >= 0 && x < w && y < h) {
        pixels[static_cast<std::size_t>(y) * w + x] = colour;
    }
}

// Alpha is clamped to 0..1 and mixes the new colour over the pixel already there.
void Canvas::blend(int x, int y, Rgb colour, double alpha) {
    if (x >= 0 && y >= 0 && x < w && y < h) {
        Rgb& p = pixels[static_cast<std::size_t>(y) * w + x];
        p = mix(p, colour, std::clamp(alpha, 0.0, 1.0));
    }
}

// End coordinates are exclusive, unlike hline, vline and bevel: fill(0, 0, 3, 2) paints a 3 x 2
// block.
void Canvas::fill(int x0, int y0, int x1, int y1, Rgb colour) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            set(x, y, colour);
        }
    }
}

// Dividing by the row count minus one makes the first row exactly top and the last row (y1 - 1)
// exactly bottom. For 30 rows, row y0 + 29 gets t = 29 / 29. Bands of one or two rows use a
// divisor of 1.
void Canvas::verticalGradient(int x0, int y0, int x1, int y1, Rgb top, Rgb bottom) {
    const int rows = std::max(1, y1 - y0 - 1);
    for (int y = y0; y < y1; ++y) {
        const Rgb colour = mix(top, bottom, static_cast<double>(y - y0) / rows);
        for (int x = x0; x < x1; ++x) {
            set(x, y, colour);
        }
    }
}

// Both ends are inclusive, here and in vline.
void Canvas::hline(int x0, int x1, int y, Rgb colour) {
    for (int x = x0; x <= x1; ++x) {
        set(x, y, colour);
    }
}

void Canvas::vline(int x, int y0, int y1, Rgb colour) {
    for (int y = y0; y <= y1; ++y) {
        set(x, y, colour);
    }
}

// An inclusive outline. The top and left edges, including the top-right and bottom-left corners,
// take topLeft. The bottom and right edges start one pixel in, so they take bottomRight along with
// the bottom-right corner.
void Canvas::bevel(int x0, int y0, int x1, int y1, Rgb topLeft, Rgb bottomRight) {
    hline(x0, x1, y0, topLeft);
    vline(x0, y0, y1, topLeft);
    hline(x0 + 1, x1, y1, bottomRight);
    vline(x1, y0 + 1, y1, bottomRight);
}

void Canvas::copyFrom(const Canvas& source, int x, int y) { copyFrom(source, x, y, 0, 0, source.w, source.h); }

// Copies a width x height block starting at sx, sy; the destination is clipped by set.
void Canvas::copyFrom(const Canvas& source, int x, int y, int sx, int sy, int width, int height) {
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            set(x + col, y + row, source.get(sx + col, sy + row));
        }
    }
}

// Sets the pixel size on every call because one cached face serves all sizes. Each glyph advance
// is rounded from 26.6 fixed point, (a + 32) >> 6, while kerning is shifted down without rounding.
// text repeats exactly these steps, so its pen ends where this width says.
int Canvas::measure(const std::string& s, Face face, int pixelSize) {
    FT_Face ft = loadFace(face);
    FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(pixelSize));
    int advance = 0;
    FT_UInt previous = 0;
    for (unsigned char c : s) {
        const FT_UInt index = FT_Get_Char_Index(ft, c);
        if (previous != 0 && FT_HAS_KERNING(ft)) {
            FT_Vector kern;
            FT_Get_Kerning(ft, previous, index, FT_KERNING_DEFAULT, &kern);
            advance += static_cast<int>(kern.x >> 6);
        }
        FT_Load_Glyph(ft, index, FT_LOAD_DEFAULT);
        advance += static_cast<int>((ft->glyph->advance.x + 32) >> 6);
        previous = index;
    }
    return advance;
}

// Height of the capital H in whole pixels, rounded from 26.6 fixed point.
int Canvas::capHeight(Face face, int pixelSize) {
    FT_Face ft = loadFace(face);
    FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(pixelSize));
    FT_Load_Char(ft, 'H', FT_LOAD_DEFAULT);
    return static_cast<int>((ft->glyph->metrics.height + 32) >> 6);
}

// Worked: a cap height of 7 and centreY 42 give floor(42 + 3.5 + 0.5) = 46, so the capitals fill
// rows 39..45 around row 42.
int Canvas::capBaseline(Face face, int pixelSize, double centreY) {
    const int cap = capHeight(face, pixelSize);
    // Capitals occupy rows baseline - cap .. baseline - 1.
    return static_cast<int>(std::floor(centreY + cap / 2.0 + 0.5));
}

// Aligns by shifting x left by the full or half measured width, using integer division, so width
// 25 moves 12. It then renders each glyph and blends its coverage bytes as alpha at the pen plus
// the glyph's bitmap offsets; y is the baseline. Returns the measured width so callers can advance
// a pen.
int Canvas::text(const std::string& s, Face face, int pixelSize, int x, int y, Rgb colour, Align align) {
    const int width = measure(s, face, pixelSize);
    if (align == Align::centre) {
        x -= width / 2;
    } else if (align == Align::right) {
        x -= width;
    }
    FT_Face ft = loadFace(face);
    FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(pixelSize));
    int penX = x;
    FT_UInt previous = 0;
    for (unsigned char c : s) {
        const FT_UInt index = FT_Get_Char_Index(ft, c);
        if (previous != 0 && FT_HAS_KERNING(ft)) {
            FT_Vector kern;
            FT_Get_Kerning(ft, previous, index, FT_KERNING_DEFAULT, &kern);
            penX += static_cast<int>(kern.x >> 6);
        }
        FT_Load_Glyph(ft, index, FT_LOAD_DEFAULT | FT_LOAD_RENDER);
        const FT_Bitmap& bitmap = ft->glyph->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned col = 0; col < bitmap.width; ++col) {
                // pitch is the byte stride of one bitmap row, which can be larger than its width.
                const int coverage = bitmap.buffer[row * bitmap.pitch + col];
                if (coverage > 0) {
                    blend(penX + ft->glyph->bitmap_left + static_cast<int>(col),
                          y - ft->glyph->bitmap_top + static_cast<int>(row), colour, coverage / 255.0);
                }
            }
        }
        penX += static_cast<int>((ft->glyph->advance.x + 32) >> 6);
        previous = index;
    }
    return width;
}

// Adds each glyph's width plus a one-column gap, with no trailing gap: "-40" is 2 + 1 + 3 + 1 + 3
// = 10, and an empty string is 0.
int Canvas::pixelMeasure(const std::string& s) {
    int width = 0;
    for (char c : s) {
        width += static_cast<int>(std::string(pixelGlyph(c)->rows[0]).size()) + 1;
    }
    return width > 0 ? width - 1 : 0;
}

// Same alignment as text, but y is the top of the 5-row cell, and only '#' cells are set, with no
// blending.
int Canvas::pixelText(const std::string& s, int x, int y, Rgb colour, Align align) {
    const int width = pixelMeasure(s);
    if (align == Align::centre) {
        x -= width / 2;
    } else if (align == Align::right) {
        x -= width;
    }
    for (char c : s) {
        const PixelGlyph* glyph = pixelGlyph(c);
        const int glyphWidth = static_cast<int>(std::string(glyph->rows[0]).size());
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < glyphWidth; ++col) {
                if (glyph->rows[row][col] == '#') {
                    set(x + col, y + row, colour);
                }
            }
        }
        x += glyphWidth + 1;
    }
    return width;
}
