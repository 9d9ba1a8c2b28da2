// The eight fonts the toolkit knows, by id, and the text style bits.
#pragma once

#include <cstdint>

enum FontId : std::int32_t {
    systemFont = 0, // always bold
    hugeFont = 1,
    bigFont = 2,
    normalFont = 3,
    smallFont = 4,
    smallerFont = 5,
    tinyFont = 6,
    symbolFont = 7, // decorative family
};

enum TextStyle : std::int32_t {
    textBold = 1,
    textItalic = 2,
    textUnderline = 4,
};

enum TextAlignment : std::int32_t {
    alignLeft = 0,
    alignCentre = 1,
    alignRight = 2,
};

struct FontTableEntry {
    const char* face;
    std::int32_t defaultSize; // character height in pixels
};

inline constexpr std::int32_t fontCount = 8;
inline constexpr FontTableEntry fontTable[fontCount] = {
    {"Arial", 12}, {"Arial", 18}, {"Arial", 14}, {"Arial", 12},
    {"Arial", 11}, {"Arial", 10}, {"Arial", 9},  {"Symbol", 13},
};

// What the platform is asked for when a font is made; field meanings follow
// the classic logical-font record.
struct FontDescription {
    std::int32_t height = 0; // negative: character height in pixels
    std::int32_t weight = 400;
    bool italic = false;
    bool underline = false;
    bool decorative = false; // family; otherwise sans-serif with variable pitch
    const char* face = "Arial";
};
