// Proves that the segment path changes no bit: every output sample, meter report
// and spectrum frame equals what the per-sample loop alone produces, for a
// table of signals (limiting, never limiting, silence, silence gaps,
// non-finite and signed-zero input, subnormal and huge floats, a dead channel
// with DC), every kind of block size, both entry points, in place or not,
// with parameter, mode, sample-rate (also below 100 Hz) and on/off changes
// between blocks and parameter changes made inside the call outs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "EngineTestSupport.h"

namespace {

constexpr int kFrames = 30000;

const std::pair<SegmentPath::Encoding, std::string> kEncodings[] = {
    {SegmentPath::Encoding::avx512, "AVX-512"},
    {SegmentPath::Encoding::avx2, "AVX2"},
    {SegmentPath::Encoding::sse2, "SSE2"},
};

// Records what the effect hands to its editor; in the call outs it changes
// parameters, as an automating editor might.
class RecordingEffect : public EffectProbe {
  public:
    RecordingEffect(bool exact, SegmentPath::Encoding encoding) {
        setPerSampleOnly(exact);
        limitEncoding(encoding);
    }
    void setDisplayValue(std::int32_t index, float value) override {
        meters.push_back(value);
        meters.push_back(getDisplayValue(maximizer::kMeterRight));
        EffectProbe::setDisplayValue(index, value);
        setParameter(maximizer::kCeiling, (++reports % 2) != 0 ? 0.8f : 1.0f);
    }
    void deliverSpectrum(std::int32_t index, const float* left, const float* right) override {
        spectrum.insert(spectrum.end(), left, left + maximizer::kSpectrumFrameLength);
        spectrum.insert(spectrum.end(), right, right + maximizer::kSpectrumFrameLength);
        EffectProbe::deliverSpectrum(index, left, right);
        setParameter(maximizer::kMode, (++frameCount % 3) == 0 ? 1.0f : 0.0f);
    }
    std::vector<float> meters;
    std::vector<float> spectrum;
    int reports = 0;
    int frameCount = 0;
};

struct Lcg {
    std::uint32_t seed;
    double next() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    }
};

struct Signal {
    std::vector<float> left = std::vector<float>(kFrames);
    std::vector<float> right = std::vector<float>(kFrames);
};

// Tone and noise at the given peak level.
Signal music(double level, std::uint32_t seed) {
    Signal s;
    Lcg noise{seed};
    for (int n = 0; n < kFrames; ++n) {
        const double tone = std::sin(2.0 * 3.141592653589793 * 110.0 * n / 44100.0);
        const double burst = (n / 1500) % 3 == 0 ? 1.0 : 0.3;
        s.left[n] = static_cast<float>(level * (0.6 * tone + 0.4 * burst * noise.next()) + 0.01);
        s.right[n] = static_cast<float>(level * (0.6 * tone - 0.4 * burst * noise.next()));
    }
    return s;
}

