#include "InputDamage.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "SndfileMessage.h"

namespace {

bool isMpeg(int format) { return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG; }

// Whether an MP3 carries its length (a Xing, Info or VBRI header in its first
// frame, after any ID3v2 tag): without one, libsndfile estimates the frame
// count from the file's size, and a shortfall says nothing.
bool mpegLengthIsExact(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char id3[10] = {};
    if (!file.read(reinterpret_cast<char*>(id3), sizeof id3)) {
        return false;
    }
    std::streamoff start = 0;
    if (std::memcmp(id3, "ID3", 3) == 0) {
        // Syncsafe size: 7 bits per byte; a footer adds 10 bytes.
        start = 10 + ((id3[6] & 0x7F) << 21 | (id3[7] & 0x7F) << 14 | (id3[8] & 0x7F) << 7 | (id3[9] & 0x7F)) +
                ((id3[5] & 0x10) != 0 ? 10 : 0);
    }
    std::string frame(4096, '\0');
    file.seekg(start);
    file.read(&frame[0], static_cast<std::streamsize>(frame.size()));
    frame.resize(static_cast<std::size_t>(file.gcount()));
    return frame.find("Xing") != std::string::npos || frame.find("Info") != std::string::npos ||
           frame.find("VBRI") != std::string::npos;
}

// Whether a size in a chunk header means "unknown length", as streaming
// writers put it, rather than a promise of that much data.
bool streamedSize(long long size) { return size == 0 || size >= 0x7FFFF000LL; }

} // namespace

namespace InputDamage {

std::string diagnose(SNDFILE* file, const SF_INFO& info, const std::string& path, std::int64_t framesRead, bool ended) {
    const std::string prefix = "truncated or damaged: ";
    if (ended && info.frames > 0 && info.frames < SF_COUNT_MAX && framesRead < info.frames &&
        (!isMpeg(info.format) || mpegLengthIsExact(path))) {
        return prefix + "its header announces " + std::to_string(info.frames) + " frames, " +
               std::to_string(framesRead) + " could be read";
    }
    char log[16384] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        long long announced = 0;
        long long present = 0;
        char chunk[8] = {};
        if (std::sscanf(line.c_str(), "%4s : %lld (should be %lld)", chunk, &announced, &present) == 3 &&
            (std::strcmp(chunk, "data") == 0 || std::strcmp(chunk, "SSND") == 0) && present < announced &&
            !streamedSize(announced)) {
            return prefix + "its " + chunk + " chunk announces " + std::to_string(announced) +
                   " bytes, the file holds " + std::to_string(present);
        }
        // libsndfile's Ogg reader says this of some complete files too; it
        // means damage only where the stream's end position was not found.
        if (line.find("ended unexpectedly") != std::string::npos && info.frames == SF_COUNT_MAX) {
            return prefix + "the stream ends without its end mark";
        }
        if (line.rfind("ERROR", 0) == 0) {
            return prefix + "decoder error (" + sndfileMessage(line.c_str()) + ")";
        }
    }
    return {};
}

} // namespace InputDamage
