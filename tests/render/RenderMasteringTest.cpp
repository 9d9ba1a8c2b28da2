// What a mastering session must be able to rely on: a run repeated into an
// output folder inside its input folder, a promise the tool cannot check, a
// DC offset at the start, a killed run's leftovers, the reasons given for a
// refusal, options that must not be ignored, a batch's outcome and the
// report's layout.
#include "RenderToolSupport.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <vector>

namespace {

using namespace rendertest;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Run again, or resumed, into a folder inside the input folder, the tool
// never takes its own earlier outputs as input.
TEST_F(RenderTool, OutputFolderInsideTheInputFolderIsNotReadBack) {
    ASSERT_EQ(mkdir(path("album").c_str(), 0777), 0);
    writeSound(path("album/a.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 4410));
    writeSound(path("album/b.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 4410, 2));
    const std::vector<std::string> args = {path("album"), "--output-dir", path("album/masters"), "--skip-existing"};
    const Result first = runTestEffect(args);
    ASSERT_EQ(first.status, 0) << first.err;
    const Result again = runTestEffect(args);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(entries("album/masters"), (std::set<std::string>{"a.wav", "b.wav"}));
    EXPECT_TRUE(contains(again.err, "0 written, 2 skipped")) << again.err;
}

// A lossy stream on standard output cannot be read back, so a true-peak
// limit on it cannot be checked: refused before anything is written. A
// lossless stream keeps the promise.
TEST_F(RenderTool, TruePeakIsNotPromisedOnALossyStream) {
    writeSound(path("in.wav"), sine(0.5, 997.0, 44100, 0.5));
    const Result ogg = runTestEffect({path("in.wav"), "-o", "-", "--format", "ogg", "--true-peak", "-1"});
    EXPECT_EQ(ogg.status, 2);
    EXPECT_TRUE(contains(ogg.err, "--true-peak cannot be checked on a lossy stream")) << ogg.err;
    EXPECT_EQ(ogg.out, "");
    const Result flac = runTestEffect({path("in.wav"), "-o", "-", "--format", "flac", "--true-peak", "-1"});
    EXPECT_EQ(flac.status, 0) << flac.err;
}

// The effect's DC blocker follows the input's mean over a second; the
// renderer starts it settled, so a file with an offset starts without a
// step, and after 50 ms comes out as the same file without the offset does.
TEST_F(RenderTool, DcOffsetDoesNotDamageTheStart) {
    const Sound clean = sine(0.25, 997.0, 44100, 2.0);
    writeSound(path("clean.wav"), clean);
    ASSERT_EQ(run({"--plugin", ORVANTA_MODULE, path("clean.wav"), "-o", path("clean-out.wav"), "--makeup", "9",
                   "--ceiling", "-1"})
                  .status,
              0);
    const Sound reference = readSound(path("clean-out.wav"));
    for (double offset : {0.4, 0.05, -0.2}) {
        SCOPED_TRACE(offset);
        Sound shifted = clean;
        for (float& s : shifted.samples) {
            s += static_cast<float>(offset);
        }
        writeSound(path("dc.wav"), shifted);
        const Result result = run({"--plugin", ORVANTA_MODULE, path("dc.wav"), "-o", path("dc-out.wav"), "--makeup",
                                   "9", "--ceiling", "-1", "--force"});
        ASSERT_EQ(result.status, 0) << result.err;
        const Sound output = readSound(path("dc-out.wav"));
        ASSERT_EQ(output.frames(), reference.frames());
        // No step: from its first frame the output is the sine at the make-up,
        // scaled to the ceiling (it is not limited); the file without the
        // offset fades in.
        const double gain = std::pow(10.0, (9.0 - 1.0) / 20.0);
        double startStep = 0.0;
        for (std::size_t i = 0; i < 2 * 32; ++i) {
            startStep = std::max(startStep, std::fabs(output.samples[i] - clean.samples[i] * gain));
        }
        EXPECT_LT(startStep, 0.01);
        double later = 0.0;
        for (std::size_t i = 2 * 2205; i < output.samples.size(); ++i) {
            later = std::max(later, std::fabs(double{output.samples[i]} - reference.samples[i]));
        }
        EXPECT_LT(later, 2e-3);
    }
}

// A run killed outright leaves its partial output under a name that says
// what it is; the next run to that destination removes it and says so, and
// leaves one that another run is still writing.
TEST_F(RenderTool, KilledRunsLeftoversAreFoundAndRemoved) {
    writeSound(path("in.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100));
    // About a second and a half of work: the test effect's slow mode, 64-frame blocks.
    const std::string slow = quote(RENDER_TOOL) + " --plugin " + quote(TEST_EFFECT) +
                             " --param 4=1 --block-size 64 -q " + quote(path("in.wav")) + " -o " +
                             quote(path("out.wav")) + " >/dev/null 2>&1 & echo $! >" + quote(path("pid"));
    ASSERT_EQ(std::system(slow.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const pid_t pid = static_cast<pid_t>(std::stol(readText(path("pid"))));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string leftover;
    for (const std::string& name : entries()) {
        if (name.rfind("out.wav.orvanta3-partial-", 0) == 0) {
            leftover = name;
        }
    }
    ASSERT_NE(leftover, "") << "no partial output named after out.wav";

    // One that a live run holds.
    const std::string held = path("out.wav.orvanta3-partial-Held01");
    const int fd = open(held.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const Result result = runTestEffect({path("in.wav"), "-o", path("out.wav")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.err, "removed " + path(leftover))) << result.err;
    EXPECT_TRUE(contains(result.err, held + " is being written by another run")) << result.err;
    EXPECT_EQ(entries(), (std::set<std::string>{"in.wav", "out.wav", "pid", "out.wav.orvanta3-partial-Held01"}));
    close(fd);
}

// Each refusal names its real cause.
TEST_F(RenderTool, ReasonsSayWhatIsWrong) {
    writeSound(path("short.wav"), sine(0.5, 997.0, 44100, 0.3));
    const Result shortFile = runTestEffect({path("short.wav"), "-o", path("o1.wav"), "--target-lufs", "-14"});
    EXPECT_EQ(shortFile.status, 1);
    EXPECT_TRUE(contains(shortFile.err, "holds 300 ms of audio, shorter than the 400 ms block")) << shortFile.err;

    // -63 LUFS needs some 49 dB to reach -14: beyond the make-up, not the ceiling.
    writeSound(path("quiet.wav"), sine(0.001, 997.0, 44100, 1.0));
    const Result quiet = runTestEffect({path("quiet.wav"), "-o", path("o2.wav"), "--target-lufs", "-14"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_TRUE(contains(quiet.err, "needs more than the effect's +24 dB of make-up")) << quiet.err;

    // A named pipe, as a shell's <(...) gives, is read as standard input is.
    const Sound input = noise(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 20000);
    writeSound(path("in.flac"), input);
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    ASSERT_EQ(std::system(("cat " + quote(path("in.flac")) + " >" + quote(path("pipe")) + " &").c_str()), 0);
    const Result piped = runTestEffect({path("pipe"), "-o", path("from-pipe.flac"), "--no-dither"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(readSound(path("from-pipe.flac")).samples == input.samples);
}

// An option is either obeyed or refused in one line with status 2.
TEST_F(RenderTool, OptionsAreNeverSilentlyIgnored) {
    writeSound(path("in.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 4410));
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refusals[] = {
        {{path("in.wav"), "-o", path("a.wav"), "-o", path("b.wav")}, "--output given twice"},
        {{path("in.wav"), "--makeup", "3", "--makeup", "4", "-o", path("a.wav")}, "--make-up given twice"},
        {{path("in.wav"), "-o", path("a.wav"), "--suffix", "-x"}, "--suffix names the outputs of --output-dir"},
        {{path("in.wav"), "-o", "-", "--format", "wav", "--json"}, "give the JSON a file"},
    };
    for (const auto& refusal : refusals) {
        const Result result = runTestEffect(refusal.args);
        EXPECT_EQ(result.status, 2) << refusal.message;
        EXPECT_TRUE(contains(result.err, refusal.message)) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    EXPECT_EQ(entries(), (std::set<std::string>{"in.wav"}));

    // -q: nothing but problems.
    const Result quiet = runTestEffect({path("in.wav"), "-o", path("q.wav"), "-q"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");

    // The demo clip's generator takes --help as a request, and no option as a name.
    const std::string democlip = "cd " + quote(dir) + " && " + quote(DEMOCLIP);
    EXPECT_EQ(std::system((democlip + " --help >help.txt 2>&1").c_str()), 0);
    EXPECT_TRUE(contains(readText(path("help.txt")), "usage: orvanta3-democlip"));
    EXPECT_NE(std::system((democlip + " --length 3 >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(entries().count("--help") + entries().count("--length"), 0u);
}

// A loudness target within the stated tolerance is met (the report gives the
// value reached); tighter, the same file is refused.
TEST_F(RenderTool, LoudnessTargetIsMetWithinTheTolerance) {
    writeSound(path("in.wav"), sine(0.01, 997.0, 44100, 2.0));
    const Result loudest = runTestEffect({path("in.wav"), "--analyze", "--makeup", "24", "--json"});
    ASSERT_EQ(loudest.status, 0) << loudest.err;
    const double reachable = jsonNumbers(loudest.out, "integratedLufs").at(1);
    char target[32];
    std::snprintf(target, sizeof target, "%.2f", reachable + 0.06);
    const Result met = runTestEffect({path("in.wav"), "-o", path("met.wav"), "--target-lufs", target, "--json"});
    ASSERT_EQ(met.status, 0) << met.err;
    EXPECT_NEAR(jsonNumbers(met.out, "integratedLufs").at(1), reachable, 0.02);
    const Result strict =
        runTestEffect({path("in.wav"), "-o", path("strict.wav"), "--target-lufs", target, "--tolerance", "0.01"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_TRUE(contains(strict.err, "cannot reach")) << strict.err;
}

// The report's layout: columns apart, lines within 80 columns, an analysis
// that writes nothing says so, and JSON beside a stream on standard output
// goes to its own file.
TEST_F(RenderTool, ReportLayoutHolds) {
    // Both channels at -12.93 dBFS: the widest channel-peak column.
    writeSound(path("in.wav"), sine(std::pow(10.0, -12.93 / 20.0), 997.0, 44100, 1.0));
    const Result text = run({"--plugin", ORVANTA_MODULE, path("in.wav"), "--analyze", "--target-lufs", "-20"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(contains(text.out, "channel peaks -12.93/-12.93")) << text.out;
    EXPECT_TRUE(contains(text.out, "measured in full)")) << text.out;
    EXPECT_FALSE(contains(text.out, "written)")) << text.out;
    for (const std::string& line : lines(text.out)) {
        EXPECT_LE(line.size(), 80u) << line;
    }

    const Result stream =
        runTestEffect({path("in.wav"), "-o", "-", "--format", "wav", "--json", path("report.json"), "--no-dither"});
    ASSERT_EQ(stream.status, 0) << stream.err;
    EXPECT_EQ(stream.out.compare(0, 4, "RIFF"), 0);
    const std::string json = readText(path("report.json"));
    EXPECT_TRUE(contains(json, "\"summary\": {\"written\": 1")) << json;
    EXPECT_FALSE(contains(stream.err, "{")) << stream.err;
}

// What a delivery carries: the bext chunk's loudness fields from the
// output's own measurement, the text fields asked for (and a warning for one
// the container drops), an MP3 at a constant bit rate, and the reports kept
// in files, each ending with the batch's summary.
TEST_F(RenderTool, DeliveryMetadataEncoderAndReportFiles) {
    const Sound input = sine(0.3, 997.0, 44100, 10.0);
    {
        SF_INFO info{};
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        info.channels = 2;
        info.samplerate = 44100;
        SNDFILE* file = sf_open(path("bwf.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        SF_BROADCAST_INFO bext{};
        std::snprintf(bext.description, sizeof bext.description, "take 1");
        bext.time_reference_low = 44100;
        ASSERT_EQ(sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
        sf_writef_float(file, input.samples.data(), static_cast<sf_count_t>(input.frames()));
        sf_close(file);
    }
    const Result bwf = run({"--plugin", ORVANTA_MODULE, path("bwf.wav"), "-o", path("master.wav"), "--makeup", "6",
                            "--json", "--tag", "title=Song", "--tag", "license=CC"});
    ASSERT_EQ(bwf.status, 0) << bwf.err;
    EXPECT_TRUE(contains(bwf.err, "the WAV output keeps no license tag")) << bwf.err;
    SF_INFO info{};
    SNDFILE* master = sf_open(path("master.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(master, nullptr);
    SF_BROADCAST_INFO bext{};
    ASSERT_EQ(sf_command(master, SFC_GET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    EXPECT_EQ(std::string(bext.description), "take 1");
    EXPECT_EQ(bext.time_reference_low, 44100u);
    EXPECT_EQ(bext.version, 2);
    EXPECT_NEAR(bext.loudness_value, 100 * jsonNumbers(bwf.out, "integratedLufs").at(1), 0.51);
    EXPECT_NEAR(bext.loudness_range, 100 * jsonNumbers(bwf.out, "loudnessRangeLu").at(1), 0.51);
    EXPECT_NEAR(bext.max_true_peak_level, 100 * jsonNumbers(bwf.out, "truePeakDbtp").at(1), 0.51);
    EXPECT_NEAR(bext.max_momentary_loudness, 100 * jsonNumbers(bwf.out, "maxMomentaryLufs").at(1), 0.51);
    EXPECT_NEAR(bext.max_shortterm_loudness, 100 * jsonNumbers(bwf.out, "maxShortTermLufs").at(1), 0.51);
    EXPECT_STREQ(sf_get_string(master, SF_STR_TITLE), "Song");
    sf_close(master);

    writeSound(path("in.wav"), input);
    const Result flac = runTestEffect({path("in.wav"), "-o", path("out.flac"), "--tag", "album=Record", "--tag",
                                       "LICENSE=CC", "--report", path("report.txt"), "--csv", path("rows.csv")});
    ASSERT_EQ(flac.status, 0) << flac.err;
    SNDFILE* tagged = sf_open(path("out.flac").c_str(), SFM_READ, &info);
    ASSERT_NE(tagged, nullptr);
    EXPECT_STREQ(sf_get_string(tagged, SF_STR_ALBUM), "Record");
    EXPECT_STREQ(sf_get_string(tagged, SF_STR_LICENSE), "CC");
    sf_close(tagged);
    const std::string report = readText(path("report.txt"));
    EXPECT_TRUE(contains(report, "in.wav -> " + path("out.flac"))) << report;
    EXPECT_EQ(lines(report).back(), "1 written");
    const std::vector<std::string> rows = lines(readText(path("rows.csv")));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].rfind("input,output,status,", 0), 0u);
    EXPECT_EQ(rows[1].rfind(path("in.wav") + "," + path("out.flac") + ",written,44100,2,10.000,", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2].rfind("summary,,summary,", 0), 0u) << rows[2];
    EXPECT_TRUE(contains(rows[2], "1 written")) << rows[2];

    // 320 kb/s constant: 10 s take 400 kB (the default top setting is VBR).
    const Result mp3 = runTestEffect({path("in.wav"), "-o", path("out.mp3"), "--bitrate", "320"});
    ASSERT_EQ(mp3.status, 0) << mp3.err;
    struct stat status {};
    ASSERT_EQ(stat(path("out.mp3").c_str(), &status), 0);
    EXPECT_NEAR(static_cast<double>(status.st_size) * 8 / 10.0 / 1000.0, 320.0, 8.0);
    EXPECT_EQ(runTestEffect({path("in.wav"), "-o", path("x.mp3"), "--bitrate", "150"}).status, 2);
    EXPECT_EQ(runTestEffect({path("in.wav"), "-o", path("x.flac"), "--bitrate", "320"}).status, 1);
}

// --rate converts before the effect: a 96 kHz master becomes a 44.1 kHz
// 16-bit deliverable that meets its targets, measured at the rate written.
TEST_F(RenderTool, RateConversionMeetsTheTargetsAtTheNewRate) {
    Sound master{SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 96000, {}};
    for (int i = 0; i < 96000 * 3; ++i) {
        const double t = i / 96000.0;
        const float s =
            static_cast<float>(0.4 * std::sin(2 * M_PI * 440 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) +
                               0.1 * std::sin(2 * M_PI * 5000 * t));
        master.samples.push_back(s);
        master.samples.push_back(s);
    }
    writeSound(path("master96.wav"), master);
    const Result result = run({"--plugin", ORVANTA_MODULE, path("master96.wav"), "-o", path("cd.wav"), "--rate",
                               "44100", "--bits", "16", "--target-lufs", "-12", "--true-peak", "-1", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Sound cd = readSound(path("cd.wav"));
    EXPECT_EQ(cd.sampleRate, 44100);
    EXPECT_EQ(cd.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_NEAR(static_cast<double>(cd.frames()), 44100.0 * 3, 2.0);
    EXPECT_EQ(jsonNumbers(result.out, "inputSampleRate").at(0), 96000.0);
    EXPECT_NEAR(jsonNumbers(result.out, "integratedLufs").at(1), -12.0, 0.1);
    EXPECT_LE(jsonNumbers(result.out, "truePeakDbtp").at(1), -1.0);
    // What an independent read of the written file gives.
    const Result check = runTestEffect({path("cd.wav"), "--analyze", "--json"});
    EXPECT_NEAR(jsonNumbers(check.out, "integratedLufs").at(0), -12.0, 0.1);
}

// --album: one make-up and one ceiling for every song, chosen from the
// songs' joint loudness, so that they keep their relative levels and the
// album, measured as one stream, meets the target.
TEST_F(RenderTool, AlbumKeepsTheSongsRelativeLevels) {
    const double amplitudes[] = {0.05, 0.1, 0.2};
    std::vector<std::string> args;
    for (int i = 0; i < 3; ++i) {
        const std::string name = path("song" + std::to_string(i) + ".wav");
        writeSound(name, sine(amplitudes[i], 997.0, 44100, 2.0 + i));
        args.push_back(name);
    }
    args.insert(args.end(), {"--album", "--target-lufs", "-20", "--true-peak", "-1", "-d", path("out"), "--json"});
    const Result result = runTestEffect(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<double> makeUps = jsonNumbers(result.out, "appliedMakeUpDb");
    ASSERT_EQ(makeUps.size(), 3u);
    EXPECT_EQ(makeUps[0], makeUps[1]);
    EXPECT_EQ(makeUps[1], makeUps[2]);
    // Each song's "after" loudness follows its "before" by the same gain.
    const std::vector<double> lufs = jsonNumbers(result.out, "integratedLufs");
    ASSERT_EQ(lufs.size(), 3u * 2 + 2); // before and after of each song, then the album's
    for (int i = 1; i < 3; ++i) {
        EXPECT_NEAR(lufs[2 * i + 1] - lufs[2 * i], lufs[1] - lufs[0], 0.02);
    }
    EXPECT_NEAR(lufs.back(), -20.0, 0.1) << result.out;
    EXPECT_TRUE(contains(result.out, "\"album\": {\n    \"songs\": 3")) << result.out;
}

} // namespace
