// Proves the effect's parameters, display texts, programs, identification,
// extended indices, sample-rate set-up and reset states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "EngineTestSupport.h"

namespace {

// Pre-filling the buffer with "untouched" lets a call that writes nothing show up as that text
// rather than as stack garbage; returning a std::string makes EXPECT_EQ compare contents.
std::string display(EffectProbe& e, std::int32_t index) {
    char text[64] = "untouched";
    e.getParameterDisplay(index, text);
    return text;
}

// Indices 0 to 4 are the five parameters. Index 5 reads as the sample rate times 1e-6, and index 8
// reads as the analyser-off state. The other indices probed here read as 0.
TEST(MaximizerEffect, FreshInstance) {
    EffectProbe e;
    const float expected[] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(e.getParameter(i), expected[i]) << i;
    }
    // This equals the rate times 1e-6 reading that the SampleRate cases check for 44100, so a
    // fresh instance starts at 44100 Hz.
    EXPECT_EQ(e.getParameter(5), 0.0441f);
    EXPECT_EQ(e.getParameter(8), 0.0f);
    EXPECT_EQ(e.getParameter(6), 0.0f);
    EXPECT_EQ(e.getParameter(11), 0.0f);
    EXPECT_EQ(e.getParameter(-1), 0.0f);
    const char* texts[] = {"0.0", "0.0", "on", "on", "aggressive"};
    const char* names[] = {"Out Ceiling", "Make Up", "Spectrum", "Meters", "Mode"};
    const char* labels[] = {"dB", "dB", "", "", ""};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(display(e, i), texts[i]);
        char text[64];
        e.getParameterName(i, text);
        EXPECT_STREQ(text, names[i]);
        e.getParameterLabel(i, text);
        EXPECT_STREQ(text, labels[i]);
    }
    // Ceiling at parameter 1.0 and make up at parameter 0.0 are both 0 dB, so both gains are
    // exactly unity.
    EXPECT_EQ(e.ceiling(), 1.0);
    EXPECT_EQ(e.makeUp(), 1.0);
    // Aggressive mode gives the same attack time as the follower's attack amount 0.7 in
    // PeakHoldSmoothedTest.
    EXPECT_NEAR(e.slowFollower().getAttackTimeMs(), 35.29999941587448, 1e-12);
    AEffect* record = e.getRecord();
    EXPECT_EQ(record->flags, effFlagsHasEditor | effFlagsCanMono | effFlagsCanReplacing);
    EXPECT_EQ(record->initialDelay, 39);
}

// value is the normalised parameter, gain is the expected linear factor and text is the expected
// display.
struct GainCase {
    std::int32_t index;
    float value;
    double gain;
    const char* text;
};

class GainMapping : public ::testing::TestWithParam<GainCase> {};

TEST_P(GainMapping, GainAndText) {
    const GainCase c = GetParam();
    EffectProbe e;
    e.setParameter(c.index, c.value);
    // Index 0 drives the ceiling and any other index here drives the make up.
    const double gain = c.index == 0 ? e.ceiling() : e.makeUp();
    // Unity and zero must come out exact. Other gains are compared by ratio, because the effect's
    // own power computation may differ from std::pow in the last bits.
    if (c.gain == 1.0 || c.gain == 0.0) {
        EXPECT_EQ(gain, c.gain);
    } else {
        EXPECT_NEAR(gain / c.gain, 1.0, 1e-15);
    }
    EXPECT_EQ(display(e, c.index), c.text);
    EXPECT_EQ(e.getParameter(c.index), c.value);
}

// The ceiling maps v to (v - 1) * 24 dB, so 0.5 gives -12 dB and 10^(-12/20) = 10^-0.6. Make up
// maps v to v * 24 dB, so 0.25 gives 6 dB and 10^0.3. The -0.05 dB and 0.072 dB cases show that
// such small offsets yield exactly unity gain and the text "0.0".
INSTANTIATE_TEST_SUITE_P(
    Table, GainMapping,
    ::testing::Values(GainCase{0, 0.5f, std::pow(10.0, -0.6), "-12.0"}, GainCase{0, 1.0f, 1.0, "0.0"},
                      GainCase{0, 23.95f / 24.0f, 1.0, "0.0"},                                           // -0.05 dB
                      GainCase{0, 0.0f, std::pow(10.0, -1.2), "-24.0"}, GainCase{1, 0.003f, 1.0, "0.0"}, // 0.072 dB
                      GainCase{1, 1.0f, std::pow(10.0, 1.2), "24.0"}, GainCase{1, 0.25f, std::pow(10.0, 0.3), "6.0"}));

