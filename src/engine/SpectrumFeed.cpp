#include "engine/SpectrumFeed.h"

#include <cstddef>
#include <cstring>

namespace {

// The double nearest 1/44100 (a hair above): frames per cycle = floor(sr / 44100).
constexpr double kPerBaseRate = 2.2675736961451248e-05;

} // namespace

SpectrumFeed::SpectrumFeed() noexcept
    : captureIndex(0), frameCycle(1), frameCycleCount(0), frames(), backFrame(0), frontFrame(1), latestFrame(2) {}

void SpectrumFeed::setSampleRate(float sr) noexcept {
    frameCycle = static_cast<std::int32_t>(static_cast<double>(sr) * kPerBaseRate);
    if (frameCycle < 1) {
        frameCycle = 1;
    }
    frameCycleCount = 0;
}

void SpectrumFeed::clear() noexcept {
    captureIndex = 0;
    // The editor sees an empty spectrum: an all-zero frame becomes the
    // newest; the next one is captured from zeros too.
    const auto zeroBackFrame = [this] {
        constexpr std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(maximizer::kSpectrumFrameLength);
        std::memset(frames[backFrame].left, 0, frameBytes);
        std::memset(frames[backFrame].right, 0, frameBytes);
    };
    zeroBackFrame();
    publish(frames[backFrame].left, frames[backFrame].right);
    zeroBackFrame();
    frameCycleCount = 0;
}

void SpectrumFeed::advanceCycle() noexcept {
    ++frameCycleCount;
    captureIndex = 0;
    if (frameCycleCount >= frameCycle) {
        frameCycleCount = 0;
    }
}

void SpectrumFeed::publish(const float* left, const float* right) noexcept {
    Frame& back = frames[backFrame];
    constexpr std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(maximizer::kSpectrumFrameLength);
    if (left != back.left) {
        std::memcpy(back.left, left, frameBytes);
    }
    if (right != back.right) {
        std::memcpy(back.right, right, frameBytes);
    }
    // Release: the reader that takes this frame sees its samples.
    backFrame = static_cast<std::int32_t>(
        latestFrame.exchange(static_cast<std::uint32_t>(backFrame) | kFreshFrame, std::memory_order_acq_rel) &
        ~kFreshFrame);
}

float* SpectrumFeed::takeNewestLeft() noexcept {
    if ((latestFrame.load(std::memory_order_relaxed) & kFreshFrame) != 0) {
        // Acquire pairs with the writer's release: the frame's samples are visible.
        frontFrame = static_cast<std::int32_t>(
            latestFrame.exchange(static_cast<std::uint32_t>(frontFrame), std::memory_order_acq_rel) & ~kFreshFrame);
    }
    return frames[frontFrame].left;
}
