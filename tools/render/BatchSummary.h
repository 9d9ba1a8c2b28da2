// The outcome of a whole run in one line: how many files were written (or
// analysed), skipped and failed, and which failed, so that a failure does
// not scroll away with the reports. Ends the terminal output and every
// report file.
#pragma once

#include <string>
#include <vector>

#include "RenderReport.h"

class BatchSummary {
  public:
    BatchSummary(const std::vector<RenderReport>& reports, bool analyzeOnly);

    // "38 written, 2 failed: a.wav, b.wav"
    std::string line() const;
    // {"written": 38, "skipped": 0, "failed": 2, "failures": ["a.wav", "b.wav"]}
    std::string json() const;
    int failed() const { return static_cast<int>(failures.size()); }

  private:
    bool analyzeOnly;
    int done = 0;
    int skipped = 0;
    int notStarted = 0;
    std::vector<std::string> failures;
};