// Hosts send values outside 0..1 (and NaN): the effect keeps every parameter
// in range, so that no gain can reach infinity.
TEST(MaximizerEffect, ParameterValuesOutsideTheRange) {
    // Each value is stored clamped to 0..1. The NaN set that follows leaves the previous stored
    // value in place.
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        float stored;
    } cases[] = {{-1000.0f, 0.0f}, {-0.0f, 0.0f}, {1.5f, 1.0f}, {1e30f, 1.0f}, {inf, 1.0f}, {-inf, 0.0f}};
    for (std::int32_t index = 0; index < 5; ++index) {
        for (const Case& c : cases) {
            EffectProbe e;
            // Starting from 0.25 means a stored 0 or 1 can only have come from the clamp, even for
            // index 0, whose default is 1.
            e.setParameter(index, 0.25f);
            e.setParameter(index, c.value);
            EXPECT_EQ(e.getParameter(index), c.stored) << index << " " << c.value;
            e.setParameter(index, std::nanf(""));
            EXPECT_EQ(e.getParameter(index), c.stored) << index << " NaN";
            e.setProgram(0); // the program keeps the value as stored
            EXPECT_EQ(e.getParameter(index), c.stored) << index;
        }
    }
    // 1e30 clamps to 1.0, so the make up matches full scale, +24 dB.
    EffectProbe e, full;
    e.setParameter(1, 1e30f);
    full.setParameter(1, 1.0f);
    EXPECT_EQ(e.makeUp(), full.makeUp());
    // The setter itself takes any value; far below the range the gain
    // underflows and is stored as 0.
    e.setCeiling(-1000.0f);
    EXPECT_EQ(e.ceiling(), 0.0);
}

// The mode switches at 0.5: 0.5 and above is smooth, with the 5.9 ms attack of amount 0.1, and
// anything below is aggressive. The on/off switches read "off" at 0.5.
TEST(MaximizerEffect, SwitchTextsAndModeThreshold) {
    EffectProbe e;
    e.setParameter(4, 0.5f);
    EXPECT_EQ(display(e, 4), "smooth");
    EXPECT_NEAR(e.slowFollower().getAttackTimeMs(), 5.90000007301569, 1e-12);
    e.setParameter(4, 0.4999f);
    EXPECT_EQ(display(e, 4), "aggressive");
    e.setParameter(2, 0.5f);
    e.setParameter(3, 0.5f);
    EXPECT_EQ(display(e, 2), "off");
    EXPECT_EQ(display(e, 3), "off");
    EXPECT_EQ(e.getParameter(8), 0.5f); // the analyser-off state follows parameter 2
}

// Index 5 and index 8 can be read but not set. The text buffer must survive all three text calls,
// and the two readings must keep their fresh values.
TEST(MaximizerEffect, IndicesOutsideTheParametersChangeNothing) {
    EffectProbe e;
    for (std::int32_t index : {5, 8, -1, 1000}) {
        e.setParameter(index, 0.75f);
        char text[16] = "untouched";
        e.getParameterDisplay(index, text);
        e.getParameterName(index, text);
        e.getParameterLabel(index, text);
        EXPECT_STREQ(text, "untouched") << index;
    }
    EXPECT_EQ(e.getParameter(5), 0.0441f);
    EXPECT_EQ(e.getParameter(8), 0.0f);
}

