// Proves that an hour of varied audio, processed offline at full speed with
// all five parameters automated on every block, keeps every output sample
// within the ceiling, never leaves a non-finite value in the effect's state,
// gives the same output twice, and keeps memory use flat (peak resident size
// after 10 and after 60 minutes of audio).
//
// The build chooses the length (ORVANTA_LONG_RUN_DEFAULT_MINUTES: the full hour
// natively, less under sanitizers and wine); ORVANTA_LONG_RUN_MINUTES in the
// environment sets any length. Runs shorter than an hour take their first
// memory figure at a sixth of the length.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ProcessMemory.h"
#include "TestHost.h"
#include "VariedSignal.h"
#include "engine/MaximizerPlugin.h"

namespace {

constexpr double kRate = 44100.0;
constexpr std::int32_t kLongestBlock = 4096;

// The plug-in with its running state open to inspection.
class StateProbe : public MaximizerPlugin {
  public:
    StateProbe() : MaximizerPlugin(testHost) {}
    double ceiling() const { return ceilingGain.load(); }
    bool stateFinite() const {
        const double values[] = {loop.gainSmoother().last(),
                                 loop.fastFollower().getEnvelope(),
                                 loop.slowFollower().getEnvelope(),
                                 loop.slowFollower().getAttackCoeff(),
                                 loop.dcBlocker(0).getMean(),
                                 loop.dcBlocker(1).getMean(),
                                 meters.getLeft(),
                                 meters.getRight(),
                                 meters.getPeakLeft(),
                                 meters.getPeakRight(),
                                 makeUpGain.load(),
                                 ceilingGain.load()};
        for (double v : values) {
            if (!std::isfinite(v)) {
                return false;
            }
        }
        for (std::int32_t i = 0; i < LimiterLoop::kDelayLength; ++i) {
            if (!std::isfinite(loop.delayedAt(0, i)) || !std::isfinite(loop.delayedAt(1, i))) {
                return false;
            }
        }
        for (std::int32_t age = 0; age < GainSmoother::kHistoryLength; ++age) {
            if (!std::isfinite(loop.gainSmoother().historyAt(age))) {
                return false;
            }
        }
        return true;
    }
};

int runMinutes() {
    if (const char* text = std::getenv("ORVANTA_LONG_RUN_MINUTES")) {
        return std::max(1, std::atoi(text));
    }
    return ORVANTA_LONG_RUN_DEFAULT_MINUTES;
}

struct RunFigures {
    std::uint64_t digest = 14695981039346656037ull; // FNV-1a over the output bits
    std::uint64_t frames = 0;
    std::uint64_t boundViolations = 0;
    std::uint64_t firstViolationFrame = 0;
    std::uint64_t nonFiniteStates = 0;
    std::uint64_t peakAtCheckpoint = 0;
    std::uint64_t peakAtEnd = 0;
    double seconds = 0.0;
};

void addToDigest(std::uint64_t& digest, const float* samples, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &samples[i], sizeof bits);
        digest = (digest ^ bits) * 1099511628211ull;
    }
}

float clampUnit(double v) { return static_cast<float>(std::min(1.0, std::max(0.0, v))); }

