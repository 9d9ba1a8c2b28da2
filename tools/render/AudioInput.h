// An audio file read through libsndfile in blocks of interleaved floats: a
// file, or standard input ("-").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sndfile.h>

#include "SampleRateConverter.h"

class AudioInput {
  public:
    AudioInput() = default;
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    // On failure answers false with the cause in error(); "-" is standard
    // input (a WAV, AU or FLAC stream).
    bool open(const std::string& path);
    // After open(): read() gives the audio converted to rate (nothing done
    // when it is the file's own). False with the cause in error().
    bool convertTo(int rate);
    // Reads up to frames frames of interleaved samples; answers the count,
    // 0 at the end. A read error leaves a cause in error() and answers -1.
    std::int64_t read(float* interleaved, std::int64_t frames);

    int channels() const { return info.channels; }
    // The rate read() gives; the file's own unless converted.
    int sampleRate() const { return converter ? outputRate : info.samplerate; }
    int fileSampleRate() const { return info.samplerate; }
    bool converting() const { return converter != nullptr; }
    int format() const { return info.format; }
    // Frame count from the header (at the rate read() gives, converted it is
    // an estimate); may be an estimate for some formats.
    std::int64_t frames() const { return scaled(info.frames); }
    // The frame count when the header gives one, else 0.
    std::int64_t knownFrames() const { return info.frames > 0 && info.frames < SF_COUNT_MAX ? scaled(info.frames) : 0; }
    const std::string& error() const { return lastError; }
    // Why the file looks truncated or damaged, or empty. Complete only once
    // read() has answered 0.
    std::string damage() const;
    SNDFILE* handle() const { return file; }

  private:
    std::int64_t readFile(float* interleaved, std::int64_t frames);
    std::int64_t scaled(std::int64_t fileFrames) const;

    SNDFILE* file = nullptr;
    std::unique_ptr<SampleRateConverter> converter;
    int outputRate = 0;
    std::vector<float> pending; // file frames read, not yet taken by the converter
    std::size_t pendingAt = 0;  // in samples
    bool fileEnded = false;
    SF_INFO info{};
    std::string sourcePath; // for looking into the file beside libsndfile
    std::int64_t framesRead = 0;
    bool ended = false;
    std::string lastError;
};