TEST(MaximizerEffect, Programs) {
    EffectProbe e;
    CountingEditor* editor = e.addEditor();
    const char* names[] = {"Aggressive set", "Smooth set", "- your kitty here -", "- your kitty here -",
                           "- your kitty here -"};
    for (int p = 0; p < 5; ++p) {
        char text[32] = "";
        EXPECT_TRUE(e.getProgramNameIndexed(0, p, text));
        EXPECT_STREQ(text, names[p]);
    }
    char untouched[32] = "untouched";
    // Indices past either end return false and leave the buffer as it was.
    EXPECT_FALSE(e.getProgramNameIndexed(0, 5, untouched));
    EXPECT_FALSE(e.getProgramNameIndexed(0, -1, untouched));
    EXPECT_STREQ(untouched, "untouched");

    // Selecting a program pushes each of the five stored values to the editor in index order. The
    // smooth set differs from the fresh defaults only in its mode value of 1.0.
    e.setProgram(1);
    EXPECT_EQ(e.getProgram(), 1);
    EXPECT_EQ(display(e, 4), "smooth");
    ASSERT_EQ(editor->parameters.size(), 5u);
    const float values[] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(editor->parameters[i].first, i);
        EXPECT_EQ(editor->parameters[i].second, values[i]);
    }
    // A parameter set now lands in program 1 and comes back with it.
    e.setParameter(1, 0.5f);
    e.setProgram(0);
    // Program 0 kept its own make up of 0, because the 0.5 was written into program 1.
    EXPECT_EQ(e.getParameter(1), 0.0f);
    EXPECT_EQ(display(e, 4), "aggressive");
    e.setProgram(1);
    EXPECT_EQ(e.getParameter(1), 0.5f);
    // Out of range: nothing changes.
    e.setProgram(5);
    e.setProgram(-1);
    EXPECT_EQ(e.getProgram(), 1);

    char name[32];
    e.setProgramName(const_cast<char*>("Mastering, a rather long program name"));
    e.getProgramName(name);
    EXPECT_STREQ(name, "Mastering, a rather lon"); // 23 characters fit
}

// Each string query returns 1 and fills the caller's buffer; the numeric queries return their
// value directly and take no buffer.
TEST(MaximizerEffect, IdentificationThroughTheDispatcher) {
    EffectProbe e;
    char text[80];
    EXPECT_EQ(e.dispatcher(effGetEffectName, 0, 0, text, 0.0f), 1);
    EXPECT_STREQ(text, "Orvanta3");
    EXPECT_EQ(e.dispatcher(effGetProductString, 0, 0, text, 0.0f), 1);
    EXPECT_STREQ(text, "Orvanta3");
    EXPECT_EQ(e.dispatcher(effGetVendorString, 0, 0, text, 0.0f), 1);
    EXPECT_STREQ(text, "tessfold");
    EXPECT_EQ(e.dispatcher(effGetVendorVersion, 0, 0, nullptr, 0.0f), 1000);
    EXPECT_EQ(e.dispatcher(effGetPlugCategory, 0, 0, nullptr, 0.0f), 1);
    // The unique ID is packed from four characters by fourCharCode.
    EXPECT_EQ(e.getRecord()->uniqueID, fourCharCode('W', 'n', '4', 'r'));
}

// frameCycle is floor(rate / 44100) with a minimum of 1: 96000 / 44100 = 2.18 gives 2, 192000
// gives 4, and 22050 would give 0 but is raised to 1.
struct RateCase {
    float rate;
    std::int32_t frameCycle;
};

class SampleRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(SampleRate, FrameCycleAndComponents) {
    const RateCase c = GetParam();
    EffectProbe e;
    e.setSampleRate(c.rate);
    EXPECT_EQ(e.cycle(), c.frameCycle);
    // Parameter 5 is computed in float, so the test uses the same float product rather than a
    // decimal literal.
    EXPECT_EQ(e.getParameter(5), c.rate * 1e-6f);
    EXPECT_EQ(e.base(), c.rate);
    // The fast follower halves every 0.5 ms, that is rate * 0.0005 samples (22.05 at 44100). The
    // slow follower halves every 0.5 s.
    EXPECT_DOUBLE_EQ(e.fastFollower().getReleaseFactor(), std::pow(0.5, 1.0 / (c.rate * 0.0005)));
    EXPECT_DOUBLE_EQ(e.slowFollower().getReleaseFactor(), std::pow(0.5, 1.0 / (c.rate * 0.5)));
}

