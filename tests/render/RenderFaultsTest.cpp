// Proves that orvanta3-render never reports success for audio it lost or
// mangled: large WAV files get a header that describes them, a full disk and
// a damaged input are errors, terminating signals leave no file behind, the
// gains the effect applies are the ones asked for, lossy outputs and mono
// files are measured as they will be heard, reduced bit depths are dithered,
// and outputs that are not regular files or clash are refused up front.
#include "RenderToolSupport.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace rendertest;

// ThreadSanitizer's runtime (clang 14) can abort on a signal that reaches a
// thread while it starts or ends ("CHECK failed: thr->slot"), whatever the
// handler does; the signal test runs in the other builds.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RENDER_TEST_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define RENDER_TEST_UNDER_TSAN 1
#endif

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// ---- Files larger than a RIFF header can describe ----

// The size at which WAV output switches to RF64 is lowered for the test; the
// same data must come back from the RF64 file, and AIFF, which has no such
// extension, is refused before anything is written.
TEST_F(RenderTool, WavThatWouldPassTheRiffLimitIsWrittenAsRf64) {
    const Sound input = noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 20000);
    writeSound(path("in.wav"), input);
    const std::string smallLimit = "ORVANTA3_RENDER_RIFF_LIMIT=50000 ";

    Result result = runTestEffect({path("in.wav"), "-o", path("big.wav"), "--no-dither"}, smallLimit);
    ASSERT_EQ(result.status, 0) << result.err;
    Sound output = readSound(path("big.wav"));
    EXPECT_EQ(output.format, SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
    EXPECT_TRUE(output.samples == input.samples);

    result = runTestEffect({path("in.wav"), "-o", path("small.wav"), "--no-dither"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readSound(path("small.wav")).format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

    result = runTestEffect({path("in.wav"), "-o", path("big.aiff")}, smallLimit);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("big.aiff: AIFF cannot describe more than 4 GiB"), std::string::npos) << result.err;
    EXPECT_EQ(entries(), (std::set<std::string>{"in.wav", "big.wav", "small.wav"}));
}

// ---- A full disk ----

// A small tmpfs in a private mount namespace stands for the full disk. Every
// format must fail with the system's message and the file's name, and leave
// nothing in the directory.
TEST_F(RenderTool, FullDiskIsAnErrorForEveryFormatAndLeavesNothing) {
    std::string unshare;
    for (const char* candidate : {"unshare -m", "unshare -rm"}) {
        if (std::system((std::string(candidate) + " sh -c 'mount -t tmpfs -o size=64k tmpfs " + quote(dir) +
                         " && umount " + quote(dir) + "' >/dev/null 2>&1")
                            .c_str()) == 0) {
            unshare = candidate;
            break;
        }
    }
    if (unshare.empty()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (neither root nor user namespaces)";
    }
    writeSound(path("in.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 441000));
    ASSERT_EQ(mkdir(path("full").c_str(), 0777), 0);
    for (const char* name : {"o.wav", "o.flac", "o.ogg", "o.mp3", "o.aiff", "o.caf"}) {
        const std::string script = "mount -t tmpfs -o size=32k tmpfs " + quote(path("full")) + " || exit 99; " +
                                   toolCommand({"--plugin", TEST_EFFECT, path("in.wav"), "-o", path("full/") + name}) +
                                   " >" + quote(path("out.txt")) + " 2>" + quote(path("err.txt")) + "; echo $? >" +
                                   quote(path("status.txt")) + "; ls -A " + quote(path("full")) + " >" +
                                   quote(path("left.txt"));
        ASSERT_EQ(std::system((unshare + " sh -c " + quote(script)).c_str()), 0) << name;
        const std::string err = readText(path("err.txt"));
        EXPECT_EQ(readText(path("status.txt")), "1\n") << name << ": " << err;
        EXPECT_NE(err.find(std::string(name) + ": No space left on device"), std::string::npos) << err;
        EXPECT_EQ(lineCount(err), 1u) << err;
        EXPECT_EQ(readText(path("left.txt")), "") << name;
        EXPECT_EQ(readText(path("out.txt")), "") << name;
    }
}

// ---- Damaged inputs ----

// Files cut in half (their headers announce twice the data they hold) are
// refused with one line; --accept-damaged renders them with a warning that
// the report repeats.
TEST_F(RenderTool, TruncatedInputsAreRefusedUnlessAccepted) {
    const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
                           SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                           SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III};
    const char* names[] = {"cut.wav", "cut.aiff", "cut.flac", "cut.ogg", "cut.mp3"};
    for (int i = 0; i < 5; ++i) {
        writeSound(path(names[i]), noise(formats[i], 2, 44100, 44100));
        struct stat status {};
        ASSERT_EQ(stat(path(names[i]).c_str(), &status), 0);
        ASSERT_EQ(truncate(path(names[i]).c_str(), status.st_size / 2), 0);

        Result result = runTestEffect({path(names[i]), "-d", path("out")});
        EXPECT_EQ(result.status, 1) << names[i];
        EXPECT_NE(result.err.find(std::string(names[i]) + ": truncated or damaged"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("--accept-damaged"), std::string::npos) << result.err;
        // One line of the tool's (libmpg123 prints warnings of its own).
        std::size_t toolLines = 0;
        for (auto at = result.err.find("orvanta3-render: "); at != std::string::npos;
             at = result.err.find("orvanta3-render: ", at + 1)) {
            ++toolLines;
        }
        EXPECT_EQ(toolLines, 1u) << result.err;
        EXPECT_TRUE(entries("out").empty()) << names[i];

        result = runTestEffect({path(names[i]), "-d", path("out"), "--accept-damaged", "--json"});
        EXPECT_EQ(result.status, 0) << names[i] << ": " << result.err;
        EXPECT_NE(result.err.find("warning: truncated or damaged"), std::string::npos) << result.err;
        EXPECT_NE(result.out.find("\"inputDamage\": \"truncated or damaged"), std::string::npos) << result.out;
        EXPECT_EQ(entries("out").size(), 1u) << names[i];
        std::system(("rm -rf " + quote(path("out"))).c_str());
    }
    writeSound(path("whole.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1000));
    const Result whole = runTestEffect({path("whole.wav"), "-d", path("out"), "--json"});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.out.find("inputDamage"), std::string::npos) << whole.out;
}

// ---- The gains the effect applies ----

// The effect treats ceilings above -0.1 dB and make-up gains below 0.1 dB as
// unity, and its parameter is a float: the tool must pick the value whose
// effect is the gain asked for (or the nearest, on the safe side for the
// ceiling) and report what the effect applied. Checked on the real module,
// with a sine pushed well into the limiter for the ceilings.
TEST_F(RenderTool, CeilingAndMakeUpAreTheOnesTheEffectApplies) {
    writeSound(path("loud.wav"), sine(0.9, 220.0, 44100, 1.0));
    writeSound(path("quiet.wav"), sine(0.1, 220.0, 44100, 1.0));
    const struct {
        const char* input;
        std::vector<std::string> options;
        double appliedCeilingDb;
        double appliedMakeUpDb;
        double peakDb; // output sample peak
    } cases[] = {
        {"loud.wav", {"--ceiling", "-0.1", "--makeup", "6"}, -0.1, 6.0, -0.1},
        {"loud.wav", {"--ceiling", "-0.05", "--makeup", "6"}, -0.1, 6.0, -0.1},
        {"loud.wav", {"--ceiling", "-3", "--makeup", "6"}, -3.0, 6.0, -3.0},
        {"quiet.wav", {"--makeup", "0.1"}, 0.0, 0.1, -19.9},
        {"quiet.wav", {"--makeup", "0.04"}, 0.0, 0.0, -20.0},
        {"quiet.wav", {"--makeup", "0.07"}, 0.0, 0.1, -19.9},
        {"quiet.wav", {"--makeup", "6.5"}, 0.0, 6.5, -13.5},
    };
    for (const auto& c : cases) {
        const std::string label = c.options[0] + " " + c.options[1];
        std::vector<std::string> args = {path(c.input), "-o", path("out.wav"), "--force", "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result result = run(args);
        ASSERT_EQ(result.status, 0) << label << ": " << result.err;
        EXPECT_NEAR(jsonNumbers(result.out, "appliedCeilingDb").at(0), c.appliedCeilingDb, 1e-4) << label;
        EXPECT_NEAR(jsonNumbers(result.out, "appliedMakeUpDb").at(0), c.appliedMakeUpDb, 1e-4) << label;
        const double peak = jsonNumbers(result.out, "samplePeakDbfs").at(1);
        EXPECT_LE(peak, c.peakDb + 0.01) << label;
        EXPECT_GE(peak, c.peakDb - 0.02) << label;
        EXPECT_LE(peak, c.appliedCeilingDb + 1e-4) << label;
    }
    const Result text = run({path("loud.wav"), "-o", path("t.wav"), "--ceiling", "-0.05", "--makeup", "6"});
    EXPECT_NE(text.out.find("applied      ceiling -0.10 dB (asked -0.05), make-up 6.00 dB"), std::string::npos)
        << text.out;
}

// ---- Terminating signals ----

// Each terminating signal stops the files being written, removes every
// temporary file and ends with 128 + the signal's number, as a shell reports
// a program it ended.
TEST_F(RenderTool, TerminatingSignalsLeaveNoFileAndExitWithTheirStatus) {
#ifdef RENDER_TEST_UNDER_TSAN
    GTEST_SKIP() << "signals during thread start and exit abort ThreadSanitizer's runtime";
#endif
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        writeSound(path(name), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100));
    }
    for (int signalNumber : {SIGHUP, SIGINT, SIGPIPE, SIGTERM}) {
        const std::string command = "exec " +
                                    toolCommand({"--plugin", TEST_EFFECT, "--param", "4=1", "--block-size", "64", "-j",
                                                 "2", "-d", path("out"), path("a.wav"), path("b.wav"), path("c.wav")}) +
                                    " >/dev/null 2>" + quote(path("err.txt")) + " & i=0; while [ -z \"$(ls -A " +
                                    quote(path("out")) +
                                    " 2>/dev/null)\" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done; kill -" +
                                    std::to_string(signalNumber) + " $!; wait $!";
        const int raw = std::system(("sh -c " + quote(command)).c_str());
        EXPECT_EQ(WEXITSTATUS(raw), 128 + signalNumber) << strsignal(signalNumber);
        const std::string err = readText(path("err.txt"));
        EXPECT_NE(err.find("files written"), std::string::npos) << err;
        EXPECT_TRUE(entries("out").empty()) << strsignal(signalNumber);
        std::system(("rm -rf " + quote(path("out"))).c_str());
    }
}

// ---- Lossy outputs ----

// Encoding changes the peaks: the report must give the figures of the file
// as it decodes, not of what went into the encoder.
TEST_F(RenderTool, LossyOutputsAreMeasuredAsTheyDecode) {
    Sound loud{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, {}};
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int i = 0; i < 2 * 44100 * 3; ++i) {
        loud.samples.push_back(value(random));
    }
    writeSound(path("loud.wav"), loud);
    for (const char* name : {"o.ogg", "o.mp3"}) {
        const Result result = run({path("loud.wav"), "-o", path(name), "--makeup", "6", "--ceiling", "-0.3", "--json"});
        ASSERT_EQ(result.status, 0) << name << ": " << result.err;
        const Sound decoded = readSound(path(name));
        float peak = 0.0f;
        for (float s : decoded.samples) {
            peak = std::max(peak, std::fabs(s));
        }
        EXPECT_GT(20.0 * std::log10(peak), -0.25) << name; // the encoder overshoots the ceiling
        EXPECT_NEAR(jsonNumbers(result.out, "samplePeakDbfs").at(1), 20.0 * std::log10(peak), 0.01) << name;
        EXPECT_GE(jsonNumbers(result.out, "truePeakDbtp").at(1), 20.0 * std::log10(peak) - 0.01) << name;
        EXPECT_NE(result.out.find("\"afterMeasured\": \"decoded output\""), std::string::npos) << result.out;
    }
}

// ---- Mono loudness ----

// BS.1770 weights a mono file's one channel by 1: a 997 Hz sine at amplitude
// 0.5 reads -9.03 LUFS (3 dB below the same sine in both channels of a
// stereo file), as ffmpeg and libebur128 give by default.
TEST_F(RenderTool, MonoIsMeasuredAsOneChannel) {
    writeSound(path("mono.wav"), sine(0.5, 997.0, 48000, 5.0, 1));
    const Result result = runTestEffect({path("mono.wav"), "-o", path("out.wav"), "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto loudness = jsonNumbers(result.out, "integratedLufs");
    ASSERT_EQ(loudness.size(), 2u);
    EXPECT_NEAR(loudness[0], -9.03, 0.05);
    EXPECT_NEAR(loudness[1], -9.03, 0.05);
}

// ---- Dither ----

// Amplitude of frequency (an exact number of cycles in the signal) in one
// channel of an interleaved signal.
double toneAmplitude(const Sound& sound, int channel, double frequency) {
    double re = 0.0;
    double im = 0.0;
    const std::size_t frames = sound.frames();
    for (std::size_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * M_PI * frequency * static_cast<double>(i) / sound.sampleRate;
        re += sound.samples[i * sound.channels + channel] * std::cos(phase);
        im += sound.samples[i * sound.channels + channel] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(frames);
}

// A 1 kHz tone at -86 dBFS (1.6 steps of 16 bits) requantised to 16 bits:
// plain rounding turns it into a stepped wave with a strong third harmonic;
// TPDF dither, on by default, leaves only noise there.
TEST_F(RenderTool, ReducedBitDepthIsDitheredByDefault) {
    writeSound(path("low.wav"), sine(std::pow(10.0, -86.0 / 20.0), 1000.0, 44100, 4.0));
    const struct {
        bool dither;
        const char* name;
    } cases[] = {{true, "dithered.wav"}, {false, "plain.wav"}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {path("low.wav"), "-o", path(c.name), "--bits", "16"};
        if (!c.dither) {
            args.push_back("--no-dither");
        }
        const Result result = runTestEffect(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const Sound output = readSound(path(c.name));
        ASSERT_EQ(output.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        const double third = 20.0 * std::log10(toneAmplitude(output, 0, 3000.0) / toneAmplitude(output, 0, 1000.0));
        if (c.dither) {
            EXPECT_LT(third, -50.0);
        } else {
            EXPECT_GT(third, -40.0);
        }
    }
}

// ---- Names in JSON, outputs that are not regular files ----

TEST_F(RenderTool, JsonStaysValidUtf8ForAnyFileName) {
    const std::string latin1 = path("caf\xe9 \xff.wav");
    writeSound(latin1, noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1000));
    const Result result = runTestEffect({latin1, "-d", path("out"), "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("caf\\ufffd \\ufffd.wav"), std::string::npos) << result.out;
    for (unsigned char c : result.out) {
        EXPECT_LT(c, 0x80) << result.out; // only ASCII and escapes here
    }
}

// With --force the tool replaces files, never links, devices or pipes (as
// root, -o /dev/stdout --force replaced that link with a regular file).
TEST_F(RenderTool, OnlyRegularFilesAreReplaced) {
    writeSound(path("in.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1000));
    std::ofstream(path("target.wav")) << "keep\n";
    ASSERT_EQ(symlink(path("target.wav").c_str(), path("link.wav").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", path("null.wav").c_str()), 0);
    ASSERT_EQ(mkfifo(path("fifo.wav").c_str(), 0666), 0);
    for (const char* name : {"link.wav", "null.wav", "fifo.wav"}) {
        const Result result = runTestEffect({path("in.wav"), "-o", path(name), "--force"});
        EXPECT_EQ(result.status, 1) << name;
        EXPECT_NE(result.err.find(std::string(name) + " is not a regular file"), std::string::npos) << result.err;
        struct stat status {};
        ASSERT_EQ(lstat(path(name).c_str(), &status), 0);
        EXPECT_FALSE(S_ISREG(status.st_mode)) << name;
    }
    EXPECT_EQ(readText(path("target.wav")), "keep\n");
    EXPECT_EQ(entries(), (std::set<std::string>{"in.wav", "target.wav", "link.wav", "null.wav", "fifo.wav"}));
}

// ---- Checks made before any file is processed ----

TEST_F(RenderTool, CommandLineProblemsAreFoundBeforeAnythingIsWritten) {
    ASSERT_EQ(mkdir(path("a").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(path("b").c_str(), 0777), 0);
    writeSound(path("a/x.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1000));
    writeSound(path("b/x.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1000));
    writeSound(path("c.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1000));
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{path("c.wav"), path("a/x.wav"), path("b/x.wav"), "-d", path("out"), "-j", "1"},
         path("a/x.wav") + " and " + path("b/x.wav") + " would both write " + path("out/x.wav")},
        {{path("c.wav"), path("a/x.wav"), "-d", path("out"), "--format", "mp4"}, "--format mp4: unknown format"},
        {{path("c.wav"), "-o", path("out/c.xyz")}, "-o " + path("out/c.xyz") + ": unknown extension .xyz"},
        {{path("c.wav"), "-o", path("out/c.flac"), "--float"}, "FLAC cannot hold 32-bit float samples"},
    };
    for (const auto& c : cases) {
        const Result result = runTestEffect(c.args);
        EXPECT_EQ(result.status, 2) << c.message << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(lineCount(result.err), 1u) << result.err;
        EXPECT_TRUE(entries("out").empty()) << c.message;
    }
}

// --help names every container this build of libsndfile writes, and
// --format takes the names it gives, those of formats that share an
// extension included.
TEST_F(RenderTool, HelpListsEveryFormatLibsndfileSupports) {
    const Result result = run({"--help"});
    ASSERT_EQ(result.status, 0);
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    ASSERT_GT(count, 10);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
        EXPECT_NE(result.out.find(info.name), std::string::npos) << info.name;
    }
    writeSound(path("in.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 1000));
    const struct {
        const char* name;
        int type;
    } named[] = {
        {"nist", SF_FORMAT_NIST}, {"wavex", SF_FORMAT_WAVEX}, {"mat5", SF_FORMAT_MAT5}, {"paf", SF_FORMAT_PAF}};
    for (const auto& c : named) {
        EXPECT_NE(result.out.find(std::string("\n  ") + c.name), std::string::npos) << c.name;
        const Result rendered = runTestEffect({path("in.wav"), "-d", path(c.name), "--format", c.name});
        ASSERT_EQ(rendered.status, 0) << c.name << ": " << rendered.err;
        const std::set<std::string> written = entries(c.name);
        ASSERT_EQ(written.size(), 1u) << c.name;
        EXPECT_EQ(readSound(path(c.name) + "/" + *written.begin()).format & SF_FORMAT_TYPEMASK, c.type) << c.name;
    }
}

// The progress lines fit the terminal, however long the file's name: lines
// wider than the terminal wrap and are then not redrawn in place.
TEST_F(RenderTool, ProgressLinesFitANarrowTerminal) {
    const std::string longName = path(std::string(120, 'n') + ".wav");
    writeSound(longName, noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100));
    const std::string tool =
        "stty cols 50; " +
        toolCommand({"--plugin", TEST_EFFECT, "--param", "4=1", "--block-size", "256", longName, "-d", path("out")}) +
        " >/dev/null";
    const std::string command =
        "script -qec " + quote(tool) + " /dev/null >" + quote(path("tty.txt")) + " 2>&1 </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string tty = readText(path("tty.txt"));
    // Drop the control sequences, then measure each line as drawn.
    std::string plain;
    for (std::size_t i = 0; i < tty.size(); ++i) {
        if (tty[i] == '\x1b') {
            while (i < tty.size() && !std::isalpha(static_cast<unsigned char>(tty[i]))) {
                ++i;
            }
            continue;
        }
        plain += tty[i] == '\r' ? '\n' : tty[i];
    }
    std::size_t widest = 0;
    std::size_t start = 0;
    for (std::size_t end = plain.find('\n'); end != std::string::npos; end = plain.find('\n', start)) {
        widest = std::max(widest, end - start);
        start = end + 1;
    }
    EXPECT_GT(widest, 30u) << plain;
    EXPECT_LE(widest, 50u) << plain;
    EXPECT_NE(plain.find("100%"), std::string::npos) << plain;
}

} // namespace
