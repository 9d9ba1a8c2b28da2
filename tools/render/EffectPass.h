// One run of an effect instance over a stream held elsewhere (a file being
// decoded, or a decoded file in memory): blocks in, the effect's output
// handed on block by block both as it came and lined up with the input (the
// latency trimmed from the start, the tail flushed with silence). Mono is
// processed as dual mono and the left output kept. The file renderer and the
// loudness and true-peak searches both run their audio through it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class EffectHost;

class EffectPass {
  public:
    // Fills up to frames interleaved frames; answers the count, 0 at the end,
    // -1 on failure.
    using Source = std::function<std::int64_t(float* interleaved, std::int64_t frames)>;
    // One block of the effect's output. Output frame p lines up with input
    // frame p - latency: aligned starts after the latency, and over the whole
    // pass holds as many frames as the input; whole is the block as the
    // effect gave it, the latency at the start and the tail at the end.
    struct Block {
        const float* aligned;
        std::int64_t alignedFrames;
        const float* whole;
        std::int64_t wholeFrames;
    };
    // Answers false to stop the pass.
    using Sink = std::function<bool(const Block& block)>;

    enum class Outcome { done, sourceFailed, sinkFailed, cancelled };

    // effect: opened and set up; channels: 1 or 2. processSeconds, when
    // given, collects the CPU time spent in the effect.
    EffectPass(EffectHost& effect, int channels, double* processSeconds = nullptr);

    // For an effect that removes DC over a second: frames of constant levels
    // (one per channel) to run through it before the source, their output
    // thrown away, so that it starts settled on them; and its tail flushed
    // with the mean the source ended on rather than silence, so that the end
    // of a file with an offset is no step either.
    void setPreRoll(const float* levels, std::int64_t frames);

    // Stops at the next block when a rendering is cancelled.
    Outcome run(const Source& source, const Sink& sink);

  private:
    EffectHost& effect;
    const int channels;
    double* processSeconds;
    float preRollLevels[2] = {0.0f, 0.0f};
    std::int64_t preRollFrames = 0;
    bool settle = false;
    std::vector<float> interleavedIn, interleavedOut;
};
