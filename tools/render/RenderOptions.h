// What the user asked orvanta3-render to do, parsed from its command line.
// Parsing checks everything that can be checked without the plug-in (units,
// ranges, combinations); what depends on the plug-in (program count, number
// of parameters) is checked once it is loaded.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OutputFormat.h"

struct RawParameter {
    int index = 0;
    float value = 0.0f;
};

struct RenderOptions {
    std::vector<std::string> inputs;
    std::string outputFile; // -o: only with a single input
    std::string outputDir;  // --output-dir
    std::string pluginPath; // empty: the Orvanta3 module beside the executable

    std::optional<double> ceilingDb;    // -24 .. 0
    std::optional<double> makeUpDb;     // 0 .. +24
    std::optional<double> targetLufs;   // --target-lufs: the make-up is searched for
    std::optional<double> truePeakDbtp; // --true-peak: the written file's true peak at most this
    // --true-peak-method limiter|ceiling: the effect's true-peak mode at that
    // ceiling, or one ceiling lowered for the whole file; unset: the mode
    // where the effect has it.
    std::optional<bool> truePeakLimiter;
    std::optional<bool> smoothMode; // --mode aggressive|smooth
    std::optional<int> program;
    std::vector<RawParameter> rawParameters;

    std::string formatName; // --format: empty keeps the input's container
    bool floatOutput = false;
    int bits = 0;                           // --bits 16|24|32; 0 keeps the input's sample format
    bool dither = true;                     // TPDF dither when the output has fewer bits than the processing
    bool acceptDamaged = false;             // render truncated or damaged inputs with a warning
    bool analyzeOnly = false;               // --analyze: report, write nothing
    bool skipExisting = false;              // outputs that exist are left alone
    std::string suffix;                     // appended to output names before the extension
    std::optional<double> compressionLevel; // 0 (fastest, largest) to 1 (slowest, smallest)
    bool album = false;                     // --album: one make-up and one ceiling for the whole set
    int rate = 0;                           // --rate: converted to this sample rate first
    std::optional<int> bitrateKbps;         // --bitrate: MP3 at a constant bit rate
    std::vector<std::pair<std::string, std::string>> tags; // --tag KEY=VALUE, in order
    bool compensate = true;
    bool force = false;
    bool json = false;
    std::string jsonFile;     // --json FILE: the JSON report there instead of standard output
    std::string reportFile;   // --report FILE: the text report, kept
    std::string csvFile;      // --csv FILE: one row per file
    double toleranceLu = 0.1; // --tolerance: how far from --target-lufs a written file may land
    bool timings = false;
    bool quiet = false;
    int jobs = 0; // 0: one per core
    int blockSize = 4096;

    FormatRequest formatRequest() const { return {formatName, outputFile, floatOutput, bits}; }

    bool showHelp = false;
    bool showVersion = false;
};

class RenderOptionsParser {
  public:
    // Parses argv[1..]; on failure answers nothing and leaves a one-line
    // message (without the program name) in error().
    std::optional<RenderOptions> parse(int argc, const char* const* argv);
    const std::string& error() const { return lastError; }

    static std::string usage();

  private:
    bool fail(const std::string& message);
    std::string lastError;
};
