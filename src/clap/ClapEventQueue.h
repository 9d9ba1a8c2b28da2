// The editor's gestures on their way to the host: the main thread (the
// editor's GUI thread) pushes, and whichever call hands events to the host
// pops them: process on the audio thread, or params.flush on the main
// thread while not processing. The host never runs those two at once, so
// the queue has one producer and one consumer at any time and needs no lock.
// A full queue drops the newest event: the effect already took the value,
// only the host's recording misses it.
#pragma once

#include <atomic>
#include <cstdint>

class ClapEventQueue {
  public:
    struct Event {
        std::uint16_t type; // CLAP_EVENT_PARAM_VALUE, _GESTURE_BEGIN or _GESTURE_END
        std::uint32_t parameter;
        double value; // units, for a value event
    };

    // Main thread; false when full.
    bool push(const Event& event) noexcept {
        const std::uint32_t tail = writeAt.load(std::memory_order_relaxed);
        if (tail - readAt.load(std::memory_order_acquire) == kCapacity) {
            return false;
        }
        slots[tail % kCapacity] = event;
        writeAt.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Audio thread (process) or main thread (flush); false when empty.
    bool pop(Event& event) noexcept {
        const std::uint32_t head = readAt.load(std::memory_order_relaxed);
        if (head == writeAt.load(std::memory_order_acquire)) {
            return false;
        }
        event = slots[head % kCapacity];
        readAt.store(head + 1, std::memory_order_release);
        return true;
    }

  private:
    // A drag sends a value per mouse step; flushes come at least once per block.
    static constexpr std::uint32_t kCapacity = 256;
    Event slots[kCapacity] = {};
    std::atomic<std::uint32_t> writeAt{0};
    std::atomic<std::uint32_t> readAt{0};
};
