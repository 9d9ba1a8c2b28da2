// Proves that orvanta3-render, run as users run it, lines its output up with
// its input, keeps formats and channel counts, refuses what it cannot do with
// a one-line message and a non-zero status without leaving a file behind,
// keeps going through a batch with a bad file, and reports levels, loudness
// and limiting that match signals of known figures.
#include "RenderToolSupport.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace rendertest;

// ---- Alignment, formats and channel counts ----

struct FormatCase {
    const char* name;
    int format;
    int channels;
    int sampleRate;
    const char* blockSize;
};

class RenderFormats : public RenderTool, public ::testing::WithParamInterface<FormatCase> {};

// The test effect only delays by its reported latency, so a compensated
// rendering must give the input back sample for sample, in the same format,
// channel count, rate and length, whatever the block size.
TEST_P(RenderFormats, CompensatedOutputEqualsInputInTheSameFormat) {
    const FormatCase& c = GetParam();
    const Sound input = noise(c.format, c.channels, c.sampleRate, 20000);
    writeSound(path(c.name), input);

    const Result result =
        runTestEffect({path(c.name), "--output-dir", path("out"), "--block-size", c.blockSize, "--no-dither"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Sound output = readSound(path("out/") + c.name);
    EXPECT_EQ(output.format, c.format);
    EXPECT_EQ(output.channels, c.channels);
    EXPECT_EQ(output.sampleRate, c.sampleRate);
    ASSERT_EQ(output.frames(), input.frames());
    EXPECT_TRUE(output.samples == input.samples);
    EXPECT_EQ(entries("out").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RenderFormats,
    ::testing::Values(FormatCase{"stereo16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, "4096"},
                      FormatCase{"mono24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000, "7"},
                      FormatCase{"stereo24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 96000, "39"},
                      FormatCase{"mono16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, "1"},
                      FormatCase{"stereo24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 22050, "40"},
                      FormatCase{"stereofloat.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, "1000"},
                      FormatCase{"monofloat.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 1, 32000, "512"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (ch == '.') {
                ch = '_';
            }
        }
        return name;
    });

// Without compensation the output starts with the effect's latency and keeps
// the whole input after it: it is the latency longer than the input.
TEST_F(RenderTool, WithoutCompensationTheOutputKeepsTheLatency) {
    const Sound input = noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1000);
    writeSound(path("in.wav"), input);
    const Result result =
        runTestEffect({path("in.wav"), "-o", path("out.wav"), "--no-compensate", "--block-size", "16", "--no-dither"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("latency 39 samples kept (output 39 samples longer)"), std::string::npos) << result.out;
    const Sound output = readSound(path("out.wav"));
    ASSERT_EQ(output.frames(), input.frames() + kLatency);
    for (std::size_t i = 0; i < kLatency * 2; ++i) {
        ASSERT_EQ(output.samples[i], 0.0f) << i;
    }
    for (std::size_t i = kLatency * 2; i < output.samples.size(); ++i) {
        ASSERT_EQ(output.samples[i], input.samples[i - kLatency * 2]) << i;
    }
}

TEST_F(RenderTool, FormatOptionsAndOutputExtensionChooseTheOutputFormat) {
    writeSound(path("in.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 5000));
    writeSound(path("vorbis.ogg"), noise(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 44100, 5000));
    struct Case {
        std::vector<std::string> args;
        std::string output;
        int format;
        std::size_t frames;
    } cases[] = {
        {{path("in.wav"), "-o", path("f.wav"), "--float"}, "f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 5000},
        {{path("in.wav"), "-o", path("x.flac")}, "x.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 5000},
        {{path("in.wav"), "-d", path("d"), "--format", "aiff"}, "d/in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 5000},
        {{path("vorbis.ogg"), "-d", path("d")}, "d/vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 5000},
        {{path("vorbis.ogg"), "-d", path("d"), "--format", "wav"},
         "d/vorbis.wav",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         5000},
    };
    for (const Case& c : cases) {
        const Result result = runTestEffect(c.args);
        ASSERT_EQ(result.status, 0) << c.output << ": " << result.err;
        const Sound output = readSound(path(c.output));
        EXPECT_EQ(output.format, c.format) << c.output;
        EXPECT_EQ(output.frames(), c.frames) << c.output;
    }
    const Result refused = runTestEffect({path("in.wav"), "-o", path("y.flac"), "--float"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("FLAC cannot hold 32-bit float samples"), std::string::npos) << refused.err;
}

// ---- Refusals and errors: message, status, no file left behind ----

TEST_F(RenderTool, RefusalsNameTheCauseAndLeaveNoFile) {
    writeSound(path("six.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 44100, 1000));
    writeSound(path("in.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1000));
    std::ofstream(path("notes.wav")) << "not audio\n";
    const std::set<std::string> before = entries();

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{path("six.wav"), "-o", path("o.wav")}, 1, "six.wav: has 6 channels; only mono and stereo"},
        {{path("notes.wav"), "-o", path("o.wav")}, 1, "notes.wav: cannot read as audio"},
        {{path("missing.wav"), "-o", path("o.wav")}, 1, "missing.wav: no such file or directory"},
        {{path("in.wav"), "-o", path("no/such/dir/o.wav")}, 1, "in.wav: cannot create a file in"},
        {{path("in.wav"), "-o", path("o.ogg"), "--format", "mp4"}, 2, "unknown format"},
        {{path("in.wav"), "-o", path("o.wav"), "--ceiling", "0.5"}, 2, "--ceiling 0.5: out of range -24 to 0 dB"},
        {{path("in.wav"), "-o", path("o.wav"), "--makeup", "-1"}, 2, "--makeup -1: out of range 0 to +24 dB"},
        {{path("in.wav"), "-o", path("o.wav"), "--makeup", "loud"}, 2, "--makeup loud: not a number"},
        {{path("in.wav"), "-o", path("o.wav"), "--mode", "gentle"}, 2, "--mode gentle: must be aggressive or smooth"},
        {{path("in.wav"), "-o", path("o.wav"), "--program", "3"}, 2, "--program 3: out of range 0 to 2"},
        {{path("in.wav"), "-o", path("o.wav"), "--param", "5=0.5"},
         2,
         "--param 5: out of range, the plug-in's parameters are 0 to 4"},
        {{path("in.wav"), "-o", path("o.wav"), "--param", "1=1.5"}, 2, "--param 1=1.5: value out of range 0 to 1"},
        {{path("in.wav"), path("six.wav"), "-o", path("o.wav")}, 2, "-o takes a single input"},
        {{path("in.wav")}, 2, "no output"},
    };
    for (const Case& c : cases) {
        const Result result = runTestEffect(c.args);
        EXPECT_EQ(result.status, c.status) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(entries(), before) << c.message;
    }
}

TEST_F(RenderTool, PluginsThatCannotRunAreRefused) {
    writeSound(path("in.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1000));
    const struct {
        std::string plugin;
        std::string message;
    } cases[] = {
        {NULL_EFFECT, "refused to start (its entry answered null)"},
        {NO_ENTRY_EFFECT, "is not a VST 2 plug-in"},
        {path("in.wav"), "plug-in " + path("in.wav")},
        {path("absent.so"), "plug-in " + path("absent.so")},
    };
    for (const auto& c : cases) {
        const Result result = run({"--plugin", c.plugin, path("in.wav"), "-o", path("o.wav")});
        EXPECT_EQ(result.status, 1) << c.plugin;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(entries(), std::set<std::string>{"in.wav"});
    }
}

TEST_F(RenderTool, ExistingOutputAndTheInputAreReplacedOnlyWithForce) {
    const Sound input = noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1000);
    writeSound(path("in.wav"), input);
    std::ofstream(path("taken.wav")) << "keep me\n";

    Result result = runTestEffect({path("in.wav"), "-o", path("taken.wav")});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("taken.wav exists (use --force to overwrite)"), std::string::npos) << result.err;
    EXPECT_EQ(readText(path("taken.wav")), "keep me\n");

    result = runTestEffect({path("in.wav"), "-o", path("in.wav"), "--makeup", "6"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("is the input file (use --force"), std::string::npos) << result.err;
    EXPECT_TRUE(readSound(path("in.wav")).samples == input.samples);
    EXPECT_EQ(entries(), (std::set<std::string>{"in.wav", "taken.wav"}));

    ASSERT_EQ(runTestEffect({path("in.wav"), "-o", path("taken.wav"), "--force", "--no-dither"}).status, 0);
    EXPECT_TRUE(readSound(path("taken.wav")).samples == input.samples);
    ASSERT_EQ(runTestEffect({path("in.wav"), "-o", path("in.wav"), "--force", "--makeup", "6"}).status, 0);
    const Sound replaced = readSound(path("in.wav"));
    ASSERT_EQ(replaced.frames(), input.frames());
    EXPECT_NEAR(replaced.samples[100], input.samples[100] * std::pow(10.0, 6.0 / 20.0), 1e-4);
    EXPECT_EQ(entries(), (std::set<std::string>{"in.wav", "taken.wav"}));
}

TEST_F(RenderTool, BatchWithABadFileStillWritesTheOthers) {
    for (const char* name : {"a.wav", "b.flac", "c.wav", "d.aiff"}) {
        const int type = std::string(name).find(".flac") != std::string::npos   ? SF_FORMAT_FLAC
                         : std::string(name).find(".aiff") != std::string::npos ? SF_FORMAT_AIFF
                                                                                : SF_FORMAT_WAV;
        writeSound(path(name), noise(type | SF_FORMAT_PCM_16, 2, 44100, 30000, name[0]));
    }
    std::ofstream(path("bad.wav")) << "not audio\n";
    const Result result = runTestEffect({"-j", "2", path("a.wav"), path("bad.wav"), path("b.flac"), path("c.wav"),
                                         path("d.aiff"), "--output-dir", path("out"), "--json", "--no-dither"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("bad.wav: cannot read as audio"), std::string::npos) << result.err;
    // The failure, then the batch's outcome in one line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    EXPECT_NE(result.err.find("orvanta3-render: 4 written, 1 failed: " + path("bad.wav") + "\n"), std::string::npos)
        << result.err;
    EXPECT_EQ(entries("out"), (std::set<std::string>{"a.wav", "b.flac", "c.wav", "d.aiff"}));
    for (const char* name : {"a.wav", "b.flac", "c.wav", "d.aiff"}) {
        EXPECT_TRUE(readSound(path("out/") + name).samples == readSound(path(name)).samples) << name;
    }
    EXPECT_NE(result.out.find("\"error\": \"cannot read as audio"), std::string::npos) << result.out;
    EXPECT_EQ(jsonNumbers(result.out, "frames").size(), 4u);
}

// An interrupt stops the files being written, skips the others, removes
// every temporary file and ends with the shell's status for an interrupt.
TEST_F(RenderTool, InterruptLeavesNoFileBehind) {
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        writeSound(path(name), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100));
    }
    // About 700 blocks of a millisecond or more each: still running when the
    // interrupt comes, sent once the first temporary file has appeared.
    std::string command =
        std::string("exec ") + quote(RENDER_TOOL) + " --plugin " + quote(TEST_EFFECT) +
        " --param 4=1 --block-size 64 -j 2 -d " + quote(path("out")) + " " + quote(path("a.wav")) + " " +
        quote(path("b.wav")) + " " + quote(path("c.wav")) + " >/dev/null 2>" + quote(path("err.txt")) +
        " & i=0; while [ -z \"$(ls -A " + quote(path("out")) +
        " 2>/dev/null)\" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done; kill -INT $!; wait $!";
    const int raw = std::system(("sh -c " + quote(command)).c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    const std::string err = readText(path("err.txt"));
    EXPECT_NE(err.find("a.wav: interrupted"), std::string::npos) << err;
    EXPECT_NE(err.find("interrupted; 0 of 3 files written"), std::string::npos) << err;
    EXPECT_TRUE(entries("out").empty());
}

// On a terminal (here a pseudo-terminal from script(1)) stderr shows a line
// per file with its percentage and speed; without one it stays silent (see
// NamedSettingsReachTheEffectAndScaleTheReference).
TEST_F(RenderTool, ProgressLinesOnATerminal) {
    writeSound(path("a.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100));
    writeSound(path("b.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 44100));
    const std::string tool = quote(RENDER_TOOL) + " --plugin " + quote(TEST_EFFECT) + " --param 4=1 --block-size 256 " +
                             quote(path("a.wav")) + " " + quote(path("b.wav")) + " -d " + quote(path("out")) +
                             " >/dev/null";
    const std::string command =
        "script -qec " + quote(tool) + " /dev/null >" + quote(path("tty.txt")) + " 2>&1 </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string tty = readText(path("tty.txt"));
    for (const char* name : {"a.wav", "b.wav"}) {
        const std::string finished = "100% [########################] " + path(name) + "  ";
        EXPECT_NE(tty.find(finished), std::string::npos) << tty;
    }
    EXPECT_NE(tty.find("x real time"), std::string::npos) << tty;
}

// ---- The report ----

// A 997 Hz sine at amplitude 0.5 (-6.02 dBFS) in both channels reads -6.02
// LUFS (BS.1770 calibrates a full-scale stereo sine to 0 LUFS), with sample
// and true peaks at -6.02 dB. Clipping it at 0.25 limits the two thirds of
// the samples above half the amplitude, by up to 6.02 dB.
TEST_F(RenderTool, ReportGivesKnownLevelsLoudnessAndLimiting) {
    writeSound(path("sine.wav"), sine(0.5, 997.0, 48000, 10.0));
    const Result result =
        runTestEffect({path("sine.wav"), "-o", path("out.wav"), "--param", "3=0.25", "--json", "--timings"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto peaks = jsonNumbers(result.out, "samplePeakDbfs");
    const auto truePeaks = jsonNumbers(result.out, "truePeakDbtp");
    const auto loudness = jsonNumbers(result.out, "integratedLufs");
    ASSERT_EQ(peaks.size(), 2u);
    ASSERT_EQ(truePeaks.size(), 2u);
    ASSERT_EQ(loudness.size(), 2u);
    EXPECT_NEAR(peaks[0], -6.02, 0.01);
    EXPECT_NEAR(peaks[1], -12.04, 0.01);
    EXPECT_NEAR(truePeaks[0], -6.02, 0.05);
    EXPECT_NEAR(loudness[0], -6.02, 0.1);
    EXPECT_LT(loudness[1], -8.0);
    EXPECT_NEAR(jsonNumbers(result.out, "limitedPercent").at(0), 66.67, 0.1);
    EXPECT_NEAR(jsonNumbers(result.out, "largestReductionDb").at(0), 6.02, 0.01);
    EXPECT_EQ(jsonNumbers(result.out, "wallSeconds").size(), 1u);
}

// EBU Tech 3342's first loudness-range case: a stereo 1 kHz sine 20 s at -20
// LUFS, then 20 s at -30 LUFS, reads 10 LU (within 1 LU), with the largest
// momentary and short-term loudness at -20 LUFS. The right channel carries
// 15 samples at the 16-bit format's full scale near the end, which are
// counted as clipped (in the output too: the test effect passes them) and
// make its sample peak 0 dBFS beside the left's -20 dBFS.
TEST_F(RenderTool, ReportGivesLoudnessRangeMaximaChannelPeaksAndClipping) {
    Sound input{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, {}};
    for (int i = 0; i < 40 * 48000; ++i) {
        const double amplitude = i < 20 * 48000 ? 0.1 : 0.1 / std::sqrt(10.0);
        const float s = static_cast<float>(amplitude * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
        input.samples.push_back(s);
        input.samples.push_back(s);
    }
    for (int k = 0; k < 15; ++k) {
        input.samples[2 * (39 * 48000 + 100 * k) + 1] = k < 10 ? 32767.0f / 32768.0f : -1.0f;
    }
    writeSound(path("range.wav"), input);
    // Without dither the full-scale samples pass the 16-bit output unchanged.
    const Result result = runTestEffect({path("range.wav"), "-o", path("out.wav"), "--json", "--no-dither"});
    ASSERT_EQ(result.status, 0) << result.err;
    for (std::size_t side = 0; side < 2; ++side) {
        EXPECT_NEAR(jsonNumbers(result.out, "loudnessRangeLu").at(side), 10.0, 1.0) << side;
        EXPECT_NEAR(jsonNumbers(result.out, "maxMomentaryLufs").at(side), -20.0, 0.05) << side;
        EXPECT_NEAR(jsonNumbers(result.out, "maxShortTermLufs").at(side), -20.0, 0.05) << side;
        EXPECT_EQ(jsonNumbers(result.out, "clippedSamples").at(side), 15.0) << side;
    }
    EXPECT_NE(result.out.find("\"channelSamplePeaksDbfs\": [-20.00, 0.00]"), std::string::npos) << result.out;

    const Result text = runTestEffect({path("range.wav"), "-o", path("out2.wav"), "--no-dither"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  momentary    -19.99 LUFS  -19.99 LUFS (largest)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  channel peaks  -20.00/0.00   -20.00/0.00 dBFS (left/right)"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  clipped          15           15      samples at full scale"), std::string::npos)
        << text.out;
}

// Gains set by name reach the effect with the effect's mappings, and the
// limiting figures compare with the input scaled by them: a sine that is only
// made louder and lowered again is not limited at all.
TEST_F(RenderTool, NamedSettingsReachTheEffectAndScaleTheReference) {
    writeSound(path("sine.wav"), sine(0.25, 440.0, 44100, 3.0, 1));
    const Result result = runTestEffect({path("sine.wav"), "-o", path("out.wav"), "--makeup", "12", "--ceiling", "-3",
                                         "--mode", "smooth", "--program", "2", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\"program\": \"Third\""), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"name\": \"Out Ceiling\", \"value\": 0.875000, \"display\": \"-3.0\""),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\"name\": \"Make Up\", \"value\": 0.500000, \"display\": \"12.0\""), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\"display\": \"smooth\""), std::string::npos) << result.out;
    EXPECT_NEAR(jsonNumbers(result.out, "samplePeakDbfs").at(1), -12.04 + 12.0 - 3.0, 0.01);
    EXPECT_EQ(jsonNumbers(result.out, "limitedPercent").at(0), 0.0);
    EXPECT_EQ(jsonNumbers(result.out, "largestReductionDb").at(0), 0.0);

    const Result text = runTestEffect({path("sine.wav"), "-o", path("out2.wav"), "--makeup", "12"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("sine.wav -> " + path("out2.wav")), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Make Up 12.0 dB"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("limited      0.00 % of samples"), std::string::npos) << text.out;
    EXPECT_TRUE(text.err.empty()) << text.err; // no progress display without a terminal
}

} // namespace

namespace {

// ---- With the Orvanta3 module ----

// A signal well below the limiting threshold passes the effect unchanged but
// for its input DC blocker (output = sample minus the running mean before it,
// the mean moving by 1/44100 of each difference). The renderer settles the
// blocker on the mean of the first second before the file starts (the
// effect's fade-in passes then too). So the compensated output must equal the
// input less a running mean that starts there, sample for sample.
TEST_F(RenderTool, OrvantaOutputLinesUpWithTheDcBlockedInput) {
    Sound input{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, {}};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-0.05f, 0.05f);
    for (int i = 0; i < 44100; ++i) {
        input.samples.push_back(0.02f + value(random)); // with some DC
        input.samples.push_back(static_cast<float>(0.05 * std::sin(i * 0.03)) + value(random));
    }
    writeSound(path("quiet.wav"), input);
    const Result result =
        run({"--plugin", ORVANTA_MODULE, path("quiet.wav"), "-o", path("out.wav"), "--json", "--block-size", "100"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Sound output = readSound(path("out.wav"));
    ASSERT_EQ(output.frames(), input.frames());

    double mean[2] = {0.0, 0.0};
    for (int c = 0; c < 2; ++c) {
        double sum = 0.0;
        for (std::size_t f = 0; f < 44100; ++f) {
            sum += input.samples[2 * f + c];
        }
        mean[c] = static_cast<float>(sum / 44100.0);
    }
    double largestError = 0.0;
    for (std::size_t f = 0; f < input.frames(); ++f) {
        for (int c = 0; c < 2; ++c) {
            const double x = input.samples[2 * f + c];
            const double expected = x - mean[c];
            mean[c] += (x - mean[c]) / 44100.0;
            largestError = std::max(largestError, std::fabs(output.samples[2 * f + c] - expected));
        }
    }
    EXPECT_LT(largestError, 3e-5);
    EXPECT_EQ(jsonNumbers(result.out, "latencySamples").at(0), 39.0);
    EXPECT_EQ(jsonNumbers(result.out, "limitedPercent").at(0), 0.0);
}

// Pushed 12 dB into a -1 dB ceiling, a sine comes out no higher than the
// ceiling and the report says it was limited, by about the 6 dB it went over.
// No --plugin: the tool finds the module built beside it.
TEST_F(RenderTool, OrvantaLimitsALoudSineToTheCeiling) {
    writeSound(path("sine.wav"), sine(0.5, 220.0, 44100, 2.0));
    const Result result = run(
        {path("sine.wav"), "-o", path("out.wav"), "--makeup", "12", "--ceiling", "-1", "--mode", "smooth", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_LE(jsonNumbers(result.out, "samplePeakDbfs").at(1), -1.0 + 1e-3);
    EXPECT_GT(jsonNumbers(result.out, "limitedPercent").at(0), 50.0);
    EXPECT_NEAR(jsonNumbers(result.out, "largestReductionDb").at(0), 6.0, 0.5);
    EXPECT_NE(result.out.find("\"display\": \"smooth\""), std::string::npos) << result.out;
}

} // namespace