INSTANTIATE_TEST_SUITE_P(Rates, SampleRate,
                         ::testing::Values(RateCase{22050.0f, 1}, RateCase{44100.0f, 1}, RateCase{48000.0f, 1},
                                           RateCase{88200.0f, 2}, RateCase{96000.0f, 2}, RateCase{176400.0f, 4},
                                           RateCase{192000.0f, 4}, RateCase{8000.0f, 1}));

// At 96000 Hz the fast follower halves every 48 samples and the slow one every 48000.
TEST(MaximizerEffect, NinetySixKilohertzFigures) {
    EffectProbe e;
    e.setSampleRate(96000.0f);
    EXPECT_EQ(e.getParameter(5), 0.096f);
    EXPECT_EQ(e.fastFollower().getReleaseFactor(), std::pow(0.5, 1.0 / 48.0));
    EXPECT_EQ(e.slowFollower().getReleaseFactor(), std::pow(0.5, 1.0 / 48000.0));
    EXPECT_EQ(e.fadeIn(), 0);
}

// Zero, negative, NaN, infinite and out-of-range rates are all dropped, so every reading stays at
// the 48000 set-up.
TEST(MaximizerEffect, UnusableSampleRatesAreIgnored) {
    EffectProbe e;
    e.setSampleRate(48000.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    for (float rate : {0.0f, -0.0f, -44100.0f, std::nanf(""), inf, -inf, 2.0e7f, tiny, 1e-30f, 0.999f}) {
        e.setSampleRate(rate);
        EXPECT_EQ(e.base(), 48000.0f) << rate;
        EXPECT_EQ(e.getParameter(5), 48000.0f * 1e-6f) << rate;
        EXPECT_EQ(e.fastFollower().getReleaseFactor(), std::pow(0.5, 1.0 / (48000.0 * 0.0005))) << rate;
    }
    // Both bounds are inclusive: 1 Hz and 1e7 Hz are accepted, while 2e7 and 0.999 above were not.
    e.setSampleRate(1.0e7f); // the highest rate taken
    EXPECT_EQ(e.base(), 1.0e7f);
    e.setSampleRate(1.0f); // the lowest
    EXPECT_EQ(e.base(), 1.0f);
}

// At the lowest rate the DC blocker's mean follows the input at once; loud
// input there must still come out finite and bounded.
TEST(MaximizerEffect, LowestSampleRateStaysBounded) {
    EffectProbe e;
    e.setSampleRate(1.0f);
    std::vector<float> left(20000), right(20000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Inputs near the float maximum would overflow if they were summed or scaled without care.
        left[i] = (i % 3 == 0) ? 3.0e38f : -1.0e30f;
        right[i] = static_cast<float>(i % 7) * 1.0e20f;
    }
    runReplacing(e, left, right, 777);
    for (std::size_t i = 0; i < left.size(); ++i) {
        // A NaN sample fails the <= comparison, so this check also catches non-finite output.
        ASSERT_TRUE(std::fabs(left[i]) <= 0.999999f && std::fabs(right[i]) <= 0.999999f) << i;
    }
}

// Suspend forces parameter 8 to 1 whatever the spectrum switch says, and it zeroes both meter
// readings. Resume takes parameter 8 back from parameter 2.
TEST(MaximizerEffect, SuspendAndResume) {
    for (float spectrum : {0.0f, 1.0f}) {
        EffectProbe e;
        e.setParameter(2, spectrum);
        e.suspend();
        EXPECT_EQ(e.getParameter(8), 1.0f);
        EXPECT_EQ(e.getDisplayValue(9), 0.0f);
        EXPECT_EQ(e.getDisplayValue(10), 0.0f);
        e.resume();
        EXPECT_EQ(e.getParameter(8), spectrum == 0.0f ? 0.0f : 1.0f);
    }
    // Through the dispatcher: effMainsChanged 0 suspends, any other value resumes.
    EffectProbe e;
    e.dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(e.getParameter(8), 1.0f);
    e.dispatcher(effMainsChanged, 0, 7, nullptr, 0.0f);
    EXPECT_EQ(e.getParameter(8), 0.0f);
}

} // namespace
