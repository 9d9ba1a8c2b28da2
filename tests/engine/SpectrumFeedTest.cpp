// Proves the spectrum feed's capture cycle (one frame captured in
// floor(rate / 44100), 2049 samples a frame, zeros while the analyser is off)
// and its triple buffer: a reader takes each new frame once, keeps it until a
// newer one comes, and on another thread never sees a frame half written
// (run under ThreadSanitizer in the tsan build).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/SpectrumFeed.h"

namespace {

constexpr std::int32_t kFrame = maximizer::kSpectrumFrameLength;

std::vector<float> filled(float value) { return std::vector<float>(kFrame, value); }

// Feeds samples n = 0, 1, ... (left n, right -n) as the audio loop does and
// answers, per finished frame, whether it was captured and its first sample.
struct CycleRun {
    std::vector<bool> captured;
    std::vector<float> firstSample;
};
CycleRun runCycle(SpectrumFeed& feed, std::int32_t samples, bool analyserOn) {
    CycleRun run;
    const std::atomic<float> analyserOff{analyserOn ? 0.0f : 1.0f};
    std::int32_t position = feed.getPosition();
    bool capturing = feed.isCapturing();
    const auto frameEnd = [&] {
        run.captured.push_back(feed.isCapturing());
        run.firstSample.push_back(feed.capturedLeft()[0]);
        EXPECT_EQ(feed.capturedRight()[kFrame - 1], -feed.capturedLeft()[kFrame - 1]);
        feed.setPosition(position);
        feed.advanceCycle();
        position = feed.getPosition();
        capturing = feed.isCapturing();
    };
    for (std::int32_t n = 0; n < samples; ++n) {
        const double v = static_cast<double>(n);
        feed.capture(position, capturing, _mm_set_pd(-v, v), analyserOff, frameEnd);
    }
    feed.setPosition(position);
    return run;
}

TEST(SpectrumFeed, CapturesOneFrameInEachCycleOf2049Samples) {
    struct Case {
        float rate;
        std::vector<bool> captured; // per frame
        float lastCapturedStart;    // first sample of the last captured frame
    };
    constexpr float kFrameSamples = kFrame + 1.0f;
    for (const Case& c : {Case{22050.0f, {true, true, true, true}, 3 * kFrameSamples},
                          Case{48000.0f, {true, true, true, true}, 3 * kFrameSamples},
                          Case{96000.0f, {true, false, true, false}, 2 * kFrameSamples},
                          Case{192000.0f, {true, false, false, false}, 0.0f}}) {
        auto feed = std::make_unique<SpectrumFeed>();
        feed->setSampleRate(c.rate);
        const CycleRun run = runCycle(*feed, 4 * (kFrame + 1), true);
        EXPECT_EQ(run.captured, c.captured) << c.rate;
        ASSERT_EQ(run.firstSample.size(), 4u);
        EXPECT_EQ(run.firstSample[3], c.lastCapturedStart) << c.rate;
    }
}

TEST(SpectrumFeed, AnalyserOffAndSilenceCaptureZeros) {
    auto feed = std::make_unique<SpectrumFeed>();
    runCycle(*feed, kFrame / 2, true);
    runCycle(*feed, 10, false);
    EXPECT_EQ(feed->capturedLeft()[kFrame / 2 - 1], static_cast<float>(kFrame / 2 - 1));
    EXPECT_EQ(feed->capturedLeft()[kFrame / 2], 0.0f);
    EXPECT_EQ(feed->capturedRight()[kFrame / 2 + 9], 0.0f);
    // Silent samples store zeros too.
    std::int32_t position = feed->getPosition();
    feed->captureSilence(position, feed->isCapturing(), [] { FAIL() << "no frame ends here"; });
    EXPECT_EQ(position, kFrame / 2 + 11);
}

TEST(SpectrumFeed, AReaderTakesEachNewFrameOnceAndClearShowsSilence) {
    auto feed = std::make_unique<SpectrumFeed>();
    EXPECT_EQ(feed->takeNewestLeft()[0], 0.0f); // nothing published yet
    feed->publish(filled(1.0f).data(), filled(-1.0f).data());
    feed->publish(filled(2.0f).data(), filled(-2.0f).data());
    const float* left = feed->takeNewestLeft();
    EXPECT_EQ(left[0], 2.0f);
    EXPECT_EQ(feed->takenRight()[kFrame - 1], -2.0f);
    EXPECT_EQ(left[kFrame], 0.0f); // the frame is followed by zeros
    EXPECT_EQ(feed->takeNewestLeft(), left) << "no newer frame: the same one";

    feed->publish(filled(3.0f).data(), filled(-3.0f).data());
    EXPECT_EQ(feed->takenRight()[0], -2.0f) << "the right channel follows the left call";
    EXPECT_EQ(feed->takeNewestLeft()[0], 3.0f);

    runCycle(*feed, 100, true);
    feed->clear();
    EXPECT_EQ(feed->getPosition(), 0);
    EXPECT_EQ(feed->capturedLeft()[50], 0.0f);
    EXPECT_EQ(feed->takeNewestLeft()[kFrame - 1], 0.0f);
    EXPECT_EQ(feed->takenRight()[0], 0.0f);
}

TEST(SpectrumFeed, AReaderOnAnotherThreadSeesOnlyWholeFramesInOrder) {
    auto feed = std::make_unique<SpectrumFeed>();
    // The writer goes on until the reader has seen this many different frames
    // (however the two threads are scheduled), or gives up at kMostFrames.
    constexpr int kFramesToSee = 200;
    constexpr int kMostFrames = 1000000;
    std::atomic<bool> enough{false};
    std::atomic<int> lastPublished{0};
    std::thread writer([&] {
        std::vector<float> copied(2 * kFrame);
        for (int f = 1; f <= kMostFrames && !enough.load(); ++f) {
            // Odd frames captured in place as the audio loop does, even ones
            // copied from arrays of the writer's.
            const bool inPlace = f % 2 != 0;
            float* left = inPlace ? feed->runLeft() : copied.data();
            float* right = inPlace ? feed->runRight() : copied.data() + kFrame;
            for (std::int32_t i = 0; i < kFrame; ++i) {
                left[i] = static_cast<float>(f);
                right[i] = static_cast<float>(-f);
            }
            feed->publish(left, right);
            lastPublished.store(f);
            if (f % 8 == 0) {
                std::this_thread::yield();
            }
        }
        lastPublished.store(-lastPublished.load()); // negative: the writer is done
    });

    float last = 0.0f;
    int distinct = 0;
    int bad = 0;
    for (;;) {
        const int published = lastPublished.load();
        const float* left = feed->takeNewestLeft();
        const float* right = feed->takenRight();
        const float level = left[0];
        for (std::int32_t i = 0; i < kFrame; ++i) {
            bad += left[i] != level || right[i] != -level;
        }
        bad += level < last; // frames never go back in time
        distinct += level != last;
        last = level;
        if (distinct >= kFramesToSee) {
            enough.store(true);
        }
        if (published < 0 && level == static_cast<float>(-published)) {
            break;
        }
    }
    writer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_GE(distinct, 2);
}

} // namespace
