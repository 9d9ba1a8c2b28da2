// An audio file read through libsndfile in blocks of interleaved floats: a
// file, or standard input ("-").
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
    // The frame count when the header gives one, else 0.
    std::int64_t knownFrames() const { return info.frames > 0 && info.frames < SF_COUNT_MAX ? info.frames : 0; }
    const std::string& error() const { return lastError; }
    // Why the file looks truncated or damaged, or empty. Complete only once
    // read() has answered 0.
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
