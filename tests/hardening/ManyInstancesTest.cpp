// Proves that 64 instances in one process, each processing its own signal on
// its own thread with its parameters automated every block while a GUI
// thread opens, idles and closes the editors of some of them (software
// backend), give exactly the output each gives alone, and (in the tsan build)
// that they share no data unsafely.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "TestHost.h"
#include "VariedSignal.h"
#include "engine/MaximizerPlugin.h"
#if ORVANTA_SOFTWARE_EDITOR
#include "gui/platform/headless/HeadlessPlatform.h"
#endif

namespace {

constexpr int kInstances = 64;
constexpr double kSecondsOfAudio = 3.0;
constexpr float kRates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f};

// A new instance as main makes it; the host then holds only the record.
AEffect* newInstance() { return (new MaximizerPlugin(testHost))->getRecord(); }

struct Outcome {
    std::uint64_t digest = 14695981039346656037ull;
    std::uint64_t frames = 0;
    bool bounded = true;
};

// Everything instance i does on its audio thread: its rate, its signal, its
// automation, its block lengths, all from its number.
Outcome processAsHost(AEffect* record, int i) {
    const float rate = kRates[i % 4];
    record->dispatcher(record, effSetSampleRate, 0, 0, nullptr, rate);
    record->dispatcher(record, effMainsChanged, 0, 1, nullptr, 0.0f);
    VariedSignal signal(1000 + static_cast<std::uint64_t>(i), rate);
    TestRandom automation(static_cast<std::uint64_t>(i) * 31 + 5);
    std::vector<float> left(2048), right(2048);
    Outcome outcome;
    const auto total = static_cast<std::uint64_t>(kSecondsOfAudio * rate);
    while (outcome.frames < total) {
        const auto frames = static_cast<std::int32_t>(
            std::min<std::uint64_t>(1 + automation.nextBits() % 2048, total - outcome.frames));
        record->setParameter(record, 0, static_cast<float>(automation.uniform(0.5, 1.0)));
        record->setParameter(record, 1, static_cast<float>(automation.uniform()));
        record->setParameter(record, 4, automation.chance(0.5) ? 0.0f : 1.0f);
        if (automation.chance(0.05)) {
            record->dispatcher(record, effSetProgram, 0, static_cast<VstIntPtr>(automation.nextBits() % 5), nullptr,
                               0.0f);
        }
        signal.generate(left.data(), right.data(), frames);
        float* io[2] = {left.data(), right.data()};
        record->processReplacing(record, io, io, frames);
        for (std::int32_t n = 0; n < frames; ++n) {
            outcome.bounded = outcome.bounded && std::fabs(left[n]) <= 0.999999f && std::fabs(right[n]) <= 0.999999f;
            std::uint32_t bits[2];
            std::memcpy(&bits[0], &left[n], 4);
            std::memcpy(&bits[1], &right[n], 4);
            outcome.digest = ((outcome.digest ^ bits[0]) * 1099511628211ull ^ bits[1]) * 1099511628211ull;
        }
        outcome.frames += static_cast<std::uint64_t>(frames);
    }
    return outcome;
}

TEST(ManyInstances, SixtyFourAtOnceMatchTheirSoloRuns) {
    // One at a time first: the reference.
    std::vector<Outcome> solo(kInstances);
    for (int i = 0; i < kInstances; ++i) {
        AEffect* record = newInstance();
        ASSERT_NE(record, nullptr);
        solo[i] = processAsHost(record, i);
        record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    }

    std::vector<AEffect*> records(kInstances);
    for (auto& record : records) {
        record = newInstance();
        ASSERT_NE(record, nullptr);
    }
    std::vector<Outcome> together(kInstances);
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
#if ORVANTA_SOFTWARE_EDITOR
    // The host's GUI thread: every eighth instance's editor, opened, idled
    // and closed over and over while the audio runs.
    std::atomic<int> sessions{0};
    std::thread gui([&] {
        std::vector<WindowHandle> parents;
        for (int i = 0; i < kInstances; i += 8) {
            parents.push_back(headless::createHostWindow(Rect(0, 0, 420, 260)));
        }
        while (finished.load() < kInstances) {
            for (int i = 0, w = 0; i < kInstances; i += 8, ++w) {
                AEffect* record = records[i];
                record->dispatcher(record, effEditOpen, 0, 0, parents[w], 0.0f);
                for (int k = 0; k < 3; ++k) {
                    record->dispatcher(record, effEditIdle, 0, 0, nullptr, 0.0f);
                    headless::paintPending();
                }
                if (sessions.fetch_add(1) % 3 != 0) {
                    record->dispatcher(record, effEditClose, 0, 0, nullptr, 0.0f);
                }
            }
        }
        for (int i = 0; i < kInstances; i += 8) {
            records[i]->dispatcher(records[i], effEditClose, 0, 0, nullptr, 0.0f);
        }
        for (WindowHandle parent : parents) {
            headless::destroyHostWindow(parent);
        }
    });
#endif
    std::vector<std::thread> audioThreads;
    for (int i = 0; i < kInstances; ++i) {
        audioThreads.emplace_back([&, i] {
            started.fetch_add(1);
            while (started.load() < kInstances) {
                std::this_thread::yield(); // all start together
            }
            together[i] = processAsHost(records[i], i);
            finished.fetch_add(1);
        });
    }
    for (auto& t : audioThreads) {
        t.join();
    }
#if ORVANTA_SOFTWARE_EDITOR
    gui.join();
    EXPECT_GT(sessions.load(), 0);
#endif
    for (auto* record : records) {
        record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    }

    for (int i = 0; i < kInstances; ++i) {
        EXPECT_TRUE(solo[i].bounded) << i;
        EXPECT_EQ(together[i].frames, solo[i].frames) << i;
        EXPECT_EQ(together[i].digest, solo[i].digest) << "instance " << i << " sounds different alongside the others";
    }
}

} // namespace
