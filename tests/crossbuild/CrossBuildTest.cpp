// Proves that the real plug-in module of this build (loaded through its entry,
// as a host does) turns a fixed script of signals, parameter, program,
// sample-rate and on/off changes into the same samples as the committed
// reference, written by the native x86-64 build. The Windows DLLs must agree
// bit for bit, or within one float ulp where a C runtime's pow or sin rounds
// its last bit differently; every differing sample is listed. In every build,
// both entry points give the same samples whether the host's outputs are
// separate buffers, the inputs themselves or the other channel's input.
//
// Writing a new reference: ORVANTA_WRITE_REFERENCE=1 ctest -R CrossBuildTest
// (native build).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "TestHost.h"
#include "loader/PluginLibrary.h"

namespace {

// Signal source using only exactly rounded arithmetic (no library calls), so
// every build generates the same input.
class Source {
  public:
    double noise() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    }
    // A slowly drifting oscillator: rotation by about 0.0314 rad per sample.
    double tone() {
        const double c = 0.9995065603657316, s = 0.03141075907812829;
        const double x = re * c - im * s;
        im = im * c + re * s;
        re = x;
        return im;
    }

  private:
    std::uint32_t seed = 20240601u;
    double re = 1.0;
    double im = 0.0;
};

constexpr int kFrames = 12000;

struct Scene {
    AEffect* effect;
    void param(std::int32_t index, float value) { effect->setParameter(effect, index, value); }
    VstIntPtr call(std::int32_t opcode, VstIntPtr value = 0, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, 0, value, nullptr, opt);
    }
};

// The script: what happens before the block starting at frame `at`.
void events(Scene& s, int at) {
    switch (at) {
    case 0:
        s.call(effSetSampleRate, 0, 48000.0f);
        s.call(effMainsChanged, 1);
        break;
    case 1000:
        s.param(1, 0.5f);
        break; // +12 dB make-up: limiting starts
    case 2000:
        s.param(0, 0.9f);
        break; // -2.4 dB ceiling
    case 2500:
        s.param(4, 1.0f);
        break; // smooth mode
    case 3000:
        s.call(effSetProgram, 1);
        break; // "Smooth set"
    case 5000:
        s.call(effMainsChanged, 0);
        s.call(effSetSampleRate, 0, 96000.0f);
        s.call(effMainsChanged, 1);
        s.param(1, 1.0f); // +24 dB: hard limiting
        s.param(0, 0.3f);
        break;
    case 6500:
        s.param(4, 0.2f);
        break;
    case 8000:
        s.call(effSetProgram, 0);
        break;
    case 10000:
        s.call(effSetSampleRate, 0, 44100.0f);
        s.call(effMainsChanged, 1);
        s.param(1, 0.7f);
        break;
    default:
        break;
    }
}

double input(Source& src, int n, int channel) {
    if (n >= 4000 && n < 4600) {
        return 0.0; // silence long enough for the silent path
    }
    if (n >= 4600 && n < 5000) {
        return 1e-6 * src.noise(); // below the silence threshold
    }
    const double tone = src.tone();
    const double burst = (n / 700) % 3 == 0 ? 0.9 : 0.2;
    return channel == 0 ? 0.6 * tone + burst * 0.3 * src.noise() + 0.01 : -0.4 * tone + burst * 0.4 * src.noise();
}

std::vector<float> render(AEffect* effect) {
    Scene scene{effect};
    Source source;
    std::vector<float> left(kFrames), right(kFrames);
    for (int n = 0; n < kFrames; ++n) {
        left[n] = static_cast<float>(input(source, n, 0));
        right[n] = static_cast<float>(input(source, n, 1));
    }
    const int blocks[] = {1, 13, 256, 97, 511, 1000, 64, 3};
    const int eventAt[] = {0, 1000, 2000, 2500, 3000, 5000, 6500, 8000, 10000, kFrames};
    std::vector<float> out(2 * kFrames);
    int at = 0, b = 0, e = 0;
    while (at < kFrames) {
        if (at == eventAt[e]) {
            events(scene, at);
            ++e;
        }
        const int n = std::min(blocks[b++ % 8], eventAt[e] - at);
        std::vector<float> outL(n), outR(n);
        float* in[2] = {left.data() + at, right.data() + at};
        float* o[2] = {outL.data(), outR.data()};
        const bool accumulate = at >= 8000 && at < 10000;
        if (accumulate) {
            for (int i = 0; i < n; ++i) {
                outL[i] = outR[i] = 0.125f * static_cast<float>((at + i) % 3);
            }
            effect->process(effect, in, o, n);
        } else {
            effect->processReplacing(effect, in, o, n);
        }
        for (int i = 0; i < n; ++i) {
            out[2 * (at + i)] = outL[i];
            out[2 * (at + i) + 1] = outR[i];
        }
        at += n;
    }
    return out;
}

// Distance in float steps between two finite floats.
std::int64_t ulps(float a, float b) {
    std::int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    const std::int64_t oa = ia < 0 ? std::int64_t{INT32_MIN} - ia : ia;
    const std::int64_t ob = ib < 0 ? std::int64_t{INT32_MIN} - ib : ib;
    return oa > ob ? oa - ob : ob - oa;
}

