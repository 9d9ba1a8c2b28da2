// A pixel position in frame-window coordinates: origin at the top-left
// corner, v growing downward.
#pragma once

#include <cstdint>

struct Point {
    std::int32_t h = 0;
    std::int32_t v = 0;

    Point() = default;
    constexpr Point(std::int32_t h, std::int32_t v) : h(h), v(v) {}

    bool operator==(const Point& other) const { return h == other.h && v == other.v; }
    bool operator!=(const Point& other) const { return !(*this == other); }
};
