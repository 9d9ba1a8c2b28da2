// Audio files through libsndfile: an input read in blocks of interleaved
// floats, an output written to a temporary file beside its destination and
// renamed into place only when complete, and the choice of output format.
#pragma once

#include <cstdint>
#include <string>

#include <sndfile.h>

class AudioInput {
  public:
    AudioInput() = default;
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    // On failure answers false with the cause in error().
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

  private:
    SNDFILE* file = nullptr;
    SF_INFO info{};
    std::string lastError;
};

class AudioOutput {
  public:
    AudioOutput() = default;
    ~AudioOutput(); // removes the temporary file unless committed
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Creates a temporary file in destination's directory.
    bool create(const std::string& destination, int format, int channels, int sampleRate);
    bool write(const float* interleaved, std::int64_t frames);
    // Completes the file and renames it to the destination; an existing
    // destination is replaced only when replace is true.
    bool commit(bool replace);
    // Removes the temporary file.
    void abandon();
    const std::string& error() const { return lastError; }

  private:
    SNDFILE* file = nullptr;
    int descriptor = -1;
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
FormatChoice chooseOutputFormat(int inputFormat, const std::string& formatName, const std::string& outputPath,
                                bool asFloat, int channels, int sampleRate);
// Container type for a name or extension such as "wav" or "flac"; 0 if unknown.
int containerFromName(const std::string& name);
// Usual file extension of a container ("wav" for SF_FORMAT_WAV).
std::string extensionOf(int format);
