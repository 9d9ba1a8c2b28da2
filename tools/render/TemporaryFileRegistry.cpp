#include "TemporaryFileRegistry.h"

#include <atomic>
#include <cstring>
#include <unistd.h>

namespace {

// More than the files a run writes at once (one per job, and jobs beyond the
// core count gain nothing).
constexpr int kSlots = 64;
constexpr std::size_t kPathBytes = 4096;

// A slot is claimed (free -> writing), filled, then published (-> ready);
// the handler reads only ready slots. Removal goes back to free.
enum : int { kFree = 0, kWriting = 1, kReady = 2 };
std::atomic<int> state[kSlots];
char paths[kSlots][kPathBytes];

} // namespace

void TemporaryFileRegistry::add(const std::string& path) {
    if (path.size() >= kPathBytes) {
        return;
    }
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (state[i].compare_exchange_strong(expected, kWriting)) {
            std::memcpy(paths[i], path.c_str(), path.size() + 1);
            state[i].store(kReady);
            return;
        }
    }
}

void TemporaryFileRegistry::remove(const std::string& path) {
    for (int i = 0; i < kSlots; ++i) {
        if (state[i].load() == kReady && path == paths[i]) {
            state[i].store(kFree);
            return;
        }
    }
}

void TemporaryFileRegistry::removeAllNow() {
    for (int i = 0; i < kSlots; ++i) {
        if (state[i].load() == kReady) {
            unlink(paths[i]);
        }
    }
}
