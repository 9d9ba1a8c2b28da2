// The spectrum side of the audio loop: captures the output into 2048-sample
// frames (one frame in frameCycle, so that frames arrive at about the rate of
// 44100 Hz whatever the sample rate) and hands finished frames to the editor
// through a lock-free triple buffer.
//
// Threads: the cycle and the back frame belong to the writer, the audio
// thread (or the dispatcher thread outside processing, for setSampleRate and
// clear). The front frame belongs to the one reader, the editor thread.
// latestFrame is the only value both touch: the writer swaps its back frame
// into it marked fresh; the reader, finding it fresh, swaps its front frame
// back. A reader therefore never sees a frame while it is written. Each
// channel of a frame holds kSpectrumCapacity floats: the 2048 samples
// followed by zeros. The writer captures straight into its back frame, so
// that delivering a frame copies nothing (a copy of 16 KB every 2049 samples
// measured about a tenth of the segment path's time, much of it in the cache
// lines it pushed out; MaximizerBench --benchmark_filter='^paired').
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/Branchless.h"
#include "engine/MaximizerContract.h"

class SpectrumFeed {
  public:
    // Host's loading thread: one frame per cycle, every frame empty.
    SpectrumFeed() noexcept;
    SpectrumFeed(const SpectrumFeed&) = delete;
    SpectrumFeed& operator=(const SpectrumFeed&) = delete;

    // Dispatcher thread, never during processing: floor(sr / 44100) frames
    // per cycle, at least 1; the cycle restarts. The capture position stays.
    void setSampleRate(float sr) noexcept;
    // Dispatcher thread, never during processing: capture restarted and
    // zeroed; the empty frame becomes the newest one.
    void clear() noexcept;

    // Audio thread: the loop keeps the capture position and whether the
    // current frame is captured (not skipped) in locals for a block.
    std::int32_t getPosition() const noexcept { return captureIndex; }
    void setPosition(std::int32_t position) noexcept { captureIndex = position; }
    bool isCapturing() const noexcept { return frameCycleCount == 0; }
    // Audio thread: where a run of samples from the current position is
    // stored at once (the segment path, which keeps runs within the frame);
    // null while the current frame is skipped.
    float* runLeft() noexcept { return isCapturing() ? frames[backFrame].left + captureIndex : nullptr; }
    float* runRight() noexcept { return isCapturing() ? frames[backFrame].right + captureIndex : nullptr; }

    // Audio thread, one output sample (lane 0 left, lane 1 right): stored as
    // floats at position while capturing, as zeros while the analyser-off
    // state reads off. The sample after a full frame is not captured: it
    // calls frameEnd(), which delivers the frame when capturing and then
    // calls advanceCycle.
    template <typename FrameEnd>
    void capture(std::int32_t& position, bool capturing, __m128d output, const std::atomic<float>& analyserOff,
                 FrameEnd frameEnd) noexcept {
        if (position < maximizer::kSpectrumFrameLength) {
            if (capturing) {
                const __m128 pair = analyserOff.load(std::memory_order_relaxed) < maximizer::kSwitchThreshold
                                        ? _mm_cvtpd_ps(output)
                                        : _mm_setzero_ps();
                _mm_store_ss(&frames[backFrame].left[position], pair);
                _mm_store_ss(&frames[backFrame].right[position], _mm_shuffle_ps(pair, pair, 1));
            }
            ++position;
        } else {
            frameEnd();
        }
    }
    // Audio thread, a silent sample: zeros, as capture with the analyser off.
    template <typename FrameEnd>
    void captureSilence(std::int32_t& position, bool capturing, FrameEnd frameEnd) noexcept {
        if (position < maximizer::kSpectrumFrameLength) {
            if (capturing) {
                frames[backFrame].left[position] = 0.0f;
                frames[backFrame].right[position] = 0.0f;
            }
            ++position;
        } else {
            frameEnd();
        }
    }
    // Audio thread, after a full frame: the next frame of the cycle starts.
    void advanceCycle() noexcept;
    // Audio thread: the frame being captured (kSpectrumCapacity floats each).
    const float* capturedLeft() const noexcept { return frames[backFrame].left; }
    const float* capturedRight() const noexcept { return frames[backFrame].right; }

    // Writer: the first 2048 floats of each channel (copied into the back
    // frame unless they are the captured frame itself) become the newest
    // frame; capture goes on in the next back frame.
    void publish(const float* left, const float* right) noexcept;
    // Reader (editor thread): takes the newest frame if one is waiting and
    // answers its left channel; takenRight answers the right channel of the
    // frame the last takeNewestLeft took.
    float* takeNewestLeft() noexcept;
    float* takenRight() noexcept { return frames[frontFrame].right; }

    // Tests, on the writer's thread.
    std::int32_t getFrameCycle() const noexcept { return frameCycle; }

  private:
    struct Frame {
        float left[maximizer::kSpectrumCapacity];
        float right[maximizer::kSpectrumCapacity];
    };
    static constexpr std::uint32_t kFreshFrame = 4; // added to latestFrame's index while not yet taken

    std::int32_t captureIndex;              // next write position in the back frame
    std::int32_t frameCycle;                // frames per capture cycle
    std::int32_t frameCycleCount;           // position in that cycle; 0 captures
    Frame frames[3];                        // the triple buffer
    std::int32_t backFrame;                 // writer's frame
    std::int32_t frontFrame;                // reader's frame
    std::atomic<std::uint32_t> latestFrame; // frame index, plus kFreshFrame when not yet taken
};
