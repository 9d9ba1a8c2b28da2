// Proves that the target search gives the same gains, from the same passes,
// whether it keeps the decoded input in memory or decodes the file again for
// every pass (as it does beyond its memory limit), and that a search with
// corrected aims reuses the passes already made.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "EffectHost.h"
#include "EffectSetup.h"
#include "RenderOptions.h"
#include "TargetSearch.h"
#include "loader/PluginLibrary.h"

namespace {

// A second of a stereo 997 Hz sine at amplitude 0.2 (about -14 LUFS) with an
// overtone: -3 LUFS at -1 dBTP takes make-up into the test effect's clip at
// 0.7, which limits it more and more as the make-up grows.
std::string writeInput() {
    const std::string path = testing::TempDir() + "/target-search.wav";
    std::vector<float> samples;
    for (int i = 0; i < 44100; ++i) {
        const double t = i / 44100.0;
        const float s = static_cast<float>(0.2 * std::sin(2 * M_PI * 997 * t) + 0.05 * std::sin(2 * M_PI * 2991 * t));
        samples.push_back(s);
        samples.push_back(s);
    }
    SF_INFO info{};
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    info.channels = 2;
    info.samplerate = 44100;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_writef_float(file, samples.data(), 44100);
    sf_close(file);
    return path;
}

TEST(TargetSearch, InMemoryAndFromTheFileGiveTheSameGains) {
    const std::string input = writeInput();
    PluginLibrary library;
    ASSERT_TRUE(library.load(TEST_EFFECT)) << library.error();
    RenderOptions options;
    options.targetLufs = -3.0;
    options.truePeakDbtp = -1.0;
    options.rawParameters.push_back({3, 0.7f}); // the test effect's clip level
    EffectSetup setup;
    {
        EffectHost probe(44100.0, options.blockSize);
        ASSERT_TRUE(probe.open(library));
        std::string error;
        ASSERT_TRUE(setup.resolve(options, probe, error)) << error;
    }

    TargetGains held;
    TargetGains streamed;
    int heldPasses = 0;
    for (const std::int64_t limit : {TargetSearch::kMaxInMemoryBytes, std::int64_t{1000}}) {
        TargetSearch search(options, library, setup, limit);
        std::string error;
        ASSERT_TRUE(search.load(input, error)) << error;
        EXPECT_EQ(search.inMemory(), limit > 1000);
        TargetGains& gains = limit > 1000 ? held : streamed;
        ASSERT_TRUE(search.find(-3.0, -1.0, gains, error)) << error;
        EXPECT_NEAR(gains.expectedLufs, -3.0, TargetSearch::kLoudnessToleranceLu);
        EXPECT_LE(gains.expectedTruePeakDbtp, -1.0);
        if (limit > 1000) {
            heldPasses = search.passes();
            // Aims moved by a few hundredths, as after a written file that
            // missed: mostly the passes already made.
            TargetGains corrected;
            ASSERT_TRUE(search.find(-3.03, -1.05, corrected, error)) << error;
            EXPECT_LE(search.passes(), heldPasses + 2);
        } else {
            EXPECT_EQ(search.passes(), heldPasses);
        }
    }
    EXPECT_EQ(held.makeUpDb, streamed.makeUpDb);
    EXPECT_EQ(held.ceilingDb, streamed.ceilingDb);
    EXPECT_GT(held.makeUpDb, 9.0); // into the clip
    std::remove(input.c_str());
}

} // namespace
