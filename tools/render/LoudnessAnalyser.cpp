#include "LoudnessAnalyser.h"

#include <algorithm>
#include <cmath>

#include <ebur128.h>
#include <sndfile.h>

#include "CpuClock.h"
#include "TruePeakMeter.h"

namespace {
// Blocks queued before the producer waits: a few hundred milliseconds of
// audio at the usual block sizes.
constexpr std::size_t kMaxQueuedBlocks = 32;
// Momentary and short-term windows in 100 ms steps.
constexpr int kMomentarySteps = 4;
constexpr int kShortTermSteps = 30;

double energyOf(double lufs) { return std::isfinite(lufs) ? std::pow(10.0, (lufs + 0.691) * 0.1) : 0.0; }
double lufsOf(double energy) { return energy > 0.0 ? 10.0 * std::log10(energy) - 0.691 : -HUGE_VAL; }

// The largest momentary and short-term loudness: the mean energy of the last
// 4 and 30 steps of 100 ms, with silence before the first.
class WindowMaxima {
  public:
    void addStep(double energy) {
        steps[next % kShortTermSteps] = energy;
        ++next;
        double momentary = 0.0;
        double shortTerm = 0.0;
        for (int k = 0; k < kShortTermSteps; ++k) {
            const double e = steps[(next - 1 - k) % kShortTermSteps];
            shortTerm += e;
            momentary += k < kMomentarySteps ? e : 0.0;
        }
        maxMomentary = std::max(maxMomentary, momentary / kMomentarySteps);
        maxShortTerm = std::max(maxShortTerm, shortTerm / kShortTermSteps);
    }
    double maxMomentary = 0.0;
    double maxShortTerm = 0.0;

  private:
    double steps[kShortTermSteps] = {};
    long next = kShortTermSteps; // keeps the indices above non-negative
};

} // namespace

LoudnessAnalyser::LoudnessAnalyser(int channelCount, int rate, float clip)
    : channels(channelCount), sampleRate(rate), clipLevel(clip), worker(&LoudnessAnalyser::run, this) {}

float LoudnessAnalyser::clipLevelOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 127.0f / 128.0f;
    case SF_FORMAT_PCM_16:
        return 32767.0f / 32768.0f;
    case SF_FORMAT_PCM_24:
        return 8388607.0f / 8388608.0f;
    default:
        return 1.0f;
    }
}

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
    ebur128_state* state = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                                        EBUR128_MODE_I | EBUR128_MODE_LRA);
    // A mono file's one channel is weighted 1, as BS.1770 has it and as
    // libebur128 and ffmpeg do by default: what is measured is what is
    // written, not its playback on two loudspeakers.
    TruePeakMeter truePeak(channels, clipLevel);
    WindowMaxima maxima;
    // libebur128's 100 ms step, in frames.
    const std::size_t step = (static_cast<std::size_t>(sampleRate) + 5) / 10;
    std::size_t intoStep = 0;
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
        // Fed in pieces that end on the 100 ms steps, after each of which the
        // last step's energy is read.
        for (std::size_t done = 0; state != nullptr && done < frames;) {
            const std::size_t piece = std::min(frames - done, step - intoStep);
            ebur128_add_frames_float(state, block.data() + done * channels, piece);
            done += piece;
            intoStep += piece;
            if (intoStep == step) {
                intoStep = 0;
                double lufs = -HUGE_VAL;
                ebur128_loudness_window(state, 100, &lufs);
                maxima.addStep(energyOf(lufs));
            }
        }
        busy += threadCpuSeconds() - start;
        std::lock_guard<std::mutex> lock(mutex);
        spare.push_back(std::move(block));
    }

    const double start = threadCpuSeconds();
    figures.samplePeak = truePeak.samplePeak();
    figures.truePeak = truePeak.peak();
    for (int c = 0; c < channels && c < 2; ++c) {
        figures.channelSamplePeak[c] = truePeak.samplePeak(c);
    }
    figures.clippedSamples = truePeak.clippedSamples();
    figures.maxMomentaryLufs = lufsOf(maxima.maxMomentary);
    figures.maxShortTermLufs = lufsOf(maxima.maxShortTerm);
    if (state != nullptr) {
        double loudness = -HUGE_VAL;
        if (ebur128_loudness_global(state, &loudness) == EBUR128_SUCCESS) {
            figures.integratedLufs = loudness;
        }
        double range = 0.0;
        if (ebur128_loudness_range(state, &range) == EBUR128_SUCCESS) {
            figures.loudnessRangeLu = range;
        }
        ebur128_destroy(&state);
    }
    figures.busySeconds = busy + threadCpuSeconds() - start;
}