RunFigures runOnce(std::uint64_t totalFrames, std::uint64_t checkpointFrame) {
    const auto start = std::chrono::steady_clock::now();
    RunFigures figures;
    auto* effect = new StateProbe;
    AEffect* record = effect->getRecord();
    record->dispatcher(record, effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    record->dispatcher(record, effSetBlockSize, 0, kLongestBlock, nullptr, 0.0f);
    record->dispatcher(record, effMainsChanged, 0, 1, nullptr, 0.0f);

    VariedSignal signal(2026);
    TestRandom automation(7);
    std::vector<float> inLeft(kLongestBlock), inRight(kLongestBlock), outLeft(kLongestBlock), outRight(kLongestBlock);
    float mode = 0.0f;
    float spectrum = 0.0f;
    float meters = 0.0f;
    std::uint64_t block = 0;

    while (figures.frames < totalFrames) {
        // Block lengths as hosts use them, now and then odd ones.
        std::int32_t frames = automation.chance(0.8) ? (32 << (automation.nextBits() % 7))
                                                     : 1 + static_cast<std::int32_t>(automation.nextBits() % 4096);
        frames = static_cast<std::int32_t>(std::min<std::uint64_t>(frames, totalFrames - figures.frames));

        // Every parameter, every block: slow sweeps with jitter, now and then a jump.
        const double t = static_cast<double>(block++);
        double ceiling = 0.55 + 0.45 * std::sin(t / 1500.0) + automation.uniform(-0.02, 0.02);
        double makeUp = 0.5 + 0.5 * std::sin(t / 830.0 + 1.0) + automation.uniform(-0.02, 0.02);
        if (automation.chance(0.002)) {
            ceiling = automation.uniform();
            makeUp = automation.uniform();
        }
        if (automation.chance(0.002)) {
            mode = mode < 0.5f ? 1.0f : 0.0f;
        }
        if (automation.chance(0.001)) {
            spectrum = spectrum < 0.5f ? 1.0f : 0.0f;
        }
        if (automation.chance(0.001)) {
            meters = meters < 0.5f ? 1.0f : 0.0f;
        }
        record->setParameter(record, 0, clampUnit(ceiling));
        record->setParameter(record, 1, clampUnit(makeUp));
        record->setParameter(record, 2, spectrum);
        record->setParameter(record, 3, meters);
        record->setParameter(record, 4, mode);
        if (automation.chance(0.0001)) {
            // A transport stop as some hosts signal it.
            record->dispatcher(record, effMainsChanged, 0, 0, nullptr, 0.0f);
            record->dispatcher(record, effMainsChanged, 0, 1, nullptr, 0.0f);
        }

        signal.generate(inLeft.data(), inRight.data(), frames);
        float* inputs[2] = {inLeft.data(), inRight.data()};
        float* outputs[2] = {outLeft.data(), outRight.data()};
        float** destination = automation.chance(0.5) ? inputs : outputs; // in place or not
        record->processReplacing(record, inputs, destination, frames);

        const float bound = static_cast<float>(0.999999 * effect->ceiling());
        for (int c = 0; c < 2; ++c) {
            for (std::int32_t n = 0; n < frames; ++n) {
                const float y = destination[c][n];
                if (!(std::fabs(y) <= bound)) { // also catches NaN
                    if (figures.boundViolations++ == 0) {
                        figures.firstViolationFrame = figures.frames + static_cast<std::uint64_t>(n);
                    }
                }
            }
            addToDigest(figures.digest, destination[c], frames);
        }
        if (!effect->stateFinite()) {
            ++figures.nonFiniteStates;
        }

        const std::uint64_t before = figures.frames;
        figures.frames += static_cast<std::uint64_t>(frames);
        if (before < checkpointFrame && figures.frames >= checkpointFrame) {
            figures.peakAtCheckpoint = peakResidentBytes();
        }
    }
    figures.peakAtEnd = peakResidentBytes();
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return figures;
}

TEST(LongRun, AnHourOfAutomatedAudio) {
    const int minutes = runMinutes();
    const auto minuteFrames = static_cast<std::uint64_t>(60.0 * kRate);
    const std::uint64_t total = static_cast<std::uint64_t>(minutes) * minuteFrames;
    const std::uint64_t checkpoint = minutes >= 60 ? 10 * minuteFrames : total / 6;

    const RunFigures first = runOnce(total, checkpoint);
    const RunFigures second = runOnce(total, checkpoint);

    EXPECT_EQ(first.frames, total);
    EXPECT_EQ(first.boundViolations, 0u) << "first at frame " << first.firstViolationFrame;
    EXPECT_EQ(first.nonFiniteStates, 0u);
    EXPECT_EQ(first.digest, second.digest) << "two runs of the same audio differ";

    // Nothing is allocated while processing: the peak does not move after the
    // checkpoint (a page or two of slack for the test's own bookkeeping).
    EXPECT_GT(first.peakAtCheckpoint, 0u);
    EXPECT_LE(first.peakAtEnd, first.peakAtCheckpoint + 256 * 1024);

    const double checkpointMinutes = static_cast<double>(checkpoint) / static_cast<double>(minuteFrames);
    std::printf("%d minutes of audio in %.1f s and %.1f s (%.0fx real time); peak resident %.1f MiB after %.0f "
                "minutes, %.1f MiB after %d; digest %016llx\n",
                minutes, first.seconds, second.seconds, minutes * 60.0 / first.seconds,
                static_cast<double>(first.peakAtCheckpoint) / 1048576.0, checkpointMinutes,
                static_cast<double>(first.peakAtEnd) / 1048576.0, minutes,
                static_cast<unsigned long long>(first.digest));
    RecordProperty("peakResidentAtCheckpoint", std::to_string(first.peakAtCheckpoint));
    RecordProperty("peakResidentAtEnd", std::to_string(first.peakAtEnd));
}

} // namespace