Signal makeSignal(const std::string& name) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    if (name == "limiting") {
        return music(0.5, 1);
    }
    if (name == "never limiting") {
        return music(0.05, 2);
    }
    if (name == "silence") {
        Signal s;
        s.left[15000] = 0.5f; // one click
        return s;
    }
    if (name == "silence with non-finite and threshold samples") {
        // The silent path counts NaN and infinity as silent and stops at the
        // first sample at the threshold, at any position in a group of eight.
        Signal s;
        const float edge[] = {nan, inf, -inf, std::nextafter(1e-5f, 0.0f), -std::nextafter(1e-5f, 0.0f)};
        for (int n = 100; n < kFrames; n += 97) {
            s.left[n] = edge[n % 5];
            s.right[n + 3] = edge[(n + 2) % 5];
        }
        for (int n = 3001; n < kFrames; n += 2999) {
            (n % 2 == 0 ? s.left : s.right)[n] = n % 3 == 0 ? 1e-5f : -1e-5f;
        }
        return s;
    }
    if (name == "silence gaps") {
        Signal s = music(0.5, 3);
        Lcg noise{4};
        int at = 500;
        for (int gap : {1, 2, 39, 40, 41, 42, 100, 3000, 7, 5000, 45}) {
            for (int n = at; n < at + gap && n < kFrames; ++n) {
                // Zeros, or noise below the silence threshold.
                s.left[n] = gap % 2 == 0 ? 0.0f : static_cast<float>(9e-6 * noise.next());
                s.right[n] = gap % 2 == 0 ? -0.0f : static_cast<float>(9e-6 * noise.next());
            }
            at += gap + 1237;
        }
        return s;
    }
    if (name == "non-finite") {
        Signal s = music(0.5, 5);
        Lcg pick{6};
        for (int i = 0; i < 300; ++i) {
            const int n = static_cast<int>((pick.next() + 1.0) * 0.5 * (kFrames - 10));
            const float bad[] = {nan, inf, -inf};
            const int which = static_cast<int>((pick.next() + 1.0) * 1.5) % 3;
            const int channel = static_cast<int>((pick.next() + 1.0) * 1.5) % 3; // left, right, both
            const int run = 1 + i % 5;
            for (int k = n; k < n + run; ++k) {
                if (channel != 1) {
                    s.left[k] = bad[which];
                }
                if (channel != 0) {
                    s.right[k] = bad[which];
                }
            }
        }
        return s;
    }
    if (name == "signed zeros and subnormals") {
        Signal s = music(0.4, 7);
        const float tiny = std::numeric_limits<float>::denorm_min();
        for (int n = 0; n < kFrames; ++n) {
            const int part = (n / 700) % 6;
            if (part == 1) {
                s.left[n] = -0.0f; // a dead channel beside a loud one
            } else if (part == 2) {
                s.right[n] = n % 2 == 0 ? 0.0f : -0.0f;
            } else if (part == 3) {
                s.left[n] = (n % 3 == 0 ? -1.0f : 1.0f) * tiny * static_cast<float>(1 + n % 7);
            } else if (part == 4) {
                // Around the silence threshold, on both channels.
                const float at = 1e-5f;
                s.left[n] = n % 2 == 0 ? at : std::nextafter(at, 1.0f);
                s.right[n] = n % 3 == 0 ? -at : std::nextafter(at, 0.0f);
            }
        }
        return s;
    }
    if (name == "dead channel with dc") {
        Signal s = music(0.3, 8);
        for (int n = 0; n < kFrames; ++n) {
            s.left[n] = n < 4000 ? 0.25f + 0.1f * s.left[n] : 0.0f;
        }
        return s;
    }
    if (name == "huge and tiny") {
        Signal s = music(0.02, 9);
        for (int n = 2000; n + 800 < kFrames; n += 3001) {
            s.left[n] = 3.0e38f;
            s.right[n + 1] = -1.0e30f;
            s.left[n + 700] = 1.0e-30f;
            s.right[n + 700] = 2.0e-5f;
        }
        return s;
    }
    return music(1.5, 10); // "impulses" of loud bursts
}

// Host events before the first block that starts at or after the frame.
void applyEvent(MaximizerEffect& e, int event) {
    switch (event) {
    case 0:
        e.setSampleRate(44100.0f);
        e.resume();
        e.setParameter(maximizer::kMakeUp, 0.5f); // +12 dB
        break;
    case 1:
        e.setParameter(maximizer::kCeiling, 0.9f);
        break;
    case 2:
        e.setParameter(maximizer::kMode, 1.0f);
        break;
    case 3:
        e.setParameter(maximizer::kMeters, 1.0f);
        e.setParameter(maximizer::kSpectrum, 1.0f);
        break;
    case 4:
        e.setParameter(maximizer::kMeters, 0.0f);
        e.setParameter(maximizer::kSpectrum, 0.0f);
        break;
    case 5:
        e.setSampleRate(96000.0f); // every second spectrum frame captured
        break;
    case 6:
        e.setParameter(maximizer::kMakeUp, 1.0f); // +24 dB
        break;
    case 7:
        e.suspend();
        e.resume();
        break;
    case 8:
        e.setSampleRate(50.0f); // below 100 Hz: the per-sample loop only
        break;
    case 9:
        e.setSampleRate(48000.0f);
        e.setProgram(1);
        e.setParameter(maximizer::kMakeUp, 0.3f);
        break;
    case 10:
        e.setParameter(maximizer::kMakeUp, 0.0f);
        break;
    default:
        break;
    }
}
const int kEventFrames[] = {0, 3000, 6000, 9000, 10500, 12000, 14000, 17000, 20000, 22000, 26000};
constexpr int kEvents = 11;

