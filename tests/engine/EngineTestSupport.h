// Shared fixtures of the engine tests: the test host, the counting editor the
// effect gets without the plug-in module, and a view of the effect's internal
// state.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "TestEditor.h"
#include "TestHost.h"
#include "engine/MaximizerPlugin.h"

// The plug-in with its processing state readable by the tests.
class EffectProbe : public MaximizerPlugin {
  public:
    EffectProbe() : MaximizerPlugin(testHost) {}
    // Attaches a counting editor owned by the effect; answers it.
    CountingEditor* addEditor() {
        delete editorPointer(); // the one the plug-in asked for
        auto* e = new CountingEditor;
        attachEditor(e);
        return e;
    }
    double ceiling() const { return ceilingGain.load(); }
    double makeUp() const { return makeUpGain.load(); }
    std::int32_t cycle() const { return spectrum.getFrameCycle(); }
    std::int32_t fadeIn() const { return loop.fadeInSteps(); }
    std::int32_t active() const { return loop.isSignalActive() ? 1 : 0; }
    const PeakHold& fastFollower() const { return loop.fastFollower(); }
    const PeakHoldSmoothed& slowFollower() const { return loop.slowFollower(); }
    float base() const { return sampleRate; }
    // Every frame through the per-sample loop (true), or the segment path where it applies.
    void setPerSampleOnly(bool only) { loop.setPerSampleOnly(only); }
    std::int64_t segmentPathFrames() const { return loop.segmentPathFrames(); }
    // The segment path in SSE2 even where AVX2 runs.
    void limitEncoding(SegmentPath::Encoding most) { loop.limitEncoding(most); }
};

// Runs processReplacing over whole signals in blocks of the given length.
inline void runReplacing(MaximizerEffect& effect, std::vector<float>& left, std::vector<float>& right,
                         std::int32_t block) {
    for (std::size_t at = 0; at < left.size(); at += static_cast<std::size_t>(block)) {
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(block, left.size() - at));
        float* io[2] = {left.data() + at, right.data() + at};
        effect.processReplacing(io, io, n);
    }
}
