// Audio files through libsndfile: an input read in blocks of interleaved
// floats (a file or standard input), an output written to a temporary file
// beside its destination and renamed into place only when complete (or
// streamed to standard output), and the choice of output format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sndfile.h>

class AudioInput {
  public:
    AudioInput() = default;
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    // On failure answers false with the cause in error(); "-" is standard
    // input (a WAV, AU or FLAC stream).
    bool open(const std::string& path);
    // Reads up to frames frames of interleaved samples; answers the count,
    // 0 at the end. A read error leaves a cause in error() and answers -1.
    std::int64_t read(float* interleaved, std::int64_t frames);

    int channels() const { return info.channels; }
    int sampleRate() const { return info.samplerate; }
    int format() const { return info.format; }
    // Frame count from the header; may be an estimate for some formats.
    std::int64_t frames() const { return info.frames; }
    const std::string& error() const { return lastError; }
    // Why the file looks truncated or damaged (sizes its header announces
    // beyond its end, fewer frames than announced, decoder errors), or empty.
    // Complete only once read() has answered 0.
    std::string damage() const;
    SNDFILE* handle() const { return file; }

  private:
    SNDFILE* file = nullptr;
    SF_INFO info{};
    std::string sourcePath; // for looking into the file beside libsndfile
    std::int64_t framesRead = 0;
    bool ended = false;
    std::string lastError;
};

class AudioOutput {
  public:
    AudioOutput() = default;
    ~AudioOutput(); // removes the temporary file unless committed
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Creates a temporary file in destination's directory; "-" streams to
    // standard output instead (a format that needs no seeking). A WAV whose
    // data (expectedFrames, 0 when unknown) could pass 4 GiB is written as
    // RF64, which libsndfile turns back into WAV if it stays smaller.
    bool create(const std::string& destination, int format, int channels, int sampleRate,
                std::int64_t expectedFrames = 0);
    bool write(const float* interleaved, std::int64_t frames);
    // Samples already quantised, left-aligned in 32 bits.
    bool writeInt(const int* interleaved, std::int64_t frames);
    // Completes the file: closes it and syncs it to disk. Every write error
    // met on the way, the system's included, fails here or earlier.
    bool close();
    // Closes the file if needed and renames it to the destination; an
    // existing destination is replaced only when replace is true and it is
    // a regular file.
    bool commit(bool replace);
    // Removes the temporary file.
    void abandon();
    const std::string& error() const { return lastError; }
    // The complete file before commit(), for reading it back.
    const std::string& writtenPath() const { return temporaryPath; }
    int format() const { return fileFormat; }
    SNDFILE* handle() const { return file; }

    // Where writes and the file's size reach the system; shared with
    // libsndfile's virtual I/O callbacks.
    struct Descriptor {
        int fd = -1;
        int firstErrno = 0; // the first failed system call's errno
    };

  private:
    bool failWrite(const std::string& fallback);

    SNDFILE* file = nullptr;
    Descriptor target;
    bool streaming = false;
    int fileFormat = 0;
    std::string temporaryPath;
    std::string destinationPath;
    std::string lastError;
};

struct FormatChoice {
    int format = 0;    // libsndfile major type | subtype
    std::string error; // set when no valid format could be chosen
};

// Output format: the input's, with the container named by formatName (or,
// when empty, by the output path's extension if it names one), samples as
// 32-bit float when asFloat, and a fitting sample format where the input's
// cannot go into the chosen container.
// bits: 0 keeps the input's sample format, 16, 24 or 32 ask for integer
// samples of that width (-1 is the same as asFloat).
FormatChoice chooseOutputFormat(int inputFormat, const std::string& formatName, const std::string& outputPath,
                                bool asFloat, int channels, int sampleRate, int bits = 0);
// What can be said of the requested format before any input is read: an
// unknown --format name or -o extension, or a sample format the container
// never holds. Empty when fine.
std::string checkRequestedFormat(const std::string& formatName, const std::string& outputPath, bool asFloat, int bits);
// Every container this build of libsndfile writes, as "name (ext)" pairs.
std::string supportedContainers();
// Integer bits of a sample format below the processing's 24 (8 or 16), or 0
// for formats that need no dither (wider, float, or lossy).
int ditherBits(int format);
// Whether decoding the format gives back other samples than were written.
bool isLossy(int format);
// Container type for a name or extension such as "wav" or "flac"; 0 if unknown.
int containerFromName(const std::string& name);
// Usual file extension of a container ("wav" for SF_FORMAT_WAV).
std::string extensionOf(int format);
