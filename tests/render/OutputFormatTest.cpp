// The output format as a table: what each command line gives for a few
// inputs, including the refusals found before any file is read, and the
// container records the choice rests on.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <string>

#include "ContainerTable.h"
#include "OutputFormat.h"

namespace {

// One row per command line: the input's format, the request, the channel count, and either the
// expected format or a refusal.
struct Case {
    const char* what;
    int input;
    // The brace initialisers read in order: --format name, -o path, --float, then --bits, where -1
    // stands for "--bits float".
    FormatRequest request;
    int channels;
    int expected;        // 0 when refused
    const char* refusal; // part of the message when refused
};

// Major container ORed with the sample encoding, as libsndfile formats are built.
constexpr int kWav24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr int kFlac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;

// An output path of "-" is a pipe. A dotfile such as .flac counts as having no extension.
const Case kCases[] = {
    {"keeps the input's format", kWav24, {}, 2, kWav24, ""},
    {"container from -o's extension", kWav24, {"", "out.flac"}, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, ""},
    {"extension in any case", kWav24, {"", "OUT.AIF"}, 2, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, ""},
    {"--format over the extension", kWav24, {"caf", "out.wav"}, 2, SF_FORMAT_CAF | SF_FORMAT_PCM_24, ""},
    {"no extension keeps the container", kFlac16, {"", "out"}, 2, kFlac16, ""},
    {"hidden name is no extension", kWav16, {"", "dir/.flac"}, 2, kWav16, ""},
    {"float into FLAC becomes 24-bit", kWavFloat, {"flac"}, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, ""},
    {"16-bit into Ogg becomes Vorbis", kWav16, {"ogg"}, 2, SF_FORMAT_OGG | SF_FORMAT_VORBIS, ""},
    {"mp3 by name", kWav16, {"", "out.mp3"}, 2, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, ""},
    {"--bits 16", kWav24, {"", "", false, 16}, 2, kWav16, ""},
    {"--float", kWav16, {"", "", true, 0}, 1, kWavFloat, ""},
    {"--bits float", kFlac16, {"wav", "", false, -1}, 2, kWavFloat, ""},
    {"unknown --format", kWav24, {"xyz"}, 2, 0, "--format xyz: unknown format"},
    {"unknown extension", kWav24, {"", "out.xyz"}, 2, 0, "unknown extension .xyz"},
    {"AIFF to a pipe", kWav24, {"aiff", "-"}, 2, 0, "AIFF cannot be streamed"},
    {"WAV to a pipe", kWav24, {"wav", "-"}, 2, kWav24, ""},
    {"raw to a pipe", kWav16, {"raw", "-"}, 2, SF_FORMAT_RAW | SF_FORMAT_PCM_16, ""},
    {"FLAC cannot hold floats", kWav24, {"flac", "", true, 0}, 2, 0, "FLAC cannot hold 32-bit float samples"},
};

TEST(OutputFormatTest, ChoosesByTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Every case is chosen at 44100 Hz.
        const FormatChoice choice = OutputFormat::choose(c.input, c.request, c.channels, 44100);
        EXPECT_EQ(choice.format, c.expected);
        // An expected format of 0 marks a refusal: the message must contain the fragment, and
        // check on the request alone must give the same text.
        if (c.expected == 0) {
            EXPECT_NE(choice.error.find(c.refusal), std::string::npos) << choice.error;
            // What fails before reading is found before reading.
            EXPECT_EQ(OutputFormat::check(c.request), choice.error);
        } else {
            // An accepted choice carries an empty error.
            EXPECT_EQ(choice.error, "");
        }
    }
}

TEST(OutputFormatTest, ContainerRecords) {
    // Aliases such as "wave" and "snd" map to their container type.
    EXPECT_EQ(ContainerTable::typeFromName("wave"), SF_FORMAT_WAV);
    EXPECT_EQ(ContainerTable::typeFromName("snd"), SF_FORMAT_AU);
    // Two formats share .wav and .mat: the description tells them apart.
    EXPECT_EQ(ContainerTable::typeFromName("nist"), SF_FORMAT_NIST);
    EXPECT_EQ(ContainerTable::typeFromName("wavex"), SF_FORMAT_WAVEX);
    EXPECT_EQ(ContainerTable::extensionOf(SF_FORMAT_AIFF | SF_FORMAT_PCM_16), "aiff");
    EXPECT_EQ(ContainerTable::extensionOf(SF_FORMAT_WAVEX | SF_FORMAT_PCM_16), "wav");
    // WAV and WAVEX both have 32-bit size fields and switch to RF64 when too large. AIFF has no
    // such type, which is why it is refused past the limit.
    for (int type : {SF_FORMAT_WAV, SF_FORMAT_WAVEX}) {
        ASSERT_NE(ContainerTable::find(type), nullptr);
        EXPECT_TRUE(ContainerTable::find(type)->sizes32);
        EXPECT_EQ(ContainerTable::find(type)->largeFileType, SF_FORMAT_RF64);
    }
    EXPECT_EQ(ContainerTable::find(SF_FORMAT_AIFF)->largeFileType, 0);
    // The help listing shows each container on a line indented by two spaces, its names separated
    // by commas.
    EXPECT_NE(ContainerTable::listing().find("  aiff, aif, aifc"), std::string::npos);
}

} // namespace
