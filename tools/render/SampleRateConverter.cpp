/*
 * Converts interleaved 32-bit float audio between two sample rates through one libsoxr stream made
 * at very-high quality in the constructor and freed in the destructor. process passes input and
 * output buffers to soxr_process and reports frames taken and written.
 */
#include "SampleRateConverter.h"

#include <soxr.h>

SampleRateConverter::SampleRateConverter(int channels, double inputRate, double outputRate) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_error_t failure = nullptr;
    converter = soxr_create(inputRate, outputRate, static_cast<unsigned>(channels), &failure, &io, &quality, nullptr);
    if (failure != nullptr) {
        // On failure the message is kept for error() and converter stays null.
        lastError = failure;
        converter = nullptr;
    }
}

SampleRateConverter::~SampleRateConverter() {
    if (converter != nullptr) {
        soxr_delete(converter);
    }
}

std::int64_t SampleRateConverter::process(const float* in, std::int64_t inFrames, std::int64_t& consumed, float* out,
                                          std::int64_t outFrames) {
    std::size_t taken = 0;
    std::size_t given = 0;
    const soxr_error_t failure = soxr_process(converter, in, in != nullptr ? static_cast<std::size_t>(inFrames) : 0,
                                              &taken, out, static_cast<std::size_t>(outFrames), &given);
    if (failure != nullptr) {
        lastError = failure;
        // On failure consumed is zeroed and -1 returned, with the message kept for error().
        consumed = 0;
        return -1;
    }
    consumed = static_cast<std::int64_t>(taken);
    return static_cast<std::int64_t>(given);
}
