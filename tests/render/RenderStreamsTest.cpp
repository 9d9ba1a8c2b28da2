// Proves that orvanta3-render sits in a pipe as sox and ffmpeg do, writes the
// sample format asked for, keeps the metadata libsndfile can carry, passes
// the compression level to the encoders, and offers the batch conveniences:
// analysis only, resuming, name suffixes and directory trees.
#include "RenderToolSupport.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace rendertest;

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Returns -1 when stat fails, so an output that was never written yields -1; in the compression
// test two such files give -1 and -1, and the strict less-than check still fails.
long long fileSize(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

// ---- Sample formats ----

TEST_F(RenderTool, BitsChooseTheSampleFormat) {
    // 4000 frames of 24-bit noise at 48 kHz; every case must keep exactly 4000 frames, so --bits
    // may change only the sample format, never the length.
    writeSound(path("in.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, 4000));
    const struct {
        const char* bits;
        int format;
        // Only the 16-bit case expects the JSON to report dithering; 24, 32 and float must report
        // false.
        bool dithered;
    } cases[] = {{"16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
                 {"24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false},
                 {"32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, false},
                 {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false}};
    for (const auto& c : cases) {
        // Each case writes its own file, such as b16.wav or bfloat.wav, so no case reads another's
        // output.
        const std::string name = std::string("b") + c.bits + ".wav";
        const Result result = runTestEffect({path("in.wav"), "-o", path(name), "--bits", c.bits, "--json"});
        ASSERT_EQ(result.status, 0) << c.bits << ": " << result.err;
        const Sound output = readSound(path(name));
        EXPECT_EQ(output.format, c.format) << c.bits;
        EXPECT_EQ(output.frames(), 4000u) << c.bits;
        // A plain substring search, so it depends on the JSON spelling the field exactly as
        // "dithered": followed by one space.
        EXPECT_NE(result.out.find(std::string("\"dithered\": ") + (c.dithered ? "true" : "false")), std::string::npos)
            << c.bits;
    }
    // Each refusal must exit with status 2 and name its cause: a container that cannot hold the
    // depth, or a depth outside 16, 24, 32 and float.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{path("in.wav"), "-o", path("x.ogg"), "--bits", "16"}, "OGG cannot hold 16-bit samples"},
        {{path("in.wav"), "-o", path("x.wav"), "--bits", "12"}, "--bits 12: must be 16, 24, 32 or float"},
    };
    for (const auto& c : refused) {
        const Result result = runTestEffect(c.args);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

// ---- Standard input and output ----

// A WAV, AU or FLAC stream piped in comes out as it went in; a stream
// written to a pipe (no seeking back) reads back whole, with the report on
// stderr so that stdout carries only the audio, and no file named "-".
TEST_F(RenderTool, StreamsThroughPipes) {
    const Sound input = noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 30000);
    for (const char* type : {"wav", "au", "flac"}) {
        Sound typed = input;
        // The same 16-bit samples under another container, so each read-back can be compared
        // exactly with input.samples; --no-dither keeps the tool from altering them.
        typed.format = (std::strcmp(type, "wav") == 0  ? SF_FORMAT_WAV
                        : std::strcmp(type, "au") == 0 ? SF_FORMAT_AU
                                                       : SF_FORMAT_FLAC) |
                       SF_FORMAT_PCM_16;
        writeSound(path(std::string("in.") + type), typed);

        // Input direction: the file reaches the tool only through a pipe, as "-"; stdout is
        // discarded and stderr is kept so a failure can show it.
        const std::string in = "cat " + quote(path(std::string("in.") + type)) + " | " +
                               toolCommand({"--plugin", TEST_EFFECT, "-", "-o",
                                            path(std::string("from-") + type + ".wav"), "--no-dither"}) +
                               " >/dev/null 2>" + quote(path("err.txt"));
        ASSERT_EQ(std::system(in.c_str()), 0) << type << ": " << readText(path("err.txt"));
        EXPECT_TRUE(readSound(path(std::string("from-") + type + ".wav")).samples == input.samples) << type;

        // Output direction: the cd makes a file wrongly named "-" land in the test folder, where
        // the entries check catches it, and the cat makes stdout a pipe, so the writer cannot seek
        // back to patch a header.
        const std::string out =
            "cd " + quote(dir) + " && " +
            toolCommand({"--plugin", TEST_EFFECT, path("in.wav"), "-o", "-", "--format", type, "--no-dither"}) + " 2>" +
            quote(path("err.txt")) + " | cat >" + quote(path(std::string("piped.") + type));
        ASSERT_EQ(std::system(out.c_str()), 0) << type;
        // The report goes to stderr and names standard output as the destination, leaving stdout
        // to the audio alone.
        EXPECT_NE(readText(path("err.txt")).find("-> standard output"), std::string::npos) << type;
        const Sound piped = readSound(path(std::string("piped.") + type));
        EXPECT_TRUE(piped.samples == input.samples) << type;
        EXPECT_EQ(entries().count("-"), 0u);
    }

    const Result full = runTestEffect({path("in.wav"), "-o", "-", "--format", "au"}, "", "/dev/null");
    EXPECT_EQ(full.status, 0) << full.err; // to a file, as the fixture captures stdout
    const std::string command = toolCommand({"--plugin", TEST_EFFECT, path("in.wav"), "-o", "-", "--format", "wav"}) +
                                " >/dev/full 2>" + quote(path("err.txt"));
    // Every write to /dev/full fails with "No space left on device"; the tool must exit with 1 and
    // report it, not 2, which the refusals use. WEXITSTATUS pulls the code out of system's wait
    // status.
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
    const std::string err = readText(path("err.txt"));
    EXPECT_NE(err.find("standard output: No space left on device"), std::string::npos) << err;

    const struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{path("in.wav"), "-o", "-", "--format", "caf"}, "CAF cannot be streamed"},
        {{path("in.wav"), "-o", "-"}, "-o - needs --format"},
    };
    // Each refusal must be a single newline-terminated line on stderr.
    for (const auto& c : refused) {
        const Result result = runTestEffect(c.args);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(lineCount(result.err), 1u) << result.err;
    }
}

// ---- Metadata ----

// INFO strings and the bext chunk's description and time reference go from
// a WAV to the WAV written; the strings also go into a FLAC's comments.
TEST_F(RenderTool, MetadataIsCopied) {
    const Sound input = noise(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, 5000);
    SF_INFO info{};
    info.format = input.format;
    info.channels = 2;
    info.samplerate = 48000;
    SNDFILE* file = sf_open(path("tagged.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_set_string(file, SF_STR_TITLE, "Take 7");
    sf_set_string(file, SF_STR_ARTIST, "The Band");
    sf_set_string(file, SF_STR_COMMENT, "room mics");
    SF_BROADCAST_INFO bext{};
    std::strcpy(bext.description, "scene 12");
    std::strcpy(bext.originator, "field recorder");
    bext.time_reference_low = 123456789;
    // The high word makes the time reference exceed 32 bits, and both halves are checked after the
    // copy.
    bext.time_reference_high = 1;
    ASSERT_EQ(sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    sf_writef_float(file, input.samples.data(), 5000);
    sf_close(file);

    // The same tagged WAV goes to WAV and to FLAC; title and artist are expected in both, the bext
    // fields only in the WAV.
    for (const char* name : {"out.wav", "out.flac"}) {
        const Result result = runTestEffect({path("tagged.wav"), "-o", path(name)});
        ASSERT_EQ(result.status, 0) << name << ": " << result.err;
        SF_INFO readInfo{};
        SNDFILE* output = sf_open(path(name).c_str(), SFM_READ, &readInfo);
        ASSERT_NE(output, nullptr) << name;
        const char* title = sf_get_string(output, SF_STR_TITLE);
        const char* artist = sf_get_string(output, SF_STR_ARTIST);
        // An absent string is compared as "", so a missing tag shows up as a mismatch.
        EXPECT_STREQ(title != nullptr ? title : "", "Take 7") << name;
        EXPECT_STREQ(artist != nullptr ? artist : "", "The Band") << name;
        if (std::strcmp(name, "out.wav") == 0) {
            SF_BROADCAST_INFO copied{};
            ASSERT_EQ(sf_command(output, SFC_GET_BROADCAST_INFO, &copied, sizeof copied), SF_TRUE);
            EXPECT_STREQ(copied.description, "scene 12");
            EXPECT_EQ(copied.time_reference_low, 123456789u);
            EXPECT_EQ(copied.time_reference_high, 1u);
        }
        sf_close(output);
    }
}

// ---- Encoders ----

// Level 1 compresses more than level 0 in each encoder that has levels.
TEST_F(RenderTool, CompressionLevelReachesTheEncoder) {
    writeSound(path("tone.wav"), sine(0.3, 440.0, 44100, 4.0));
    for (const char* type : {"flac", "ogg", "mp3"}) {
        long long sizes[2] = {};
        // Each encoder renders the tone at level 0 and then at level 1; level 1 must give a
        // strictly smaller file.
        for (int level = 0; level < 2; ++level) {
            const std::string name = std::string("c") + std::to_string(level) + "." + type;
            const Result result =
                runTestEffect({path("tone.wav"), "-o", path(name), "--compression", level == 0 ? "0" : "1"});
            ASSERT_EQ(result.status, 0) << name << ": " << result.err;
            sizes[level] = fileSize(path(name));
        }
        EXPECT_LT(sizes[1], sizes[0]) << type;
    }
    // 2 is outside the accepted range 0 to 1, so the run is refused with status 2 before writing.
    const Result refused = runTestEffect({path("tone.wav"), "-o", path("x.flac"), "--compression", "2"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--compression 2: out of range 0 to 1"), std::string::npos) << refused.err;
}

// ---- Batches ----

TEST_F(RenderTool, AnalyzeReportsAndWritesNothing) {
    writeSound(path("a.wav"), sine(0.5, 997.0, 48000, 2.0));
    writeSound(path("b.flac"), noise(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, 20000));
    // A snapshot of the folder, compared after the run to show that --analyze creates nothing.
    const std::set<std::string> before = entries();
    const Result result = runTestEffect({path("a.wav"), path("b.flac"), "--analyze", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    // One "frames" value per input: two files, two entries.
    EXPECT_EQ(jsonNumbers(result.out, "frames").size(), 2u);
    // a.wav comes first, and -6.02 is 20·log10(0.5) for its 0.5 amplitude.
    EXPECT_NEAR(jsonNumbers(result.out, "integratedLufs").at(0), -6.02, 0.1);
    EXPECT_EQ(entries(), before);

    const Result text = runTestEffect({path("a.wav"), "--analyze"});
    EXPECT_NE(text.out.find("a.wav (analysis only)"), std::string::npos) << text.out;
    // Asking for analysis and an output together is contradictory and refused with status 2.
    EXPECT_EQ(runTestEffect({path("a.wav"), "--analyze", "-o", path("x.wav")}).status, 2);
}

// A batch resumed with --skip-existing writes only what is missing; names
// get the suffix before their extension.
TEST_F(RenderTool, SkipExistingResumesABatchWithSuffixedNames) {
    writeSound(path("a.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 2000));
    writeSound(path("b.aiff"), noise(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, 2000));
    // The suffix goes before the extension, so a.wav becomes a-master.wav and b.aiff becomes
    // b-master.aiff, each keeping its container.
    Result result = runTestEffect({path("a.wav"), path("b.aiff"), "-d", path("out"), "--suffix", "-master"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(entries("out"), (std::set<std::string>{"a-master.wav", "b-master.aiff"}));

    // b's output is removed and a's is replaced by text; the resumed run must rewrite only b and
    // leave "keep\n" untouched, so an existing name is enough to skip, whatever the file holds.
    std::remove(path("out/b-master.aiff").c_str());
    std::ofstream(path("out/a-master.wav")) << "keep\n";
    result = runTestEffect(
        {path("a.wav"), path("b.aiff"), "-d", path("out"), "--suffix", "-master", "--skip-existing", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readText(path("out/a-master.wav")), "keep\n");
    EXPECT_EQ(readSound(path("out/b-master.aiff")).frames(), 2000u);
    EXPECT_NE(result.err.find("a.wav: skipped, " + path("out/a-master.wav") + " exists"), std::string::npos)
        << result.err;
    // The JSON also marks the skipped input.
    EXPECT_NE(result.out.find("\"skipped\": true"), std::string::npos) << result.out;
}

// A directory stands for the audio files under it, whose subfolders are
// kept under the output directory; other and hidden files are left out.
TEST_F(RenderTool, DirectoriesAreRenderedWithTheirLayout) {
    // "empty" has no files and serves the no-audio refusal below.
    for (const char* sub : {"in", "in/sub", "in/sub/deeper", "empty"}) {
        ASSERT_EQ(mkdir(path(sub).c_str(), 0777), 0);
    }
    writeSound(path("in/x.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1000));
    writeSound(path("in/sub/y.flac"), noise(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, 1000));
    writeSound(path("in/sub/deeper/z.aiff"), noise(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 48000, 1000));
    // The hidden WAV and notes.txt must not appear in the output tree.
    writeSound(path("in/.hidden.wav"), noise(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1000));
    std::ofstream(path("in/notes.txt")) << "not audio\n";

    const Result result = runTestEffect({path("in"), "-d", path("out")});
    ASSERT_EQ(result.status, 0) << result.err;
    // Each level of the tree holds only its audio file and its subfolder, so the layout under "in"
    // is rebuilt under "out".
    EXPECT_EQ(entries("out"), (std::set<std::string>{"x.wav", "sub"}));
    EXPECT_EQ(entries("out/sub"), (std::set<std::string>{"y.flac", "deeper"}));
    EXPECT_EQ(entries("out/sub/deeper"), std::set<std::string>{"z.aiff"});
    // The 48 kHz AIFF keeps its rate even though the other files are 44.1 kHz.
    EXPECT_EQ(readSound(path("out/sub/deeper/z.aiff")).sampleRate, 48000);

    // A directory with no audio in it is refused with status 2.
    const Result empty = runTestEffect({path("empty"), "-d", path("out2")});
    EXPECT_EQ(empty.status, 2);
    EXPECT_NE(empty.err.find("empty: no audio files in this directory"), std::string::npos) << empty.err;
    // A directory stands for several inputs, so -o, which takes one, is refused.
    const Result single = runTestEffect({path("in"), "-o", path("one.wav")});
    EXPECT_EQ(single.status, 2);
    EXPECT_NE(single.err.find("-o takes a single input"), std::string::npos) << single.err;
}

} // namespace