struct Rendering {
    std::vector<float> left, right;
    std::vector<float> meters, spectrum;
    std::int64_t fastFrames = 0;
};

// Block sizes: one fixed size, or (0) a varying sequence of odd sizes.
Rendering render(const Signal& s, bool exact, SegmentPath::Encoding encoding, int blockSize, bool accumulate,
                 bool inPlace) {
    RecordingEffect e(exact, encoding);
    e.meters.reserve(200);
    e.spectrum.reserve(40 * 2 * 2048);
    Rendering r;
    r.left.assign(kFrames, 0.0f);
    r.right.assign(kFrames, 0.0f);
    for (int n = 0; n < kFrames; ++n) {
        // Something to add to in accumulate mode.
        r.left[n] = accumulate ? 0.125f * static_cast<float>(n % 3) : 0.0f;
        r.right[n] = accumulate ? -0.25f * static_cast<float>(n % 2) : 0.0f;
    }
    std::vector<float> inLeft = s.left, inRight = s.right;
    const int varying[] = {7, 255, 257, 1000, 3001, 13, 1, 2, 3, 4096, 64, 511};
    int at = 0, b = 0, event = 0;
    while (at < kFrames) {
        while (event < kEvents && kEventFrames[event] <= at) {
            applyEvent(e, event++);
        }
        int n = blockSize > 0 ? blockSize : varying[b++ % 12];
        n = n < kFrames - at ? n : kFrames - at;
        if (inPlace) {
            // The host's buffers hold the input and receive the output.
            for (int i = 0; i < n; ++i) {
                if (!accumulate) {
                    r.left[at + i] = inLeft[at + i];
                    r.right[at + i] = inRight[at + i];
                }
            }
        }
        float* in[2] = {inPlace && !accumulate ? r.left.data() + at : inLeft.data() + at,
                        inPlace && !accumulate ? r.right.data() + at : inRight.data() + at};
        float* out[2] = {r.left.data() + at, r.right.data() + at};
        if (accumulate) {
            e.process(in, out, n);
        } else {
            e.processReplacing(in, out, n);
        }
        at += n;
    }
    r.meters = e.meters;
    r.spectrum = e.spectrum;
    r.fastFrames = e.segmentPathFrames();
    return r;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

int firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
            return static_cast<int>(i);
        }
    }
    return static_cast<int>(a.size() < b.size() ? a.size() : b.size());
}

class FastPath : public testing::TestWithParam<const char*> {};

