// What orvanta3-render found out about one file, and its two renderings: the
// text report for people and the JSON report for programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LimitingMeter.h"
#include "LoudnessAnalyser.h"

struct ParameterSetting {
    std::string name;
    float value = 0.0f;
    std::string display;
    std::string label;
};

// CPU time of each step (summed over the threads that run it) and the wall
// time of the whole file.
struct RenderTimings {
    double decodeSeconds = 0.0;
    double processSeconds = 0.0;
    double analysisSeconds = 0.0;     // both loudness threads and the limiting comparison
    double analysisWaitSeconds = 0.0; // wall time the file's thread waited for the analyses at the end
    double encodeSeconds = 0.0;
    double commitWaitSeconds = 0.0; // wall time of completing, syncing and renaming the output
    double wallSeconds = 0.0;
};

// How --target-lufs and --true-peak were met.
struct TargetReport {
    std::optional<double> lufs;         // asked
    std::optional<double> truePeakDbtp; // asked
    bool truePeakLimiter = false;       // met by the effect's true-peak mode, not a lowered ceiling alone
    double ceilingDb = 0.0;             // given to the effect for the written file
    double makeUpDb = 0.0;
    int searchPasses = 0;  // renders measured without writing
    int writtenPasses = 0; // renders written and measured (more than one when writing moved the figures)
    bool inMemory = true;  // the decoded input was kept in memory between passes
    double searchSeconds = 0.0;
    bool used() const { return lufs.has_value() || truePeakDbtp.has_value(); }
};

struct RenderReport {
    std::string input;
    std::string output;
    std::string error;                 // set when the file failed; nothing else is then valid
    bool skipped = false;              // --skip-existing found the output already there
    std::string inputDamage;           // why the input looks truncated or damaged (accepted with --accept-damaged)
    std::vector<std::string> warnings; // what else the run found and did on the way (leftover files removed)

    int sampleRate = 0;      // of the output, and of the processing
    int inputSampleRate = 0; // of the input file, when --rate converted it
    int channels = 0;
    std::int64_t frames = 0;
    int latencySamples = 0;
    bool compensated = true;
    std::int64_t outputFrames = 0;
    int outputFormat = 0; // libsndfile format written
    bool dithered = false;
    // The gains the effect applies (its own mapping), and what was asked.
    std::optional<double> appliedCeilingDb;
    std::optional<double> appliedMakeUpDb;
    std::optional<double> askedCeilingDb;
    std::optional<double> askedMakeUpDb;
    // What the output figures were measured on: the samples written, or for
    // lossy formats the file decoded again (or, streamed, what went into the
    // encoder).
    std::string afterMeasured = "written samples";
    std::string programName;
    std::vector<ParameterSetting> parameters;

    LoudnessFigures before;
    LoudnessFigures after;
    LimitingFigures limiting;
    RenderTimings timings;
    TargetReport targets;

    double durationSeconds() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0.0; }
};

// --album: the gains found for the whole set and its figures, measured as
// one stream (the output's from the files as written).
struct AlbumReport {
    int songs = 0;
    double makeUpDb = 0.0;
    double ceilingDb = 0.0;
    int searchPasses = 0;
    LoudnessFigures before;
    LoudnessFigures after;
};
std::string formatAlbumText(const AlbumReport& album);
std::string formatAlbumJson(const AlbumReport& album, int indent);

// Multi-line text block for one file (ends with a newline).
std::string formatTextReport(const RenderReport& report, bool withTimings);
// One JSON object for one file, indented by indent spaces.
std::string formatJsonReport(const RenderReport& report, bool withTimings, int indent);
// The first line of the CSV report, and one row for one file.
std::string csvHeader();
std::string formatCsvRow(const RenderReport& report);
// A JSON string literal of any bytes (not UTF-8 ones become U+FFFD).
std::string jsonText(const std::string& text);
// Decibels of a linear level; -inf for 0.
double toDb(double linear);
