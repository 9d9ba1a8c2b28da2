// Proves that processing on one thread while a second changes parameters and
// reads meters and spectrum frames and a third selects programs is free of
// data races (run under ThreadSanitizer in the tsan build) and keeps every
// output bounded, and that a reader only ever sees whole frames.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"

namespace {

// Flags as an editor keeps them: the audio thread sets, the editor clears.
class FlagEditor : public CountingEditor {
  public:
    void postSpectrumUpdate() override { spectrumPending.store(true, std::memory_order_relaxed); }
    void postMetersUpdate() override { metersPending.store(true, std::memory_order_relaxed); }
    void setParameter(std::int32_t, float) override {}
    std::atomic<bool> spectrumPending{false};
    std::atomic<bool> metersPending{false};
};

std::uint32_t frameHash(const float* samples) {
    std::uint32_t h = 2166136261u;
    for (int i = 0; i < 2048; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &samples[i], 4);
        h = (h ^ bits) * 16777619u;
    }
    return h;
}

// Remembers a hash of every frame the audio thread hands over.
class RecordingPlugin : public MaximizerPlugin {
  public:
    RecordingPlugin() : MaximizerPlugin(testHost) {}
    void deliverSpectrum(std::int32_t index, const float* left, const float* right) override {
        const int n = delivered.load(std::memory_order_relaxed);
        hashes[n % 64].store(frameHash(left), std::memory_order_relaxed);
        delivered.store(n + 1, std::memory_order_relaxed);
        MaximizerPlugin::deliverSpectrum(index, left, right);
    }
    bool wasDelivered(std::uint32_t hash) const {
        for (const auto& h : hashes) {
            if (h.load(std::memory_order_relaxed) == hash) {
                return true;
            }
        }
        return false;
    }
    std::atomic<std::uint32_t> hashes[64] = {};
    std::atomic<int> delivered{0};
};

TEST(MaximizerThreadStress, ProcessingWhileTheControlsAndTheEditorWork) {
    RecordingPlugin effect;
    auto* editor = new FlagEditor;
    delete effect.editorPointer(); // the plug-in's own editor
    effect.attachEditor(editor);
    std::atomic<bool> done{false};
    std::atomic<int> badSamples{0};

    std::thread audio([&] {
        // Each frame carries a constant level per block so a torn frame
        // would show as two levels where the writer put one ramp.
        std::vector<float> left(256), right(256);
        std::uint32_t seed = 7;
        for (int block = 0; block < 3000; ++block) {
            for (int i = 0; i < 256; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const float v = static_cast<float>(static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
                left[i] = (block % 50 < 5) ? 0.0f : 1.5f * v;
                right[i] = -left[i];
            }
            float* io[2] = {left.data(), right.data()};
            effect.processReplacing(io, io, 256);
            for (int i = 0; i < 256; ++i) {
                if (!(std::fabs(left[i]) <= 0.999999f) || !(std::fabs(right[i]) <= 0.999999f)) {
                    badSamples.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
        done.store(true);
    });
    // Hosts select programs on their dispatcher thread while automation sets
    // parameters on another.
    std::thread programs([&] {
        std::uint32_t seed = 5;
        while (!done.load()) {
            seed = seed * 1664525u + 1013904223u;
            effect.setProgram(static_cast<std::int32_t>((seed >> 8) % 5));
            std::this_thread::yield();
        }
    });

    int framesRead = 0;
    std::uint32_t seed = 99;
    while (!done.load()) {
        seed = seed * 1664525u + 1013904223u;
        const std::int32_t index = static_cast<std::int32_t>((seed >> 10) % 5);
        effect.setParameter(index, static_cast<float>((seed >> 16) % 1000) / 999.0f);
        char text[32];
        effect.getParameterDisplay(index, text);
        effect.getParameter(8);
        if (editor->metersPending.exchange(false, std::memory_order_relaxed)) {
            EXPECT_LE(effect.getDisplayValue(9), 1.0f);
            EXPECT_LE(effect.getDisplayValue(10), 1.0f);
        }
        if (editor->spectrumPending.exchange(false, std::memory_order_relaxed)) {
            const auto* left = static_cast<const float*>(effect.getDisplayBuffer(6));
            const auto* right = static_cast<const float*>(effect.getDisplayBuffer(7));
            // The right input is the negated left one; the limiter treats both
            // alike, so every whole frame is antisymmetric.
            for (int i = 0; i < 2048; ++i) {
                ASSERT_EQ(left[i], -right[i]) << "frame " << framesRead << " sample " << i;
            }
            EXPECT_TRUE(effect.wasDelivered(frameHash(left))) << "a frame mixed from two captures";
            ++framesRead;
        }
        std::this_thread::yield();
    }
    audio.join();
    programs.join();
    EXPECT_EQ(badSamples.load(), 0);
    EXPECT_GT(framesRead, 0);
}

} // namespace
