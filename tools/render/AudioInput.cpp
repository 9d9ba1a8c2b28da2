#include "AudioInput.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "InputDamage.h"
#include "SndfileMessage.h"
#include "StreamSpool.h"

AudioInput::~AudioInput() {
    if (file != nullptr) {
        sf_close(file);
    }
}

bool AudioInput::open(const std::string& path) {
    info = SF_INFO{};
    struct stat status {};
    const bool pipe = path != "-" && stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
    if (path == "-" || pipe) {
        // A named pipe (a shell's <(...)) is read as standard input is.
        const int descriptor = StreamSpool::open(path, lastError);
        if (descriptor < 0) {
            return false;
        }
        sourcePath = StreamSpool::path(path);
        file = sf_open_fd(descriptor, SFM_READ, &info, SF_TRUE);
        if (file == nullptr) {
            lastError = "cannot read " + std::string(pipe ? "the pipe" : "standard input") +
                        " as audio (a WAV, AU or FLAC stream): " + sndfileMessage(sf_strerror(nullptr));
            return false;
        }
        return true;
    }
    if (stat(path.c_str(), &status) != 0) {
        lastError = std::strerror(errno);
        lastError[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lastError[0])));
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        lastError = "is a directory";
        return false;
    }
    sourcePath = path;
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        lastError = "cannot read as audio: " + sndfileMessage(sf_strerror(nullptr));
        return false;
    }
    return true;
}

std::int64_t AudioInput::read(float* interleaved, std::int64_t frames) {
    const sf_count_t got = sf_readf_float(file, interleaved, frames);
    if (got < frames && sf_error(file) != SF_ERR_NO_ERROR) {
        lastError = "read error: " + sndfileMessage(sf_strerror(file));
        return -1;
    }
    framesRead += got;
    ended = ended || got == 0;
    return got;
}

std::string AudioInput::damage() const { return InputDamage::diagnose(file, info, sourcePath, framesRead, ended); }
