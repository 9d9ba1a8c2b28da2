// One run of an effect instance over a stream held elsewhere (a file being
// decoded, or a decoded file in memory), for the loudness and true-peak
// searches: blocks in, the output lined up with the input (the latency
// trimmed from the start, the tail flushed with silence) handed on block by
// block. Mono is processed as dual mono and the left output kept, as the
// file renderer does.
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
    using Sink = std::function<void(const float* interleaved, std::int64_t frames)>;

    // effect: opened and set up; channels: 1 or 2.
    EffectPass(EffectHost& effect, int channels);

    // Answers false when the source fails or a rendering is cancelled.
    bool run(const Source& source, const Sink& sink);

  private:
    EffectHost& effect;
    const int channels;
    std::vector<float> interleavedIn, interleavedOut, inLeft, inRight, outLeft, outRight;
};
