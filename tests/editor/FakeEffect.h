// A small effect for the editor tests: parameters 0 to 4 and the extended
// indices the editor reads (5 sample rate, 6/7 spectrum frames, 8 analyser
// off, 9/10 meters), settable from the test, reporting to the recording host.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "RecordingHost.h"
#include "host/EffectBaseEx.h"

class FakeEffect : public EffectBaseEx {
  public:
    FakeEffect() : EffectBaseEx(&RecordingHost::callback, 1, 5), left(4096, 0.0f), right(4096, 0.0f) {
        for (auto& value : parameters) {
            value.store(0.0f);
        }
        parameters[0].store(1.0f);
        sampleRateMHz.store(0.0441f);
    }
    void process(float**, float**, std::int32_t) override {}

    // Any thread, like a host's automation.
    void setParameter(std::int32_t index, float value) override {
        if (index < 0 || index > 4) {
            return;
        }
        parameters[index].store(value);
        if (editor != nullptr) {
            editor->setParameter(index, value);
        }
    }
    float getParameter(std::int32_t index) override {
        if (index >= 0 && index <= 4) {
            return parameters[index].load();
        }
        if (index == 5) {
            return sampleRateMHz.load();
        }
        if (index == 8) {
            return analyserOff.load();
        }
        return 0.0f;
    }
    void* getDisplayBuffer(std::int32_t index) override {
        return index == 6 ? left.data() : index == 7 ? right.data() : nullptr;
    }
    float getDisplayValue(std::int32_t index) override {
        return index == 9 ? meterLeft.load() : index == 10 ? meterRight.load() : 0.0f;
    }

    std::array<std::atomic<float>, 5> parameters;
    std::atomic<float> sampleRateMHz;
    std::atomic<float> analyserOff{0.0f};
    std::atomic<float> meterLeft{0.0f};
    std::atomic<float> meterRight{0.0f};
    std::vector<float> left;
    std::vector<float> right;
};
