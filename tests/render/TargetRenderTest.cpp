// Proves that --target-lufs and --true-peak deliver what they promise, as
// measured by meters independent of the tool (libebur128 for loudness, an
// ideal reconstruction for the true peak): a batch rendered to the streaming
// delivery target (-14 LUFS, -1 dBTP) in several formats, lossy included; that
// each target alone sets the gain it should on an effect of known behaviour
// (on a file or on standard input);
// and that targets that cannot be met are refused with the reason, leaving
// no file.
#include <ebur128.h>

#include "ReferencePeakMeter.h"
#include "RenderToolSupport.h"
#include "TestSignals.h"

namespace {

using namespace rendertest;

// A sound of the given sample format (the test signals are built without one).
void writeSound(const std::string& path, int format, Sound sound) {
    sound.format = format;
    rendertest::writeSound(path, sound);
}

// Integrated loudness as libebur128 gives it by default (a mono channel
// weighted 1, as BS.1770 has it).
double integratedLufs(const Sound& sound) {
    ebur128_state* state = ebur128_init(sound.channels, sound.sampleRate, EBUR128_MODE_I);
    ebur128_add_frames_float(state, sound.samples.data(), sound.samples.size() / sound.channels);
    double lufs = -HUGE_VAL;
    ebur128_loudness_global(state, &lufs);
    ebur128_destroy(&state);
    return lufs;
}

double truePeakDbtp(const Sound& sound) {
    return 20.0 * std::log10(ReferencePeakMeter::truePeak(sound.samples, sound.channels));
}

class TargetRender : public RenderTool {
  protected:
    // 1.4 s of the demo drum clip, band-limited to 19.5 kHz as a recording
    // would be, scaled by gain. (Short, for the reference meter's sake.)
    Sound drums(float gain) const {
        const std::string clip = path("clip.wav");
        EXPECT_EQ(std::system((quote(DEMOCLIP) + " " + quote(clip) + " 2 >/dev/null").c_str()), 0);
        Sound sound = readSound(clip);
        std::remove(clip.c_str());
        sound.samples.resize(std::min<std::size_t>(sound.samples.size(), 61740 * 2));
        sound.samples = test_signals::lowPassed(sound.samples, 2, 19500.0 / 44100.0);
        for (float& s : sound.samples) {
            s *= gain;
        }
        return sound;
    }
};

// The streaming delivery target over a batch: loud 24-bit drums, the same
// drums 14 dB quieter as 16-bit FLAC, a mono 48 kHz tone mix and an Ogg
// Vorbis file (measured after decoding, where encoding moves the peaks).
// Each output measures -14 +-0.1 LUFS and at most -1.0 dBTP.
TEST_F(TargetRender, StreamingDeliveryBatchMeetsBothTargets) {
    writeSound(path("drums.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, drums(1.0f));
    writeSound(path("quiet.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, drums(0.2f));
    writeSound(path("vorbis.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, drums(0.5f));
    Sound tones{0, 1, 48000, {}};
    for (int i = 0; i < 60000; ++i) {
        const double t = i / 48000.0;
        const double burst = std::fmod(t, 0.5) < 0.25 ? 1.0 : 0.3;
        tones.samples.push_back(
            static_cast<float>(burst * (0.2 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 7040 * t))));
    }
    tones.samples = test_signals::faded(tones.samples, 1);
    writeSound(path("mono.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, tones);

    const Result result = run({path("drums.wav"), path("quiet.flac"), path("mono.wav"), path("vorbis.ogg"),
                               "--output-dir", path("out"), "--target-lufs", "-14", "--true-peak", "-1", "--json"});
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    for (const char* name : {"drums.wav", "quiet.flac", "mono.wav", "vorbis.ogg"}) {
        const Sound output = readSound(path("out/") + name);
        EXPECT_NEAR(integratedLufs(output), -14.0, 0.1) << name;
        EXPECT_LE(truePeakDbtp(output), -1.0) << name;
    }
    const auto passes = jsonNumbers(result.out, "searchPasses");
    ASSERT_EQ(passes.size(), 4u) << result.out;
    for (double p : passes) {
        EXPECT_LE(p, 10.0) << result.out;
    }
}

// On the test effect (make-up, then a clip at 1, then the ceiling; no
// limiter): a sine at -20 LUFS needs 6 dB of make-up for -14 LUFS and no
// ceiling; at +6 dB a sine peaking at -6 dBFS reaches 0 dBTP, so a -3 dBTP
// limit takes a ceiling 3 dB down (and the head-room the tool keeps).
TEST_F(TargetRender, EachTargetAloneSetsItsGain) {
    Sound sine{0, 2, 44100, {}};
    for (int i = 0; i < 44100; ++i) {
        const float s = static_cast<float>(0.1 * std::sin(2.0 * M_PI * 997.0 * i / 44100.0));
        sine.samples.push_back(s);
        sine.samples.push_back(s);
    }
    writeSound(path("quiet.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, sine);
    Result result =
        run({"--plugin", TEST_EFFECT, path("quiet.wav"), "-o", path("loud.wav"), "--target-lufs", "-14", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NEAR(jsonNumbers(result.out, "makeUpDb").at(0), 6.0, 0.1);
    EXPECT_EQ(jsonNumbers(result.out, "ceilingDb").at(0), 0.0);
    EXPECT_NEAR(integratedLufs(readSound(path("loud.wav"))), -14.0, 0.1);

    for (float& s : sine.samples) {
        s *= 5.0f; // -6 dBFS
    }
    writeSound(path("half.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, sine);
    result = run({"--plugin", TEST_EFFECT, path("half.wav"), "-o", path("peak.wav"), "--makeup", "6", "--true-peak",
                  "-3", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NEAR(jsonNumbers(result.out, "ceilingDb").at(0), -3.0, 0.05);
    EXPECT_EQ(jsonNumbers(result.out, "makeUpDb").at(0), 6.0);
    const double peak = truePeakDbtp(readSound(path("peak.wav")));
    EXPECT_LE(peak, -3.0);
    EXPECT_GT(peak, -3.05);
    EXPECT_NE(result.out.find("\"searchPasses\": 1, \"writtenPasses\": 1"), std::string::npos) << result.out;

    // Standard input is searched like a file (it is read again for each pass).
    const std::string piped = "cat " + quote(path("quiet.wav")) + " | " + quote(RENDER_TOOL) + " --plugin " +
                              quote(TEST_EFFECT) + " - -o " + quote(path("piped.wav")) +
                              " --target-lufs -14 -q >/dev/null 2>&1";
    ASSERT_EQ(std::system(piped.c_str()), 0);
    EXPECT_NEAR(integratedLufs(readSound(path("piped.wav"))), -14.0, 0.1);
}

// --true-peak on Orvanta3 limits in its true-peak mode with the ceiling at
// the limit (the report says so); the old method lowers one ceiling for the
// whole file, as it still does on an effect without the mode; asking for
// the mode there is refused.
TEST_F(TargetRender, TruePeakLimiterKeepsTheCeilingAtTheLimit) {
    writeSound(path("drums.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, drums(1.0f));
    Result result = run({path("drums.wav"), "-o", path("limiter.wav"), "--makeup", "9", "--true-peak", "-1", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\"truePeakMethod\": \"limiter\""), std::string::npos) << result.out;
    EXPECT_NEAR(jsonNumbers(result.out, "ceilingDb").at(0), -1.0, 0.15) << result.out;
    EXPECT_LE(truePeakDbtp(readSound(path("limiter.wav"))), -1.0);

    result = run({path("drums.wav"), "-o", path("ceiling.wav"), "--makeup", "9", "--true-peak", "-1",
                  "--true-peak-method", "ceiling", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\"truePeakMethod\": \"ceiling\""), std::string::npos) << result.out;
    EXPECT_LT(jsonNumbers(result.out, "ceilingDb").at(0), -2.0) << result.out;
    EXPECT_LE(truePeakDbtp(readSound(path("ceiling.wav"))), -1.0);

    result = run({"--plugin", TEST_EFFECT, path("drums.wav"), "-o", path("other.wav"), "--true-peak", "-3", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\"truePeakMethod\": \"ceiling\""), std::string::npos) << result.out;
    result = run({"--plugin", TEST_EFFECT, path("drums.wav"), "-o", path("refused.wav"), "--true-peak", "-3",
                  "--true-peak-method", "limiter"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("the plug-in has no true-peak mode"), std::string::npos) << result.err;
    result = run({path("drums.wav"), "-o", path("refused.wav"), "--true-peak-method", "ceiling"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("give --true-peak too"), std::string::npos) << result.err;
}

TEST_F(TargetRender, TargetsThatCannotBeMetAreRefusedWithTheReason) {
    Sound sine{0, 2, 44100, {}};
    for (int i = 0; i < 44100; ++i) {
        const float s = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * i / 44100.0));
        sine.samples.push_back(s);
        sine.samples.push_back(s);
    }
    writeSound(path("sine.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, sine);
    writeSound(path("silence.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, Sound{0, 2, 44100, std::vector<float>(88200)});
    const std::string effect = TEST_EFFECT;
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        // Clipped at 0.05 whatever the make-up: never louder than about -26 LUFS.
        {{"--plugin", effect, "--param", "3=0.05", path("sine.wav"), "--target-lufs", "-14"},
         1,
         "cannot reach -14.00 LUFS: +24 dB of make-up into a ceiling of 0.00 dB gives"},
        // Clipped at full scale after +24 dB: about +0.5 dBTP before the ceiling.
        {{"--plugin", effect, path("sine.wav"), "--makeup", "24", "--true-peak", "-24"}, 1, "needs a ceiling of -24."},
        {{"--plugin", effect, path("silence.wav"), "--target-lufs", "-14"}, 1, "is silent"},
        {{path("sine.wav"), "--target-lufs", "-14", "--makeup", "3"}, 2, "give it or --makeup, not both"},
        {{path("sine.wav"), "--target-lufs", "3"}, 2, "--target-lufs 3: out of range -60 to 0 LUFS"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", path("out.wav")});
        const Result result = run(args);
        EXPECT_EQ(result.status, c.status) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(access(path("out.wav").c_str(), F_OK), -1) << c.message;
    }
}

} // namespace
