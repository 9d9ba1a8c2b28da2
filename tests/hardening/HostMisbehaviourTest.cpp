// Proves the plug-in's answers to host habits outside the usual protocol:
// processing before the first resume or after a suspend, a sample rate set
// while suspended, blocks longer than the announced block size, and key
// events whose modifier float no integer can hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "TestHost.h"
#include "VariedSignal.h"
#include "engine/MaximizerPlugin.h"

namespace {

// One instance seen only through its record, as a host sees it.
class Instance {
  public:
    Instance() : record((new MaximizerPlugin(testHost))->getRecord()) {}
    ~Instance() { record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    VstIntPtr send(std::int32_t opcode, std::int32_t index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                   float opt = 0.0f) {
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    }
    // Processes a copy of the signal in blocks of the given length; answers the output.
    std::vector<float> process(const std::vector<float>& signal, std::int32_t block) {
        std::vector<float> left = signal, right = signal;
        for (std::size_t at = 0; at < left.size(); at += static_cast<std::size_t>(block)) {
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(block, left.size() - at));
            float* io[2] = {left.data() + at, right.data() + at};
            record->processReplacing(record, io, io, n);
        }
        left.insert(left.end(), right.begin(), right.end());
        return left;
    }

    AEffect* record;
};

std::vector<float> loudSignal(std::size_t frames, std::uint64_t seed = 3) {
    std::vector<float> left(frames), right(frames);
    VariedSignal signal(seed);
    signal.generate(left.data(), right.data(), static_cast<std::int32_t>(frames));
    for (float& v : left) {
        v *= 4.0f; // well into limiting
    }
    return left;
}

// A host that never sends effMainsChanged gets the processing of a resumed
// instance: construction leaves the same state a resume does.
TEST(HostMisbehaviour, ProcessingBeforeTheFirstResume) {
    const auto signal = loudSignal(30000);
    Instance never, resumed;
    resumed.send(effMainsChanged, 0, 1);
    EXPECT_EQ(never.process(signal, 512), resumed.process(signal, 512));
}

// Processing while suspended works from the cleared state, as after a
// resume: the audio is limited as usual (only the analyser stays off).
TEST(HostMisbehaviour, ProcessingAfterSuspend) {
    const auto signal = loudSignal(30000);
    Instance used, fresh;
    used.send(effMainsChanged, 0, 1);
    used.process(loudSignal(5000, 9), 256);
    used.send(effMainsChanged, 0, 0);
    fresh.send(effMainsChanged, 0, 1);
    const auto output = used.process(signal, 512);
    EXPECT_EQ(output, fresh.process(signal, 512));
    EXPECT_EQ(used.record->getParameter(used.record, 8), 1.0f); // analyser off while suspended
}

// A new rate while suspended takes effect for the next resume, exactly as if
// the instance had been made at that rate.
TEST(HostMisbehaviour, SampleRateWhileSuspended) {
    const auto signal = loudSignal(30000);
    Instance changed, fresh;
    changed.send(effMainsChanged, 0, 1);
    changed.process(loudSignal(5000, 9), 256);
    changed.send(effMainsChanged, 0, 0);
    changed.send(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    changed.send(effMainsChanged, 0, 1);
    fresh.send(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    fresh.send(effMainsChanged, 0, 1);
    EXPECT_EQ(changed.process(signal, 512), fresh.process(signal, 512));
    EXPECT_EQ(changed.record->getParameter(changed.record, 5), 96000.0f * 1e-6f);
}

// The announced block size is only a hint: longer blocks are processed in
// full, sample for sample as the same audio in announced-size blocks.
TEST(HostMisbehaviour, BlocksLongerThanAnnounced) {
    const auto signal = loudSignal(40000);
    Instance announcedSmall, reference;
    for (Instance* i : {&announcedSmall, &reference}) {
        i->send(effSetBlockSize, 0, 64);
        i->send(effMainsChanged, 0, 1);
    }
    EXPECT_EQ(announcedSmall.process(signal, 16384), reference.process(signal, 64));
}

// An editor that records the key codes it gets.
class KeyEditor : public HostEditor {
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
    void postSpectrumUpdate() override {}
    void updateMeters() override {}
    void postMetersUpdate() override {}
    std::int32_t onKeyDown(VstKeyCode& key) override {
        last = key;
        return 1;
    }
    std::int32_t onKeyUp(VstKeyCode& key) override { return onKeyDown(key); }
    std::int32_t setKnobMode(std::int32_t) override { return 0; }
    bool onWheel(float) override { return false; }
    VstKeyCode last{};
};

// The modifier is the low byte of opt truncated; floats no 32-bit integer can
// hold (NaN, infinities, 2^31 and beyond) give modifier 0 instead of an
// undefined conversion.
TEST(HostMisbehaviour, KeyModifiersFromAnyFloat) {
    MaximizerPlugin plugin(testHost);
    auto* editor = new KeyEditor;
    delete plugin.editorPointer();
    plugin.attachEditor(editor); // the plug-in owns and deletes it
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float opt;
        int modifier;
    } cases[] = {{3.9f, 3},          {-1.0f, 255}, {258.0f, 2},       {2147483520.0f, 128},
                 {2147483648.0f, 0}, {-2.0e9f, 0}, {1e30f, 0},        {-1e30f, 0},
                 {inf, 0},           {-inf, 0},    {std::nanf(""), 0}};
    for (const auto& c : cases) {
        editor->last.modifier = 77;
        EXPECT_EQ(plugin.getRecord()->dispatcher(plugin.getRecord(), effEditKeyDown, 65, 0x1234, nullptr, c.opt), 1);
        EXPECT_EQ(editor->last.modifier, c.modifier) << c.opt;
        EXPECT_EQ(editor->last.virt, 0x34);
    }
}

} // namespace
