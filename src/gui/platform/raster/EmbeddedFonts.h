// The font files the raster surface draws text with, compiled into the
// binary (EmbeddedFonts.cpp.in, filled in by the build from the system's
// font package), so that every machine draws the same pixels whatever fonts
// it has installed.
#pragma once

#include <cstddef>

namespace raster {

struct EmbeddedFont {
    const char* name; // the file's name, for caching and messages
    const unsigned char* data;
    std::size_t size;
};

// Any thread (constant data): Liberation Sans in the given style; every
// style is present.
const EmbeddedFont& embeddedSansFont(bool bold, bool italic);

} // namespace raster
