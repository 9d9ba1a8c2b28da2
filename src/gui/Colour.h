// An RGB colour with a spare byte. Only red, green and blue reach the
// platform and only they take part in comparisons; the spare byte is carried
// along (colourKeyDefault uses it to differ from plain black).
#pragma once

#include <cstdint>

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t spare = 0;

    constexpr Colour() = default;
    constexpr Colour(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t spare = 0)
        : red(red), green(green), blue(blue), spare(spare) {}

    // The platform's colour value: red + 256 green + 65536 blue.
    constexpr std::uint32_t platformValue() const {
        return std::uint32_t(red) | (std::uint32_t(green) << 8) | (std::uint32_t(blue) << 16);
    }
    static constexpr Colour fromPlatformValue(std::uint32_t value) {
        return Colour(std::uint8_t(value & 0xff), std::uint8_t((value >> 8) & 0xff),
                      std::uint8_t((value >> 16) & 0xff));
    }
    constexpr bool sameRgb(const Colour& other) const {
        return red == other.red && green == other.green && blue == other.blue;
    }
};

inline constexpr Colour colourKeyDefault{0, 0, 0, 255};
inline constexpr Colour white{255, 255, 255, 0};
inline constexpr Colour grey{127, 127, 127, 0};
inline constexpr Colour red{255, 0, 0, 0};
inline constexpr Colour green{0, 255, 0, 0};
inline constexpr Colour blue{0, 0, 255, 0};
inline constexpr Colour yellow{255, 255, 0, 0};
inline constexpr Colour magenta{255, 0, 255, 0};
inline constexpr Colour cyan{0, 255, 255, 0};
inline constexpr Colour black{0, 0, 0, 0};
