/*
 * Sorts each report into one of four counts (not started, failed, skipped or done) and renders
 * them either as one text line or as one JSON object.
 */
#include "BatchSummary.h"

// A report with no input was never started. Otherwise an error makes it a failure named by its
// input, with "-" shown as standard input.
BatchSummary::BatchSummary(const std::vector<RenderReport>& reports, bool analyze) : analyzeOnly(analyze) {
    for (const RenderReport& report : reports) {
        if (report.input.empty()) {
            ++notStarted; // a stopped run
        } else if (!report.error.empty()) {
            failures.push_back(report.input == "-" ? std::string("standard input") : report.input);
        } else if (report.skipped) {
            ++skipped;
        } else {
            ++done;
        }
    }
}

std::string BatchSummary::line() const {
    // Counts other than the first are left out when zero: 38 done, 1 skipped and 2 failures read
    // "38 written, 1 skipped, 2 failed: a.wav, b.wav".
    std::string text = std::to_string(done) + (analyzeOnly ? " analysed" : " written");
    if (skipped > 0) {
        text += ", " + std::to_string(skipped) + " skipped";
    }
    if (notStarted > 0) {
        text += ", " + std::to_string(notStarted) + " not started";
    }
    if (!failures.empty()) {
        text += ", " + std::to_string(failures.size()) + " failed: ";
        for (std::size_t i = 0; i < failures.size(); ++i) {
            text += (i > 0 ? ", " : "") + failures[i];
        }
    }
    return text;
}

std::string BatchSummary::json() const {
    std::string text = std::string("{\"") + (analyzeOnly ? "analysed" : "written") + "\": " + std::to_string(done) +
                       ", \"skipped\": " + std::to_string(skipped) +
                       ", \"failed\": " + std::to_string(failures.size()) +
                       ", \"notStarted\": " + std::to_string(notStarted) + ", \"failures\": [";
    // Unlike line(), the JSON form lists every count even when zero, and each failure name passes
    // through jsonText.
    for (std::size_t i = 0; i < failures.size(); ++i) {
        text += (i > 0 ? ", " : "") + jsonText(failures[i]);
    }
    return text + "]}";
}
