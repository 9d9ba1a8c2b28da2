// Bitmap resources on builds without a resource section: BMP file images
// compiled into the program, found by resource id. A generated table (see
// orvanta_add_bitmaps in BitmapResources.cmake) registers itself at start-up;
// tests may register their own images.
#pragma once

#include <cstddef>
#include <cstdint>

struct BitmapResource {
    std::int32_t id;
    const unsigned char* data; // a whole .bmp file
    std::size_t size;
};

// The table must outlive every lookup (static data). Later ids shadow earlier ones.
void registerBitmapResources(const BitmapResource* table, std::size_t count);
// Copies the bytes; for images built at run time.
void registerBitmapResource(std::int32_t id, const unsigned char* data, std::size_t size);
void unregisterBitmapResource(std::int32_t id);
// Null when no image has that id.
const BitmapResource* findBitmapResource(std::int32_t id);

// Registers a table from a static object's constructor.
struct BitmapResourceTable {
    BitmapResourceTable(const BitmapResource* table, std::size_t count) { registerBitmapResources(table, count); }
};
