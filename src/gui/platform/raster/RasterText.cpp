// Single-line text with FreeType, laid out the way the platform's DrawText
// lays out one line: the line box is the font's ascent plus descent, centred
// vertically with integer halving, clipped to the rectangle. Every face is
// drawn with Liberation Sans, compiled into the binary (EmbeddedFonts.h):
// "Arial" has the same metrics; for "Symbol" its ASCII letters are mapped to
// the Greek letters the Symbol encoding puts there, which Liberation Sans has.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gui/platform/raster/EmbeddedFonts.h"
#include "gui/platform/raster/RasterTypes.h"

namespace raster {

namespace {

std::atomic<bool> antialiasing{true};

// FreeType's library and faces serve one thread at a time: every GUI thread
// draws its text under this lock.
std::mutex fontLock;

// The FreeType library with every face opened from it, released when the
// module is unloaded: hosts load and unload plug-ins many times in one
// process, and each load would otherwise leave its fonts behind.
struct FontLibrary {
    FT_Library library = nullptr;
    ~FontLibrary() {
        if (library != nullptr) {
            FT_Done_FreeType(library); // closes the faces too
        }
    }
};

// One FreeType library and one face per style for the whole process, opened
// on first use (from the embedded bytes, which FreeType reads in place) and
// kept until the module goes. Under fontLock.
FT_Face loadFace(bool bold, bool italic) {
    static FontLibrary fonts;
    static std::map<std::string, FT_Face> faces;
    FT_Library& library = fonts.library;
    if (library == nullptr && FT_Init_FreeType(&library) != 0) {
        return nullptr;
    }
    const EmbeddedFont& font = embeddedSansFont(bold, italic);
    auto found = faces.find(font.name);
    if (found != faces.end()) {
        return found->second;
    }
    FT_Face loaded = nullptr;
    if (FT_New_Memory_Face(library, font.data, FT_Long(font.size), 0, &loaded) != 0) {
        loaded = nullptr;
    }
    faces[font.name] = loaded;
    return loaded;
}

// Windows-1252 for the bytes 0x80 to 0x9F; the rest is Latin-1.
const std::uint16_t cp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

// The Symbol encoding's letters: A-Z and a-z in the order of the ASCII letters.
const char16_t symbolUpper[] = u"ΑΒΧΔΕΦΓΗΙϑΚΛΜΝΟΠΘΡΣΤΥςΩΞΨΖ";
const char16_t symbolLower[] = u"αβχδεφγηιϕκλμνοπθρστυϖωξψζ";

std::uint32_t codePoint(unsigned char c, bool symbol) {
    if (symbol) {
        if (c >= 'A' && c <= 'Z') {
            return symbolUpper[c - 'A'];
        }
        if (c >= 'a' && c <= 'z') {
            return symbolLower[c - 'a'];
        }
    }
    if (c >= 0x80 && c < 0xA0) {
        return cp1252High[c - 0x80];
    }
    return c;
}

std::uint32_t blend(std::uint32_t under, std::uint32_t over, std::uint32_t coverage) {
    std::uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        std::uint32_t a = (under >> shift) & 0xff, b = (over >> shift) & 0xff;
        std::uint32_t mixed = (a * (255 - coverage) + b * coverage + 127) / 255;
        result |= mixed << shift;
    }
    return result;
}

} // namespace

bool textAntialiasing() { return antialiasing.load(std::memory_order_relaxed); }

void setTextAntialiasing(bool enabled) { antialiasing.store(enabled, std::memory_order_relaxed); }