TEST_P(FastPath, SameBitsAsThePerSampleLoop) {
    const Signal s = makeSignal(GetParam());
    std::int64_t fast = 0, total = 0;
    for (int block : {1, 32, 256, 4096, 0}) {
        for (int mode = 0; mode < 3; ++mode) {
            const bool accumulate = mode == 1;
            const bool inPlace = mode == 2;
            const Rendering exact = render(s, true, SegmentPath::Encoding::sse2, block, accumulate, inPlace);
            ASSERT_EQ(exact.fastFrames, 0);
            // Every encoding of the segment path (the best available one where the
            // processor lacks an encoding).
            for (const auto& [encoding, name] : kEncodings) {
                const Rendering fastRun = render(s, false, encoding, block, accumulate, inPlace);
                const std::string where = std::string(GetParam()) + ", block " + std::to_string(block) +
                                          (accumulate ? ", accumulating"
                                           : inPlace  ? ", in place"
                                                      : ", replacing") +
                                          ", " + name;
                ASSERT_TRUE(sameBits(exact.left, fastRun.left))
                    << where << ": left differs from frame " << firstDifference(exact.left, fastRun.left);
                ASSERT_TRUE(sameBits(exact.right, fastRun.right))
                    << where << ": right differs from frame " << firstDifference(exact.right, fastRun.right);
                ASSERT_TRUE(sameBits(exact.meters, fastRun.meters))
                    << where << ": meter report " << firstDifference(exact.meters, fastRun.meters) / 2;
                ASSERT_TRUE(sameBits(exact.spectrum, fastRun.spectrum))
                    << where << ": spectrum sample " << firstDifference(exact.spectrum, fastRun.spectrum);
                fast += fastRun.fastFrames;
                total += kFrames;
            }
        }
    }
    // Not a comparison of two identical loops: most frames took the segment path.
    std::printf("%s: %.1f %% of the frames on the segment path\n", GetParam(), 100.0 * fast / total);
    EXPECT_GT(fast, total / 2);
}

// At 100 Hz (the lowest rate of the segment path) the DC mean of a channel that
// falls silent beside a loud one decays into the subnormal range within some
// 70000 frames, where the per-sample loop flushes it to 0.
TEST(FastPathMean, DecaysIntoTheFlushAsInThePerSampleLoop) {
    constexpr int kLong = 90000;
    std::vector<float> left(kLong), right(kLong);
    Lcg noise{11};
    for (int n = 0; n < kLong; ++n) {
        left[n] = n < 300 ? 0.25f : 0.0f;
        right[n] = static_cast<float>(0.5 * noise.next());
    }
    std::vector<float> out[2];
    std::int64_t fast = 0;
    for (bool exact : {true, false}) {
        EffectProbe e;
        e.setPerSampleOnly(exact);
        e.setSampleRate(100.0f);
        e.resume();
        std::vector<float> l = left, r = right;
        runReplacing(e, l, r, 256);
        out[exact ? 0 : 1] = l;
        fast = e.segmentPathFrames();
    }
    EXPECT_TRUE(sameBits(out[0], out[1])) << "left differs from frame " << firstDifference(out[0], out[1]);
    EXPECT_GT(fast, kLong / 2);
}

// The silent path skips clearing the delay lines when it cleared them last
// and nothing else wrote them since: a burst of signal with a DC offset that
// only the per-sample loop sees (the frames after a sample-rate change) leaves
// the offset in the delay lines for the silent path to clear.
TEST(FastPathSilence, ClearsWhatThePerSampleLoopLeftInTheDelayLines) {
    const auto part = [](int frames, float dc, float level) {
        std::vector<float> s(static_cast<std::size_t>(frames));
        for (int n = 0; n < frames; ++n) {
            s[static_cast<std::size_t>(n)] = dc + level * static_cast<float>(std::sin(0.05 * n));
        }
        return s;
    };
    std::vector<float> out[2];
    for (bool exact : {true, false}) {
        EffectProbe e;
        e.setPerSampleOnly(exact);
        e.setSampleRate(44100.0f);
        e.resume();
        std::vector<float> all;
        for (const auto& [frames, dc, level, rate] : {std::tuple{3000, 0.0f, 0.0f, 0.0f},
                                                      {60, 0.3f, 0.2f, 48000.0f},
                                                      {3000, 0.0f, 0.0f, 0.0f},
                                                      {500, 0.0f, 0.5f, 0.0f}}) {
            if (rate > 0.0f) {
                e.setSampleRate(rate);
            }
            std::vector<float> l = part(frames, dc, level), r = l;
            runReplacing(e, l, r, 256);
            all.insert(all.end(), l.begin(), l.end());
        }
        out[exact ? 0 : 1] = all;
    }
    EXPECT_TRUE(sameBits(out[0], out[1])) << "differs from frame " << firstDifference(out[0], out[1]);
}

