// The editor an effect gets in programs that link the engine without the
// plug-in module (engine tests, benchmarks): no GUI, it counts what the
// effect asks of it. TestEditor.cpp defines the host layer's editor factory
// to build one.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "host/HostEditor.h"

class CountingEditor : public HostEditor {
  public:
    std::int32_t getRect(ERect** out) override {
        *out = nullptr;
        return 0;
    }
    std::int32_t open(void*) override { return 0; }
    void close() override {}
    void idle() override {}
    void update() override {}
    void postUpdate() override {}
    void updateSpectrum() override {}
    void postSpectrumUpdate() override { ++spectrumPosts; }
    void updateMeters() override {}
    void postMetersUpdate() override { ++meterPosts; }
    std::int32_t onKeyDown(VstKeyCode&) override { return -1; }
    std::int32_t onKeyUp(VstKeyCode&) override { return -1; }
    std::int32_t setKnobMode(std::int32_t) override { return 0; }
    bool onWheel(float) override { return false; }
    void setParameter(std::int32_t index, float value) override {
        if (recordParameters) {
            parameters.emplace_back(index, value);
        }
    }

    int spectrumPosts = 0;
    int meterPosts = 0;
    // Off in the editor the factory builds: programs that automate for hours
    // would otherwise fill the record.
    bool recordParameters = true;
    std::vector<std::pair<std::int32_t, float>> parameters;
};
