#include "LoudnessAnalyser.h"

#include <cmath>

#include <ebur128.h>

#include "CpuClock.h"
#include "TruePeakMeter.h"

namespace {
// Blocks queued before the producer waits: a few hundred milliseconds of
// audio at the usual block sizes.
constexpr std::size_t kMaxQueuedBlocks = 32;
} // namespace

LoudnessAnalyser::LoudnessAnalyser(int channelCount, int rate)
    : channels(channelCount), sampleRate(rate), worker(&LoudnessAnalyser::run, this) {}

LoudnessAnalyser::~LoudnessAnalyser() {
    if (worker.joinable()) {
        finish();
    }
}

void LoudnessAnalyser::add(const float* interleaved, std::int64_t frames) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return queue.size() < kMaxQueuedBlocks; });
    std::vector<float> block;
    if (!spare.empty()) {
        block = std::move(spare.back());
        spare.pop_back();
    }
    block.assign(interleaved, interleaved + frames * channels);
    queue.push_back(std::move(block));
    changed.notify_all();
}

LoudnessFigures LoudnessAnalyser::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        ending = true;
        changed.notify_all();
    }
    worker.join();
    return figures;
}

void LoudnessAnalyser::run() {
    ebur128_state* state =
        ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate), EBUR128_MODE_I);
    // A mono file's one channel is weighted 1, as BS.1770 has it and as
    // libebur128 and ffmpeg do by default: what is measured is what is
    // written, not its playback on two loudspeakers.
    TruePeakMeter truePeak(channels);
    double busy = 0.0;
    for (;;) {
        std::vector<float> block;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return !queue.empty() || ending; });
            if (queue.empty()) {
                break;
            }
            block = std::move(queue.front());
            queue.pop_front();
            changed.notify_all();
        }
        const double start = threadCpuSeconds();
        const std::size_t frames = block.size() / static_cast<std::size_t>(channels);
        truePeak.add(block.data(), static_cast<std::int64_t>(frames));
        if (state != nullptr) {
            ebur128_add_frames_float(state, block.data(), frames);
        }
        busy += threadCpuSeconds() - start;
        std::lock_guard<std::mutex> lock(mutex);
        spare.push_back(std::move(block));
    }

    const double start = threadCpuSeconds();
    figures.samplePeak = truePeak.samplePeak();
    figures.truePeak = truePeak.peak();
    if (state != nullptr) {
        double loudness = -HUGE_VAL;
        if (ebur128_loudness_global(state, &loudness) == EBUR128_SUCCESS) {
            figures.integratedLufs = loudness;
        }
        ebur128_destroy(&state);
    }
    figures.busySeconds = busy + threadCpuSeconds() - start;
}