// At 100 Hz with +12 dB of make-up, in 256-frame blocks: the left output and
// the frames the segment path took.
struct LowRateRendering {
    std::vector<float> left;
    std::int64_t fastFrames;
};
LowRateRendering renderAt100Hz(std::vector<float> left, std::vector<float> right, bool exact,
                               SegmentPath::Encoding encoding) {
    EffectProbe e;
    e.setPerSampleOnly(exact);
    e.limitEncoding(encoding);
    e.setSampleRate(100.0f);
    e.resume();
    e.setParameter(maximizer::kMakeUp, 0.5f);
    runReplacing(e, left, right, 256);
    return {left, e.segmentPathFrames()};
}

// A segment of small inputs in the smoother's unity run can still limit:
// after a long DC offset the mean, not the input, makes the magnitudes.
TEST(FastPathQuiet, TheDcMeanCountsInTheBound) {
    constexpr int kLong = 4096;
    std::vector<float> left(kLong), right(kLong);
    for (int n = 0; n < kLong; ++n) {
        // A segment starts where the offset ends.
        left[n] = n < 2304 ? 0.4f : 0.01f * static_cast<float>(1 + n % 3);
        right[n] = left[n];
    }
    for (const auto& [encoding, name] : kEncodings) {
        const LowRateRendering exact = renderAt100Hz(left, right, true, encoding);
        const LowRateRendering fast = renderAt100Hz(left, right, false, encoding);
        EXPECT_TRUE(sameBits(exact.left, fast.left))
            << name << ": left differs from frame " << firstDifference(exact.left, fast.left);
    }
}

// Square waves at 100 Hz: within some 3000 frames the DC means settle into
// exact cycles, the magnitudes repeat bit for bit and the followers meet
// magnitudes equal to their envelopes (a tie counts as a peak and restarts
// the hold, which shows in the gain where a follower would release).
TEST(FastPathTies, MagnitudesEqualToTheEnvelopesAsInThePerSampleLoop) {
    constexpr int kLong = 12000;
    std::vector<float> left(kLong), right(kLong);
    for (int n = 0; n < kLong; ++n) {
        const float level = n >= 6000 && n < 6500 ? 0.25f : 0.5f;
        left[n] = n % 2 == 0 ? level : -level;
        right[n] = n % 4 < 2 ? level : -level;
    }
    for (const auto& [encoding, name] : kEncodings) {
        const LowRateRendering exact = renderAt100Hz(left, right, true, encoding);
        const LowRateRendering fast = renderAt100Hz(left, right, false, encoding);
        EXPECT_TRUE(sameBits(exact.left, fast.left))
            << name << ": left differs from frame " << firstDifference(exact.left, fast.left);
        EXPECT_GT(fast.fastFrames, kLong / 2) << name;
    }
}

// Where the host's output buffers lie must not matter: the outputs on the
// inputs (in place) or on the other channel's input (crossed) give the same
// samples as separate buffers holding the same values. A huge sample in a
// loud stretch drives the smoother's running sums below the segment's gain
// floor after the segment has written its unity frames, so the segment is
// redone by the per-sample loop, which must not read inputs those writes
// replaced.
enum class Layout { inPlace, crossed };