void drawTextLine(PlatformDevice* device, const char* text, const Rect& area, std::int32_t alignment) {
    if (device->image == nullptr || device->font == nullptr) {
        return;
    }
    const PlatformFont& font = *device->font;
    std::lock_guard<std::mutex> lock(fontLock);
    const bool antialiased = textAntialiasing();
    const bool bold = font.description.weight >= 600;
    FT_Face face = loadFace(bold, font.description.italic);
    if (face == nullptr) {
        return;
    }
    // Negative heights give the em size, positive ones the whole cell.
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const double unitsPerEm = face->units_per_EM;
    const double winAscent = os2 != nullptr ? os2->usWinAscent : face->ascender;
    const double winDescent = os2 != nullptr ? os2->usWinDescent : -face->descender;
    double emPixels = std::abs(font.description.height);
    if (font.description.height > 0) {
        emPixels = emPixels * unitsPerEm / (winAscent + winDescent);
    }
    if (emPixels <= 0) {
        emPixels = 12;
    }
    FT_UInt pixelSize = FT_UInt(std::lround(emPixels));
    if (FT_Set_Pixel_Sizes(face, 0, pixelSize) != 0) {
        return;
    }
    const std::int32_t ascent = std::int32_t(std::lround(winAscent * pixelSize / unitsPerEm));
    const std::int32_t descent = std::int32_t(std::lround(winDescent * pixelSize / unitsPerEm));
    const std::int32_t lineHeight = ascent + descent;
    const bool symbol = font.face == "Symbol";
    const FT_Int32 loadFlags = antialiased ? FT_LOAD_DEFAULT : (FT_LOAD_TARGET_MONO);
    const FT_Render_Mode renderMode = antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;

    // Advances in whole pixels, as the platform lays text out.
    std::vector<FT_UInt> glyphs;
    std::vector<std::int32_t> advances;
    std::int32_t textWidth = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
        FT_UInt index = FT_Get_Char_Index(face, codePoint(*c, symbol));
        std::int32_t advance = 0;
        if (FT_Load_Glyph(face, index, loadFlags) == 0) {
            advance = std::int32_t((face->glyph->advance.x + 32) >> 6);
        }
        glyphs.push_back(index);
        advances.push_back(advance);
        textWidth += advance;
    }
    std::int32_t x = area.left;
    if (alignment == 1) {
        x = area.left + (area.width() - textWidth) / 2;
    } else if (alignment == 2) {
        x = area.right - textWidth;
    }
    const std::int32_t y = area.top + (area.height() - lineHeight) / 2;

    // The text is clipped to its rectangle, on top of the device's own clip.
    PlatformDevice clipped = *device;
    Rect limit = area;
    if (device->hasClip) {
        limit.left = std::max(limit.left, device->clip.left);
        limit.top = std::max(limit.top, device->clip.top);
        limit.right = std::min(limit.right, device->clip.right);
        limit.bottom = std::min(limit.bottom, device->clip.bottom);
    }
    clipped.clip = limit;
    clipped.hasClip = true;
    if (device->opaque) {
        fillArea(&clipped, Rect(x, y, x + textWidth, y + lineHeight), device->background);
    }
    const PlatformImage& image = *device->image;
    std::int32_t penX = x;
    const std::int32_t baseline = y + ascent;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (FT_Load_Glyph(face, glyphs[i], loadFlags) == 0 && FT_Render_Glyph(face->glyph, renderMode) == 0) {
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            std::int32_t left = penX + face->glyph->bitmap_left;
            std::int32_t top = baseline - face->glyph->bitmap_top;
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                for (unsigned column = 0; column < bitmap.width; ++column) {
                    std::uint32_t coverage;
                    const unsigned char* line = bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch;
                    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                        coverage = (line[column >> 3] & (0x80 >> (column & 7))) != 0 ? 255 : 0;
                    } else {
                        coverage = line[column];
                    }
                    if (coverage == 0) {
                        continue;
                    }
                    std::int32_t px = left + std::int32_t(column), py = top + std::int32_t(row);
                    if (px < 0 || py < 0 || px >= image.width || py >= image.height) {
                        continue;
                    }
                    std::uint32_t under = image.pixels[std::size_t(py) * std::size_t(image.width) + std::size_t(px)];
                    putPixel(&clipped, px, py, coverage >= 255 ? device->text : blend(under, device->text, coverage));
                }
            }
        }
        penX += advances[i];
    }
    if (font.description.underline) {
        std::int32_t thickness = std::max<std::int32_t>(
            1, std::int32_t(std::lround(face->underline_thickness * double(pixelSize) / unitsPerEm)));
        std::int32_t position =
            baseline - std::int32_t(std::lround(face->underline_position * double(pixelSize) / unitsPerEm));
        fillArea(&clipped, Rect(x, position, x + textWidth, position + thickness), device->text);
    }
}

} // namespace raster
