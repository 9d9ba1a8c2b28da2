// One stored program: the five parameter values (ceiling, make-up, spectrum,
// meters, mode; each 0..1) and a name of at most 23 characters.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/MaximizerContract.h"

class MaximizerProgram {
  public:
    static constexpr std::int32_t kNumValues = maximizer::kNumParams;
    static constexpr std::int32_t kNameLength = 24; // with the terminator

    // Host's loading thread: all values 0, empty name.
    MaximizerProgram() noexcept;

    // Any thread: the parameter may be set from the host's automation (audio
    // thread) and from the editor at once, so the values are relaxed atomics.
    float value(std::int32_t index) const noexcept { return values[index].load(std::memory_order_relaxed); }
    void setValue(std::int32_t index, float v) noexcept { values[index].store(v, std::memory_order_relaxed); }

    // Host's UI thread: a longer name is cut to 23 characters; null writes "".
    void setName(const char* text) noexcept;
    // Host's UI thread: copies the name into a buffer of at least 24 bytes.
    void getName(char* text) const noexcept;
    const char* getNameText() const noexcept { return name; }

  private:
    std::atomic<float> values[kNumValues];
    char name[kNameLength];
};
