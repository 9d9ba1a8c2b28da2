// Reads a finished output back before it is moved into place: its header
// must describe the frames that were written (a size field that wrapped, or
// a file cut short, would otherwise pass as success), and a lossy file is
// measured as it decodes, since encoding moves its peaks.
#pragma once

#include <cstdint>
#include <string>

#include "LoudnessAnalyser.h"

class WrittenFileCheck {
  public:
    // On failure answers false with a one-line cause in error(). When
    // measure is set, figures() gives the decoded file's levels.
    bool check(const std::string& path, std::int64_t framesWritten, bool measure);
    const LoudnessFigures& figures() const { return measured; }
    const std::string& error() const { return lastError; }

  private:
    LoudnessFigures measured;
    std::string lastError;
};
