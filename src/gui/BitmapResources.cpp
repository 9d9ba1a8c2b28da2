/*
 * Keeps every registered resource entry in one list, searched newest first so that later
 * registrations shadow earlier ones with the same id.
 */
#include "gui/BitmapResources.h"

#include <memory>
#include <vector>

namespace {

struct Registry {
    std::vector<BitmapResource> entries;
    std::vector<std::unique_ptr<unsigned char[]>> ownedData;
};

// Built on first use: generated tables register during static initialisation.
Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace

void registerBitmapResources(const BitmapResource* table, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        registry().entries.push_back(table[i]);
    }
}

void registerBitmapResource(std::int32_t id, const unsigned char* data, std::size_t size) {
    // The entry points into the copy, and ownedData keeps the buffer alive; moving the unique_ptr
    // does not move the bytes, so the pointer stays valid.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
    for (std::size_t i = 0; i < size; ++i) {
        copy[i] = data[i];
    }
    registry().entries.push_back({id, copy.get(), size});
    registry().ownedData.push_back(std::move(copy));
}

void unregisterBitmapResource(std::int32_t id) {
    auto& entries = registry().entries;
    // Walks backward so that erasing an entry does not skip the next one; every entry with the id
    // is removed.
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (entries[i].id == id) {
            entries.erase(entries.begin() + std::ptrdiff_t(i));
        }
    }
}

const BitmapResource* findBitmapResource(std::int32_t id) {
    const auto& entries = registry().entries;
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (entries[i].id == id) {
            // A pointer into the vector: any later registration or unregistration may move it, so
            // use it before changing the registry.
            return &entries[i];
        }
    }
    return nullptr;
}
