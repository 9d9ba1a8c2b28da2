// The true peak of a signal as an ideal reconstruction gives it, for checking
// the render tool's meter: the signal, padded with zeros to a power of two at
// least twice its length, is interpolated band-limited by zero-padding its
// spectrum (16 times as many points), and the largest magnitude is refined by
// a parabola through the interpolated points around it. Slow and
// memory-hungry (about 16 doubles of spectrum per sample and oversampling
// step), so meant for test signals of up to a few seconds.
#pragma once

#include <vector>

class ReferencePeakMeter {
  public:
    static constexpr int kFactor = 16;

    // Linear true peak of the interleaved signal over all its channels.
    static double truePeak(const std::vector<float>& interleaved, int channels);
    // Linear true peak of one channel.
    static double channelPeak(const std::vector<double>& samples);
};
