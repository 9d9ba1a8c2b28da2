// A rectangle in frame-window pixels. Every containment and intersection test
// of the toolkit is inclusive on all four edges: the right column and the
// bottom row belong to the rectangle when hit testing.
#pragma once

#include <cstdint>

#include "gui/Point.h"

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    Rect() = default;
    constexpr Rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
        : left(left), top(top), right(right), bottom(bottom) {}

    constexpr std::int32_t width() const { return right - left; }
    constexpr std::int32_t height() const { return bottom - top; }

    bool contains(const Point& p) const { return left <= p.h && p.h <= right && top <= p.v && p.v <= bottom; }
    // Touching edges count as intersecting.
    bool intersects(const Rect& other) const {
        return !(right < other.left || other.right < left || bottom < other.top || other.bottom < top);
    }
    Rect& offset(std::int32_t dh, std::int32_t dv) {
        left += dh;
        right += dh;
        top += dv;
        bottom += dv;
        return *this;
    }

    bool operator==(const Rect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const Rect& o) const { return !(*this == o); }
};
