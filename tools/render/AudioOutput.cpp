/*
 * Writes audio through libsndfile either to a named file or to standard output ("-"). A file goes
 * first into a TemporaryOutputFile, written through a descriptor target with virtual I/O
 * callbacks, and only commit() moves it into place. abandon() drops that file at any failure and
 * from the destructor. create() may switch a container with 32-bit sizes to its large-file type
 * when the expected data would pass the limit or its length is unknown. failWrite turns errors
 * from every step into one message, preferring the errno the target recorded.
 */
#include "AudioOutput.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "ContainerTable.h"
#include "OutputFormat.h"
#include "SndfileMessage.h"
#include "WavStreamHeader.h"

AudioOutput::~AudioOutput() { abandon(); }

bool AudioOutput::create(const std::string& destination, int format, int channels, int sampleRate,
                         std::int64_t expectedFrames) {
    destinationPath = destination;
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    bool downgrade = false;
    const int type = format & SF_FORMAT_TYPEMASK;
    const Container* container = ContainerTable::find(type);
    const int sampleBytes = OutputFormat::bytesPerSample(format);
    // Expected data size in bytes: for example, 1,000,000 frames of 2 channels at 3 bytes give
    // 6,000,000.
    const std::int64_t bytes = expectedFrames * channels * sampleBytes;
    const std::int64_t limit = ContainerTable::sizes32LimitBytes();
    if (container != nullptr && container->sizes32 && destination != "-") {
        // An unknown length (expectedFrames of 0 or below) counts as possibly large, so the large
        // type is chosen up front whenever the format's sample size is known.
        if (container->largeFileType != 0 && (bytes > limit || (expectedFrames <= 0 && sampleBytes > 0))) {
            SF_INFO large = info;
            large.format = container->largeFileType | (format & SF_FORMAT_SUBMASK);
            // The large form is used only when libsndfile accepts it with this subformat;
            // otherwise the plain container stays.
            if (sf_format_check(&large) != 0) {
                info = large;
                // Ends in the plain form when the data stayed below the limit after all.
                downgrade = bytes <= limit;
            }
        } else if (container->largeFileType == 0 && bytes > limit) {
            lastError = destination + ": " + ContainerTable::displayName(type) +
                        " cannot describe more than 4 GiB of audio; use --format caf, w64 or rf64";
            return false;
        }
    }
    fileFormat = info.format;

    if (destination == "-") {
        return openStream(info, expectedFrames);
    }

    // The audio is written under a temporary name; the destination itself is only touched by
    // commit().
    target.fd = temporary.create(destination);
    if (target.fd < 0) {
        lastError = temporary.error();
        return false;
    }
    file = sf_open_virtual(&DescriptorIo::callbacks(), SFM_WRITE, &info, &target);
    if (file == nullptr) {
        lastError = "cannot write: " + sndfileMessage(sf_strerror(nullptr));
        abandon();
        return false;
    }
    if (downgrade) {
        // Lets libsndfile write the plain header at close when the data stayed within the limit.
        sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    }
    // Floats beyond full scale are clipped, not wrapped, in integer formats.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool AudioOutput::openStream(SF_INFO info, std::int64_t expectedFrames) {
    streaming = true;
    const int format = info.format;
    // Standard output on a file at its start (-o - >file) can seek back:
    // libsndfile writes the WAV as it writes a file. Anywhere else (a pipe,
    // or a file written into further on, which libsndfile would take for an
    // embedded file) it is streamed.
    const bool fileAtStart = lseek(STDOUT_FILENO, 0, SEEK_CUR) == 0;
    // When a WAV cannot be written as it is to a file, the header is built from expectedFrames and
    // written before libsndfile sees the descriptor.
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && !fileAtStart) {
        // The header by hand, then the samples as headerless data.
        const std::vector<unsigned char> header =
            wavStreamHeader(format, info.channels, info.samplerate, expectedFrames);
        if (header.empty()) {
            lastError = "standard output: a streamed WAV holds 8-, 16-, 24- or 32-bit or float samples";
            return false;
        }
        target.fd = STDOUT_FILENO;
        const bool written = target.writeAll(header.data(), static_cast<sf_count_t>(header.size())) ==
                             static_cast<sf_count_t>(header.size());
        // The descriptor is cleared again so that close() and abandon() never close standard
        // output through target.
        target.fd = -1;
        if (!written) {
            return failWrite("cannot write the header");
        }
        // The samples then follow as raw little-endian data in the WAV's own subformat; unsigned
        // 8-bit raw takes no endianness flag.
        info.format = SF_FORMAT_RAW | (format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
        if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8) {
            info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_U8;
        }
    }
    errno = 0;
    // SF_FALSE leaves standard output open after sf_close.
    file = sf_open_fd(STDOUT_FILENO, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        lastError = errno != 0 ? std::string("standard output: ") + std::strerror(errno)
                               : "cannot write standard output: " + sndfileMessage(sf_strerror(nullptr));
        return false;
    }
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool AudioOutput::failWrite(const std::string& fallback) {
    // An errno recorded by the target inside a callback wins over the current errno; the fallback
    // text is used only when both are zero.
    const int code = target.firstErrno != 0 ? target.firstErrno : errno;
    const std::string where = streaming ? std::string("standard output") : destinationPath;
    lastError = code != 0 ? where + ": " + std::strerror(code) : where + ": write error: " + fallback;
    abandon();
    return false;
}

bool AudioOutput::write(const float* interleaved, std::int64_t frames) {
    // Cleared so that failWrite sees only an errno set during this write.
    errno = 0;
    if (sf_writef_float(file, interleaved, frames) != frames || target.firstErrno != 0) {
        return failWrite(sndfileMessage(sf_strerror(file)));
    }
    return true;
}

bool AudioOutput::writeInt(const int* interleaved, std::int64_t frames) {
    errno = 0;
    if (sf_writef_int(file, interleaved, frames) != frames || target.firstErrno != 0) {
        return failWrite(sndfileMessage(sf_strerror(file)));
    }
    return true;
}

bool AudioOutput::close() {
    if (file == nullptr) {
        // With no open file, success means that no error has been recorded, so another close after
        // a failure still answers false.
        return lastError.empty();
    }
    errno = 0;
    const int closeStatus = sf_close(file);
    file = nullptr;
    if (closeStatus != 0 || target.firstErrno != 0) {
        return failWrite(sndfileMessage(sf_error_number(closeStatus)));
    }
    if (streaming) {
        return true;
    }
    // Synced and closed before commit, so the data is on disk before the temporary file takes the
    // destination's name.
    if (fsync(target.fd) != 0 || ::close(target.fd) != 0) {
        target.fd = -1;
        return failWrite("cannot sync");
    }
    target.fd = -1;
    return true;
}

bool AudioOutput::commit(bool replace) {
    if (!close()) {
        return false;
    }
    if (streaming) {
        return true;
    }
    // The refusal is kept so that callers can tell why commit declined.
    commitRefusal = temporary.commit(replace);
    if (commitRefusal != TemporaryOutputFile::Refusal::none) {
        lastError = temporary.error();
        return false;
    }
    return true;
}

// Each step clears its handle, so repeated calls, such as the destructor's after a failure, close
// nothing twice.
void AudioOutput::abandon() {
    if (file != nullptr) {
        sf_close(file);
        file = nullptr;
    }
    if (target.fd >= 0) {
        ::close(target.fd);
        target.fd = -1;
    }
    temporary.abandon();
}