// Left output then right output. Unaliased, the outputs are separate buffers
// that start with what the aliased layout's outputs hold (accumulating adds
// to them).
std::vector<float> renderLayout(const std::vector<float>& left, const std::vector<float>& right, Layout layout,
                                bool aliased, bool accumulate, bool exact, SegmentPath::Encoding encoding) {
    EffectProbe e;
    e.setPerSampleOnly(exact);
    e.limitEncoding(encoding);
    e.setSampleRate(44100.0f);
    e.resume();
    const int frames = static_cast<int>(left.size());
    std::vector<float> inLeft = left, inRight = right;
    std::vector<float> outLeft = layout == Layout::crossed ? right : left;
    std::vector<float> outRight = layout == Layout::crossed ? left : right;
    const int blocks[] = {3850, 512, 1, 700, 256, 4096};
    int at = 0;
    for (int b = 0; at < frames; ++b) {
        const int n = std::min(blocks[b % 6], frames - at);
        float* in[2] = {inLeft.data() + at, inRight.data() + at};
        float* out[2] = {outLeft.data() + at, outRight.data() + at};
        if (aliased) {
            out[0] = layout == Layout::crossed ? in[1] : in[0];
            out[1] = layout == Layout::crossed ? in[0] : in[1];
        }
        if (accumulate) {
            e.process(in, out, n);
        } else {
            e.processReplacing(in, out, n);
        }
        at += n;
    }
    const bool crossed = aliased && layout == Layout::crossed;
    std::vector<float> result = !aliased ? outLeft : crossed ? inRight : inLeft;
    const std::vector<float>& r = !aliased ? outRight : crossed ? inLeft : inRight;
    result.insert(result.end(), r.begin(), r.end());
    return result;
}

TEST(FastPathLayouts, AliasedBuffersGiveTheSamplesOfSeparateOnes) {
    constexpr int kLong = 12000;
    std::vector<float> left(kLong), right(kLong);
    Lcg noise{1};
    for (int n = 0; n < kLong; ++n) {
        left[n] = static_cast<float>(0.99997 * noise.next());
        right[n] = static_cast<float>(0.594 * noise.next());
    }
    right[3850 + 39] = 8.06e18f;
    left[3895] = -0.0f; // redone from the scan's copy, where it is +0
    left[6000] = -3.0e38f;
    right[9100] = 1.0e20f;
    left[9101] = 2.0e25f;
    const std::pair<Layout, const char*> layouts[] = {{Layout::inPlace, "in place"}, {Layout::crossed, "crossed"}};
    for (bool accumulate : {false, true}) {
        for (const auto& [layout, layoutName] : layouts) {
            const std::vector<float> reference =
                renderLayout(left, right, layout, false, accumulate, true, SegmentPath::Encoding::sse2);
            for (const auto& [encoding, name] : kEncodings) {
                for (bool exact : {true, false}) {
                    const std::vector<float> got = renderLayout(left, right, layout, true, accumulate, exact, encoding);
                    EXPECT_TRUE(sameBits(reference, got))
                        << layoutName << (accumulate ? ", accumulating" : ", replacing") << ", " << name
                        << (exact ? ", per-sample loop" : "") << ": differs from sample "
                        << firstDifference(reference, got) << " (the right channel from " << kLong << ")";
                }
            }
        }
    }
}

// Hosts on 32-bit Windows get the effect from a heap that aligns to 8 bytes
// only: the segment path must run at such an address (an aligned vector access
// to its state would fault).
TEST(FastPathHeap, RunsAtAnAddressAlignedTo8BytesOnly) {
    const Signal s = makeSignal("limiting");
    alignas(16) static unsigned char storage[sizeof(EffectProbe) + 16];
    EffectProbe* e = new (storage + 8) EffectProbe;
    EffectProbe reference;
    reference.setPerSampleOnly(true);
    std::vector<float> l = s.left, r = s.right, refL = s.left, refR = s.right;
    for (EffectProbe* effect : {e, &reference}) {
        effect->setParameter(maximizer::kMakeUp, 0.5f);
    }
    runReplacing(*e, l, r, 256);
    runReplacing(reference, refL, refR, 256);
    EXPECT_TRUE(sameBits(l, refL));
    EXPECT_GT(e->segmentPathFrames(), kFrames / 2);
    e->~EffectProbe();
}

INSTANTIATE_TEST_SUITE_P(Signals, FastPath,
                         testing::Values("limiting", "never limiting", "silence",
                                         "silence with non-finite and threshold samples", "silence gaps", "non-finite",
                                         "signed zeros and subnormals", "dead channel with dc", "huge and tiny",
                                         "impulses"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c != '\0'; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

} // namespace
