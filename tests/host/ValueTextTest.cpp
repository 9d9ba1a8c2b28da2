// Proves the five value-to-text conversions: exact texts of the fixed-point
// field (truncated decimals, sign handling, the out-of-range cases that write
// nothing), that no text goes past the 9-byte parameter field, and that the
// derived conversions go through the virtual formatFloat and getSampleRate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "RecordingEffect.h"

namespace {

// Concrete effect with an empty process, so the conversions can run on a plain instance.
class TextEffect : public EffectBaseEx {
  public:
    TextEffect() : EffectBaseEx(nullptr, 1, 1) {}
    void process(float**, float**, std::int32_t) override {}
};

// 17 characters plus a terminator: buffers of this size leave bytes 9 to 17 as a witness of any
// write beyond the 9-byte field.
constexpr char kSentinel[] = "sentinel-sentinel";

// The conversion's text, after checking that nothing beyond the published
// 8 characters plus terminator was touched.
template <typename Convert> std::string convert(Convert&& run) {
    // The buffer starts as the sentinel, so untouched bytes keep known contents.
    char buffer[sizeof kSentinel];
    std::memcpy(buffer, kSentinel, sizeof buffer);
    run(buffer);
    EXPECT_EQ(std::memcmp(buffer + 9, kSentinel + 9, sizeof buffer - 9), 0) << "written past the field";
    // The terminator is searched for only in the first 9 bytes. Without one, the failure is
    // recorded and those 9 raw bytes are returned, so the comparison still shows what was written.
    const void* end = std::memchr(buffer, '\0', 9);
    if (end == nullptr) {
        ADD_FAILURE() << "text not terminated within 9 bytes";
        return std::string(buffer, 9);
    }
    return std::string(buffer);
}

struct FloatCase {
    float value;
    const char* text; // nullptr: the buffer keeps its old contents
};

class FormatFloat : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FormatFloat, WritesTheFixedPointField) {
    const FloatCase& c = GetParam();
    TextEffect effect;
    char buffer[sizeof kSentinel];
    std::memcpy(buffer, kSentinel, sizeof buffer);
    effect.formatFloat(c.value, buffer);
    if (c.text == nullptr) {
        // For out-of-range values the whole buffer, field included, must still be the sentinel
        // byte for byte.
        EXPECT_EQ(std::memcmp(buffer, kSentinel, sizeof buffer), 0) << "value " << c.value;
    } else {
        EXPECT_STREQ(buffer, c.text) << "value " << c.value;
        // Every written text fills the field exactly: 8 characters, with the terminator in byte 9.
        EXPECT_EQ(std::strlen(buffer), 8u);
        EXPECT_EQ(std::memcmp(buffer + 9, kSentinel + 9, sizeof buffer - 9), 0) << "written past the field";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatFloat,
    ::testing::Values(FloatCase{0.0f, "0.000000"}, FloatCase{-0.0f, "0.000000"}, FloatCase{1.5f, "1.500000"},
                      FloatCase{0.25f, "0.250000"}, FloatCase{-3.5f, "-3.50000"}, FloatCase{-0.5f, "-0.50000"},
                      FloatCase{123.0f, "123.0000"}, FloatCase{1234567.0f, "1234567."}, FloatCase{10.0f, "10.00000"},
                      FloatCase{2.675f, "2.674999"}, FloatCase{-123456.0f, "-123456."}, FloatCase{0.7f, "0.699999"},
                      FloatCase{9.0f, "9.000000"}, FloatCase{100000000.0f, nullptr}, FloatCase{-10000000.0f, nullptr},
                      FloatCase{std::numeric_limits<float>::infinity(), nullptr},
                      FloatCase{-std::numeric_limits<float>::infinity(), nullptr},
                      FloatCase{std::numeric_limits<float>::quiet_NaN(), nullptr}));

TEST(FormatFloat, WideValuesInsideTheLimitsStayInTheField) {
    // More integer digits than the field holds: the leading ones are dropped,
    // but the text never grows past 8 characters.
    for (float value : {12345678.0f, 99999992.0f, -1234567.0f, -9999999.0f}) {
        // 99999992 is the largest float below 1e8, and -9999999 the most negative whole value
        // above -1e7: the edges that still write text.
        TextEffect effect;
        const std::string text = convert([&](char* b) { effect.formatFloat(value, b); });
        EXPECT_EQ(text.size(), 8u) << "value " << value;
        EXPECT_EQ(text.back(), '.') << "value " << value;
    }
}

struct DerivedCase {
    const char* label;
    // Calls one conversion through an EffectBase reference, so the virtual functions are
    // dispatched as a host would dispatch them.
    void (*run)(EffectBase& effect, char* text);
    const char* text;
};

class Derived : public ::testing::TestWithParam<DerivedCase> {};

TEST_P(Derived, WritesTheExpectedText) {
    TextEffect effect; // sample rate 44100
    EXPECT_EQ(convert([&](char* b) { GetParam().run(effect, b); }), GetParam().text);
}

// Decibels are 20 * log10(gain): 0.5 gives -6.020599..., cut to -6.02059, and a gain of 0 or below
// writes -oo. 441 samples at 44100 Hz give 100 Hz, and zero samples give 0. 44100 samples give
// 1000 ms. Integers are right-aligned in 7 characters, 8 digits still fit, and 1e8 and above write
// Huge!.
INSTANTIATE_TEST_SUITE_P(
    Cases, Derived,
    ::testing::Values(
        DerivedCase{"DecibelsOfUnity", [](EffectBase& e, char* t) { e.formatDecibels(1.0f, t); }, "0.000000"},
        DerivedCase{"DecibelsOfHalf", [](EffectBase& e, char* t) { e.formatDecibels(0.5f, t); }, "-6.02059"},
        DerivedCase{"DecibelsOfTen", [](EffectBase& e, char* t) { e.formatDecibels(10.0f, t); }, "20.00000"},
        DerivedCase{"DecibelsOfZero", [](EffectBase& e, char* t) { e.formatDecibels(0.0f, t); }, "-oo"},
        DerivedCase{"DecibelsOfNegative", [](EffectBase& e, char* t) { e.formatDecibels(-1.0f, t); }, "-oo"},
        DerivedCase{"Hertz", [](EffectBase& e, char* t) { e.formatHertz(441.0f, t); }, "100.0000"},
        DerivedCase{"HertzOfZeroSamples", [](EffectBase& e, char* t) { e.formatHertz(0.0f, t); }, "0.000000"},
        DerivedCase{"Milliseconds", [](EffectBase& e, char* t) { e.formatMilliseconds(44100.0f, t); }, "1000.000"},
        DerivedCase{"MillisecondsOfZero", [](EffectBase& e, char* t) { e.formatMilliseconds(0.0f, t); }, "0.000000"},
        DerivedCase{"Integer42", [](EffectBase& e, char* t) { e.formatInteger(42, t); }, "     42"},
        DerivedCase{"IntegerMinus5", [](EffectBase& e, char* t) { e.formatInteger(-5, t); }, "     -5"},
        DerivedCase{"IntegerZero", [](EffectBase& e, char* t) { e.formatInteger(0, t); }, "      0"},
        DerivedCase{"Integer8Digits", [](EffectBase& e, char* t) { e.formatInteger(12345678, t); }, "12345678"},
        DerivedCase{"IntegerLargest", [](EffectBase& e, char* t) { e.formatInteger(99999999, t); }, "99999999"},
        DerivedCase{"IntegerNegative7Digits", [](EffectBase& e, char* t) { e.formatInteger(-1234567, t); }, "-1234567"},
        DerivedCase{"IntegerHuge", [](EffectBase& e, char* t) { e.formatInteger(100000000, t); }, "Huge!"},
        DerivedCase{"IntegerMax", [](EffectBase& e, char* t) { e.formatInteger(2147483647, t); }, "Huge!"},
        // No lower limit: the cut after 8 characters keeps the field bounded.
        DerivedCase{"IntegerVeryNegative", [](EffectBase& e, char* t) { e.formatInteger(-123456789, t); }, "-1234567"}),
    [](const ::testing::TestParamInfo<DerivedCase>& info) { return info.param.label; });

// Records what reaches formatFloat and supplies its own sample rate.
class HookedEffect : public TextEffect {
  public:
    // Records the value and counts the call, then writes the text with the base conversion, so the
    // derived conversions' output can still be checked.
    void formatFloat(float value, char* text) override {
        received = value;
        ++calls;
        EffectBase::formatFloat(value, text);
    }
    // 48000 instead of the default 44100 shows that the derived conversions ask getSampleRate: 480
    // samples give 100 Hz only at this rate.
    float getSampleRate() override { return 48000.0f; }
    float received = 0.0f;
    int calls = 0;
};

TEST(DerivedConversions, GoThroughTheVirtualHooks) {
    HookedEffect effect;
    char text[9];
    effect.formatDecibels(0.5f, text);
    // The expected value is computed in double and rounded to float; exact equality pins
    // formatDecibels to that computation.
    EXPECT_EQ(effect.received, static_cast<float>(20.0 * std::log10(0.5)));
    effect.formatHertz(480.0f, text);
    EXPECT_EQ(effect.received, 100.0f);
    EXPECT_STREQ(text, "100.0000");
    // 4800 samples at 48000 Hz are 100 ms.
    effect.formatMilliseconds(4800.0f, text);
    EXPECT_EQ(effect.received, 100.0f);
    effect.formatHertz(0.0f, text);
    EXPECT_EQ(effect.received, 0.0f);
    // Four calls: the zero-sample Hertz case still goes through formatFloat.
    EXPECT_EQ(effect.calls, 4);
    effect.formatDecibels(0.0f, text); // "-oo" is written directly
    EXPECT_EQ(effect.calls, 4);
}

} // namespace
