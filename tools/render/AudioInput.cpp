/*
 * Opens audio through libsndfile from a named file or from a stream, which is standard input or a
 * named pipe handed over by StreamSpool as a descriptor, and delivers it in blocks of interleaved
 * floats. When convertTo picks another rate, read() feeds file frames into a SampleRateConverter
 * through a pending buffer and drains the converter at end of file; otherwise it reads the file
 * directly. readFile keeps count of the frames read and of whether the end was reached. damage()
 * hands those counts, together with the source path, to InputDamage.
 */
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
    // Pipes are detected by stat and S_ISFIFO, so they take the same descriptor path as "-".
    const bool pipe = path != "-" && stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
    if (path == "-" || pipe) {
        // A named pipe (a shell's <(...)) is read as standard input is.
        const int descriptor = StreamSpool::open(path, lastError);
        if (descriptor < 0) {
            return false;
        }
        sourcePath = StreamSpool::path(path);
        // SF_TRUE lets libsndfile close the descriptor when sf_close runs in the destructor.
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
        // Lower-cases the first letter of the strerror text so it reads on after the caller's
        // prefix: "No such file or directory" becomes "no such file or directory".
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

bool AudioInput::convertTo(int rate) {
    // A rate of zero or below, or the file's own rate, leaves no converter, so read() reads the
    // file directly.
    if (rate <= 0 || rate == info.samplerate) {
        return true;
    }
    converter = std::make_unique<SampleRateConverter>(info.channels, info.samplerate, rate);
    if (!converter->error().empty()) {
        lastError = "cannot convert to " + std::to_string(rate) + " Hz: " + converter->error();
        // Dropped on failure so that converting() and sampleRate() keep answering for the file's
        // own rate.
        converter.reset();
        return false;
    }
    outputRate = rate;
    return true;
}

std::int64_t AudioInput::scaled(std::int64_t fileFrames) const {
    if (!converter || fileFrames <= 0 || fileFrames >= SF_COUNT_MAX) {
        return fileFrames;
    }
    // Rounded to the nearest frame: 44100 frames at 44100 Hz converted to 48000 Hz give 48000.
    // Unknown counts pass through unchanged.
    return static_cast<std::int64_t>(static_cast<double>(fileFrames) * outputRate / info.samplerate + 0.5);
}

std::int64_t AudioInput::read(float* interleaved, std::int64_t frames) {
    if (!converter) {
        return readFile(interleaved, frames);
    }
    const int channels = info.channels;
    std::int64_t given = 0;
    while (given < frames) {
        // Refills only once the converter has taken every pending sample, reading at most as many
        // file frames as output frames were asked for.
        if (pendingAt == pending.size() && !fileEnded) {
            pending.resize(static_cast<std::size_t>(frames) * channels);
            const std::int64_t got = readFile(pending.data(), frames);
            if (got < 0) {
                return -1;
            }
            pending.resize(static_cast<std::size_t>(got) * channels);
            pendingAt = 0;
            // A zero-frame read marks the end; from then on the converter gets nullptr, so it
            // flushes what it still holds.
            fileEnded = got == 0;
        }
        const std::int64_t available = static_cast<std::int64_t>(pending.size() - pendingAt) / channels;
        std::int64_t consumed = 0;
        const std::int64_t made = converter->process(fileEnded ? nullptr : pending.data() + pendingAt, available,
                                                     consumed, interleaved + given * channels, frames - given);
        if (made < 0) {
            lastError = "sample-rate conversion: " + converter->error();
            return -1;
        }
        pendingAt += static_cast<std::size_t>(consumed) * channels;
        given += made;
        // Stops once the file has ended and the flush produced nothing more, so a short count or 0
        // reaches the caller.
        if (fileEnded && made == 0) {
            break;
        }
    }
    return given;
}

std::int64_t AudioInput::readFile(float* interleaved, std::int64_t frames) {
    const sf_count_t got = sf_readf_float(file, interleaved, frames);
    // A short count alone is not an error; only a short count with sf_error set answers -1.
    if (got < frames && sf_error(file) != SF_ERR_NO_ERROR) {
        lastError = "read error: " + sndfileMessage(sf_strerror(file));
        return -1;
    }
    framesRead += got;
    ended = ended || got == 0;
    return got;
}

std::string AudioInput::damage() const { return InputDamage::diagnose(file, info, sourcePath, framesRead, ended); }
