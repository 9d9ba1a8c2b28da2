// Converts interleaved float audio from one sample rate to another as a
// stream, with libsoxr at its very-high quality (flat to 0.91 of the lower
// Nyquist frequency, aliasing 170 dB down): the renderer converts before the
// effect, so that limiting and measuring happen at the rate delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct soxr;

class SampleRateConverter {
  public:
    SampleRateConverter(int channels, double inputRate, double outputRate);
    ~SampleRateConverter();
    SampleRateConverter(const SampleRateConverter&) = delete;
    SampleRateConverter& operator=(const SampleRateConverter&) = delete;

    // Empty when the converter could be made.
    const std::string& error() const { return lastError; }
    // Takes up to inFrames frames (nullptr: the input has ended, give back
    // what is held) and writes up to outFrames; answers the frames written
    // and sets consumed to the input frames taken.
    std::int64_t process(const float* in, std::int64_t inFrames, std::int64_t& consumed, float* out,
                         std::int64_t outFrames);

  private:
    soxr* converter = nullptr;
    std::string lastError;
};
