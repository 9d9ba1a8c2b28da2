/*
 * Drives an EffectHost over a pulled source and hands each processed block to a sink. run resumes
 * the effect, runs any pre-roll with its output discarded, then pulls blocks until the source
 * answers 0, then feeds latency frames of flush. For each block it works out how much of the start
 * still falls inside the latency, so the aligned part lines up with the input. Every exit suspends
 * the effect through one lambda. The mean tracked over the source becomes the flush level once
 * pre-roll is set.
 */
#include "EffectPass.h"

#include <algorithm>

#include "CpuClock.h"
#include "EffectHost.h"
#include "FileRenderer.h"

EffectPass::EffectPass(EffectHost& host, int channelCount, double* processTime)
    : effect(host), channels(channelCount), processSeconds(processTime) {
    const std::size_t block = static_cast<std::size_t>(effect.blockSize());
    // Room for one block of interleaved frames of one or two channels.
    interleavedIn.resize(block * channels);
    interleavedOut.resize(block * channels);
}

void EffectPass::setPreRoll(const float* levels, std::int64_t frames) {
    std::copy_n(levels, channels, preRollLevels);
    preRollFrames = frames;
    // Turns on mean tracking in run, even when frames is 0.
    settle = true;
}

EffectPass::Outcome EffectPass::run(const Source& source, const Sink& sink) {
    const std::int64_t block = effect.blockSize();
    // A negative reported latency counts as none.
    const std::int64_t latency = std::max(effect.latencySamples(), 0);
    std::int64_t produced = 0; // frames the effect has given back
    std::int64_t flushLeft = latency;
    bool inputEnded = false;
    double unused = 0.0;
    // Without settling, the mean stays 0: the tail is flushed with silence.
    double mean[2] = {preRollLevels[0], preRollLevels[1]};
    // When no place is given to collect CPU time, the time goes to a local that is thrown away.
    double& processTime = processSeconds != nullptr ? *processSeconds : unused;
    effect.resume();
    auto stop = [this](Outcome outcome) {
        effect.suspend();
        return outcome;
    };
    // Pre-roll output never reaches the sink and does not count toward produced.
    for (std::int64_t left = preRollFrames; left > 0;) {
        const std::int64_t frames = std::min(left, block);
        for (std::int64_t f = 0; f < frames; ++f) {
            std::copy_n(preRollLevels, channels, interleavedIn.begin() + f * channels);
        }
        CpuTimer timer(processTime);
        effect.processInterleaved(interleavedIn.data(), interleavedOut.data(), static_cast<int>(frames), channels);
        left -= frames;
    }
    for (;;) {
        if (FileRenderer::cancelled.load(std::memory_order_relaxed)) {
            return stop(Outcome::cancelled);
        }
        std::int64_t frames = 0;
        if (!inputEnded) {
            frames = source(interleavedIn.data(), block);
            if (frames < 0) {
                return stop(Outcome::sourceFailed);
            }
            if (settle) {
                // The mean as the effect's blocker follows it: 1/rate of each difference.
                const double step = 1.0 / effect.sampleRate();
                for (std::int64_t f = 0; f < frames; ++f) {
                    for (int c = 0; c < channels; ++c) {
                        // Moves at the same rate as the effect's one-second blocker: at 48 kHz,
                        // one second of constant input closes about 63% of the gap between the
                        // mean and that input.
                        mean[c] += (interleavedIn[f * channels + c] - mean[c]) * step;
                    }
                }
            }
            // A source that has ended is not asked again; the loop moves on to the flush.
            if (frames == 0) {
                inputEnded = true;
                continue;
            }
        } else {
            // Ends once latency frames of flush have gone through; with no latency, it ends right
            // after the source does.
            if (flushLeft == 0) {
                break;
            }
            // The effect's tail: silence in until the delayed output is out.
            frames = std::min(flushLeft, block);
            flushLeft -= frames;
            for (std::int64_t f = 0; f < frames; ++f) {
                for (int c = 0; c < channels; ++c) {
                    interleavedIn[f * channels + c] = static_cast<float>(mean[c]);
                }
            }
        }
        {
            CpuTimer timer(processTime);
            effect.processInterleaved(interleavedIn.data(), interleavedOut.data(), static_cast<int>(frames), channels);
        }
        // Frames still inside the latency are cut from the aligned part. With a latency of 1000
        // and a block of 512, the first block has no aligned frames, the second has 24 and every
        // later block is whole. The flush therefore makes the aligned total equal the input's.
        const std::int64_t skip = std::clamp<std::int64_t>(latency - produced, 0, frames);
        produced += frames;
        const Block out{interleavedOut.data() + skip * channels, frames - skip, interleavedOut.data(), frames};
        if (!sink(out)) {
            return stop(Outcome::sinkFailed);
        }
    }
    return stop(Outcome::done);
}
