/*
 * Builds a canonical 44-byte RIFF/WAVE header byte by byte, all little-endian: the RIFF chunk, a
 * 16-byte fmt chunk and the data chunk's header, so that the samples can follow it directly.
 */
#include "WavStreamHeader.h"

#include <sndfile.h>

#include "OutputFormat.h"

std::vector<unsigned char> wavStreamHeader(int format, int channels, int sampleRate, std::int64_t frames) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    const bool isFloat = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    // Unsigned 8-bit PCM takes one byte and other subtypes take their width from OutputFormat; a
    // width of 0, or signed 8-bit PCM, which WAV cannot hold, gives an empty header.
    const int bytes = subtype == SF_FORMAT_PCM_U8 ? 1 : OutputFormat::bytesPerSample(format);
    if (bytes == 0 || subtype == SF_FORMAT_PCM_S8) {
        return {};
    }
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames) * channels * bytes;
    // 36 is the header's length after the RIFF size field (4 + 24 + 8); the sizes are exact only
    // for a positive frame count whose RIFF size fits in 32 bits, e.g. an hour of 16-bit stereo at
    // 44100 Hz is 635,040,000 bytes and fits.
    const bool known = frames > 0 && dataBytes + 36 <= 0xFFFFFFFFULL;
    const std::uint32_t dataSize = known ? static_cast<std::uint32_t>(dataBytes) : 0xFFFFFFFFu;
    const std::uint32_t riffSize = known ? static_cast<std::uint32_t>(dataBytes + 36) : 0xFFFFFFFFu;
    std::vector<unsigned char> header;
    auto text = [&](const char* four) { header.insert(header.end(), four, four + 4); };
    auto le = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            header.push_back(static_cast<unsigned char>(value >> (8 * i)));
        }
    };
    text("RIFF");
    le(riffSize, 4);
    text("WAVE");
    text("fmt ");
    le(16, 4);
    le(isFloat ? 3 : 1, 2); // WAVE_FORMAT_IEEE_FLOAT or WAVE_FORMAT_PCM
    le(static_cast<std::uint32_t>(channels), 2);
    le(static_cast<std::uint32_t>(sampleRate), 4);
    // Byte rate and block align: 44100 Hz stereo 24-bit gives 264600 and 6.
    le(static_cast<std::uint32_t>(sampleRate * channels * bytes), 4);
    le(static_cast<std::uint32_t>(channels * bytes), 2);
    le(static_cast<std::uint32_t>(bytes * 8), 2);
    text("data");
    le(dataSize, 4);
    return header;
}