TEST(CrossBuild, SameSamplesAsTheNativeReference) {
    PluginLibrary library;
    ASSERT_TRUE(library.load(ORVANTA_MODULE)) << library.error();
    AEffect* effect = library.instantiate(testHost);
    ASSERT_NE(effect, nullptr);
    const std::vector<float> out = render(effect);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);

    if (std::getenv("ORVANTA_WRITE_REFERENCE") != nullptr) {
        FILE* f = std::fopen(ORVANTA_REFERENCE, "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(out.data(), sizeof(float), out.size(), f), out.size());
        std::fclose(f);
        GTEST_SKIP() << "reference written to " << ORVANTA_REFERENCE;
    }

    std::vector<float> reference(out.size());
    FILE* f = std::fopen(ORVANTA_REFERENCE, "rb");
    ASSERT_NE(f, nullptr) << ORVANTA_REFERENCE;
    const std::size_t got = std::fread(reference.data(), sizeof(float), reference.size(), f);
    std::fclose(f);
    ASSERT_EQ(got, reference.size());

    int differing = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::int64_t d = ulps(out[i], reference[i]);
        if (d != 0) {
            ++differing;
            if (differing <= 20) {
                std::printf("frame %zu channel %zu: %.9g here, %.9g in the reference (%lld ulp)\n", i / 2, i % 2,
                            static_cast<double>(out[i]), static_cast<double>(reference[i]), static_cast<long long>(d));
            }
        }
        ASSERT_LE(d, 1) << "frame " << i / 2 << " channel " << i % 2;
    }
    std::printf("%d of %zu samples differ from the reference by one ulp\n", differing, out.size());
    RecordProperty("differingSamples", differing);
}

// Left then right output of one module instance over loud noise with huge
// samples (each sends the limiter's segments back to its per-sample loop
// after they have written outputs), in blocks of a host's odd sizes. With
// `aliased` the outputs are the inputs (crossed: left output on the right
// input); otherwise separate buffers starting with the same values.
std::vector<float> renderLayout(AEffect* effect, bool crossed, bool aliased, bool accumulate) {
    constexpr int kLong = 12000;
    std::vector<float> inLeft(kLong), inRight(kLong);
    std::uint32_t seed = 1;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    };
    for (int n = 0; n < kLong; ++n) {
        inLeft[n] = static_cast<float>(0.99997 * noise());
        inRight[n] = static_cast<float>(0.594 * noise());
    }
    inRight[3889] = 8.06e18f;
    inLeft[3895] = -0.0f;
    inLeft[6000] = -3.0e38f;
    inRight[9100] = 1.0e20f;
    inLeft[9101] = 2.0e25f;
    Scene scene{effect};
    scene.call(effSetSampleRate, 0, 44100.0f);
    scene.call(effMainsChanged, 1);
    std::vector<float> outLeft = crossed ? inRight : inLeft;
    std::vector<float> outRight = crossed ? inLeft : inRight;
    const int blocks[] = {3850, 512, 1, 700, 256, 4096};
    for (int at = 0, b = 0; at < kLong; ++b) {
        const int n = std::min(blocks[b % 6], kLong - at);
        float* in[2] = {inLeft.data() + at, inRight.data() + at};
        float* out[2] = {outLeft.data() + at, outRight.data() + at};
        if (aliased) {
            out[0] = crossed ? in[1] : in[0];
            out[1] = crossed ? in[0] : in[1];
        }
        if (accumulate) {
            effect->process(effect, in, out, n);
        } else {
            effect->processReplacing(effect, in, out, n);
        }
        at += n;
    }
    scene.call(effMainsChanged, 0);
    std::vector<float> result = !aliased ? outLeft : crossed ? inRight : inLeft;
    const std::vector<float>& right = !aliased ? outRight : crossed ? inLeft : inRight;
    result.insert(result.end(), right.begin(), right.end());
    return result;
}

TEST(CrossBuild, AliasedBuffersGiveTheSamplesOfSeparateOnes) {
    PluginLibrary library;
    ASSERT_TRUE(library.load(ORVANTA_MODULE)) << library.error();
    AEffect* effect = library.instantiate(testHost);
    ASSERT_NE(effect, nullptr);
    for (bool accumulate : {false, true}) {
        for (const auto& [crossed, name] : {std::pair{false, "in place"}, std::pair{true, "crossed"}}) {
            const std::vector<float> separate = renderLayout(effect, crossed, false, accumulate);
            const std::vector<float> aliased = renderLayout(effect, crossed, true, accumulate);
            int first = -1;
            for (std::size_t i = 0; i < separate.size() && first < 0; ++i) {
                first = std::memcmp(&separate[i], &aliased[i], sizeof(float)) != 0 ? static_cast<int>(i) : -1;
            }
            EXPECT_EQ(first, -1) << name << (accumulate ? ", process" : ", processReplacing")
                                 << ": differs from sample " << first << " (the right channel from 12000)";
        }
    }
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

} // namespace
