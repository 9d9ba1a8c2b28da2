#include "EffectPass.h"

#include <algorithm>

#include "EffectHost.h"
#include "FileRenderer.h"

EffectPass::EffectPass(EffectHost& host, int channelCount) : effect(host), channels(channelCount) {
    const std::size_t block = static_cast<std::size_t>(effect.blockSize());
    interleavedIn.resize(block * channels);
    interleavedOut.resize(block * channels);
    inLeft.resize(block);
    inRight.resize(block);
    outLeft.resize(block);
    outRight.resize(block);
}

bool EffectPass::run(const Source& source, const Sink& sink) {
    const std::int64_t block = effect.blockSize();
    const std::int64_t latency = std::max(effect.latencySamples(), 0);
    std::int64_t produced = 0; // frames the effect has given back
    std::int64_t flushLeft = latency;
    bool inputEnded = false;
    effect.resume();
    for (;;) {
        if (FileRenderer::cancelled.load(std::memory_order_relaxed)) {
            effect.suspend();
            return false;
        }
        std::int64_t frames = 0;
        if (!inputEnded) {
            frames = source(interleavedIn.data(), block);
            if (frames < 0) {
                effect.suspend();
                return false;
            }
            if (frames == 0) {
                inputEnded = true;
                continue;
            }
        } else {
            if (flushLeft == 0) {
                break;
            }
            frames = std::min(flushLeft, block);
            flushLeft -= frames;
            std::fill_n(interleavedIn.begin(), frames * channels, 0.0f);
        }
        if (channels == 1) {
            std::copy_n(interleavedIn.begin(), frames, inLeft.begin());
            std::copy_n(interleavedIn.begin(), frames, inRight.begin());
        } else {
            for (std::int64_t i = 0; i < frames; ++i) {
                inLeft[i] = interleavedIn[2 * i];
                inRight[i] = interleavedIn[2 * i + 1];
            }
        }
        effect.process(inLeft.data(), inRight.data(), outLeft.data(), outRight.data(), static_cast<int>(frames));
        if (channels == 1) {
            std::copy_n(outLeft.begin(), frames, interleavedOut.begin());
        } else {
            for (std::int64_t i = 0; i < frames; ++i) {
                interleavedOut[2 * i] = outLeft[i];
                interleavedOut[2 * i + 1] = outRight[i];
            }
        }
        const std::int64_t skip = std::clamp<std::int64_t>(latency - produced, 0, frames);
        produced += frames;
        if (frames > skip) {
            sink(interleavedOut.data() + skip * channels, frames - skip);
        }
    }
    effect.suspend();
    return true;
}
