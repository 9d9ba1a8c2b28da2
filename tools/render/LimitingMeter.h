// How much of a file the effect limited, found by comparing the effect's
// latency-compensated output with what it would give if it did not limit:
// the input scaled by the make-up and ceiling gains (and, for the Orvanta3
// effect, passed through a model of its input stage: a DC blocker whose
// running mean restarts after a run of silence). A frame's gain is the output
// over that reference on the louder channel; a frame counts as limited when
// its gain is below 1 by more than 0.001 dB, and by more than the error of
// the DC model could account for. The first frames, where effects fade in after
// a start, are never counted as limited.
#pragma once

#include <cstdint>
#include <vector>

struct LimitingFigures {
    std::int64_t frames = 0;        // frames compared
    std::int64_t limitedFrames = 0; // frames with a gain below 1
    double smallestGain = 1.0;      // linear
    double limitedPercent() const { return frames > 0 ? 100.0 * limitedFrames / frames : 0.0; }
    double largestReductionDb() const;
};

class LimitingMeter {
  public:
    // referenceGain: the effect's make-up times its ceiling gain (linear).
    // dcBlock: model the Orvanta3 input stage at this sample rate.
    LimitingMeter(int channels, double referenceGain, bool dcBlock, double sampleRate);

    // Input frames in stream order (interleaved, channels wide).
    void addInput(const float* interleaved, std::int64_t frames);
    // The frames of constant levels (one per channel) the effect was given
    // before the input, whose output nobody keeps: they move the DC model
    // as they moved the effect's blocker.
    void preRoll(const float* levels, std::int64_t frames);
    // Compensated output frames in the same order; each is compared with the
    // input frame of the same position (which must have been added).
    void addOutput(const float* interleaved, std::int64_t frames);

    const LimitingFigures& figures() const { return result; }

  private:
    const int channels;
    const double gain;
    const bool dcBlock;
    const double meanStep; // the DC blocker's mean moves by 1/rate of each difference
    double mean[2] = {0.0, 0.0};
    double meanError[2] = {0.0, 0.0}; // bound of the model's error in mean
    int silentFrames = 0;
    std::int64_t inputFrames = 0;
    // The input stage's model over frames frameStride frames apart; keep
    // queues each frame's reference for the comparison.
    void model(const float* interleaved, std::int64_t frames, std::int64_t frameStride, bool keep);
    // Makes room for values more values after the written ones.
    void reserve(std::size_t values);

    // Reference frames not yet compared: pending[read .. written - 1], two
    // values per sample: the reference and the uncertainty of its DC model.
    // The vector only grows; compared values are dropped by moving the rest
    // to the front.
    std::vector<double> pending;
    std::size_t read = 0;
    std::size_t written = 0;
    LimitingFigures result;
};
