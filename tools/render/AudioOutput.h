// An audio file written through libsndfile: to a temporary file beside its
// destination, moved into place only when complete, or streamed to standard
// output.
#pragma once

#include <cstdint>
#include <string>

#include <sndfile.h>

#include "DescriptorIo.h"
#include "TemporaryOutputFile.h"

class AudioOutput {
  public:
    AudioOutput() = default;
    ~AudioOutput(); // removes the temporary file unless committed
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Creates a temporary file in destination's directory; "-" streams to
    // standard output instead (a format that needs no seeking). Data that
    // (expectedFrames, 0 when unknown) could pass the size a container's
    // header can describe is written in its large-file form, which
    // libsndfile turns back if it stays smaller, or refused.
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
    // a regular file. On refusal, refusal() says why.
    bool commit(bool replace);
    TemporaryOutputFile::Refusal refusal() const { return commitRefusal; }
    // Removes the temporary file.
    void abandon();
    const std::string& error() const { return lastError; }
    // The complete file before commit(), for reading it back.
    const std::string& writtenPath() const { return temporary.path(); }
    int format() const { return fileFormat; }
    SNDFILE* handle() const { return file; }

  private:
    bool openStream(SF_INFO info, std::int64_t expectedFrames);
    bool failWrite(const std::string& fallback);

    SNDFILE* file = nullptr;
    DescriptorIo target;
    TemporaryOutputFile temporary;
    TemporaryOutputFile::Refusal commitRefusal = TemporaryOutputFile::Refusal::none;
    bool streaming = false;
    int fileFormat = 0;
    std::string destinationPath;
    std::string lastError;
};
