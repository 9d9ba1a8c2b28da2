// A small effect for the editor tests: parameters 0 to 4 and the extended
// indices the editor reads (5 sample rate, 6/7 spectrum frames, 8 analyser
// off, 9/10 meters), settable from the test, and a host that records what the
// effect reports.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "host/EffectBaseEx.h"

struct HostCall {
    std::int32_t opcode;
    std::int32_t index;
    float value;
};

// One recording host per process is enough: tests run one at a time.
class RecordingHost {
  public:
    static RecordingHost& instance() {
        static RecordingHost host;
        return host;
    }
    static VstIntPtr VSTCALLBACK callback(AEffect*, std::int32_t opcode, std::int32_t index, VstIntPtr, void*,
                                          float opt) {
        RecordingHost& host = instance();
        std::function<void(std::int32_t)> hook;
        {
            std::lock_guard<std::mutex> lock(host.mutex);
            host.calls.push_back({opcode, index, opt});
            hook = host.onCall;
        }
        if (hook) {
            hook(opcode);
        }
        return opcode == audioMasterVersion ? 2400 : 0;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
        onCall = nullptr;
    }
    // Runs after each call is recorded (outside the lock), e.g. to call back
    // into the plug-in as hosts do.
    std::function<void(std::int32_t opcode)> onCall;
    std::vector<HostCall> callsWith(std::int32_t opcode) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<HostCall> found;
        for (const HostCall& call : calls) {
            if (call.opcode == opcode) {
                found.push_back(call);
            }
        }
        return found;
    }

  private:
    std::mutex mutex;
    std::vector<HostCall> calls;
};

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
