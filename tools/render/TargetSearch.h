// Finds the make-up gain and output ceiling that bring a file to a loudness
// target and keep its true peak under a limit, by rendering it again and
// again through new instances of the effect and measuring each output.
//
// Each pass renders with the ceiling at 0 dB and measures integrated loudness
// and true peak at one make-up; the ceiling scales the limited signal after
// the limiter, so for that make-up the highest ceiling the true-peak limit
// allows, and the loudness it gives, follow without another pass. The search
// is a bracketing one over the make-up (each pass kept, so that later
// searches with corrected aims reuse them) and stops at the smallest make-up
// found whose output, at its allowed ceiling, is loud enough; the ceiling is
// then lowered by the excess. With the effect's true-peak mode on (which
// EffectSetup::apply switches) the output at a 0 dB ceiling already peaks at
// about 0 dBTP, so the ceiling found is the limit itself and the search is
// over the make-up alone. The decoded input is kept in memory up to
// kMaxInMemoryBytes of float samples and decoded again from the file for
// every pass beyond that.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DcPreRoll.h"
#include "LoudnessAnalyser.h"
#include "RenderOptions.h"

class EffectSetup;
class PluginLibrary;

struct TargetGains {
    double ceilingDb = 0.0;
    double makeUpDb = 0.0;
    double expectedLufs = 0.0;         // of the output with these gains, before encoding
    double expectedTruePeakDbtp = 0.0; // likewise
};

class TargetSearch {
  public:
    // 2 GiB: 1 h 41 min of stereo 44.1 kHz audio.
    static constexpr std::int64_t kMaxInMemoryBytes = std::int64_t{2} << 30;
    // Loudness within this of the aim ends the search.
    static constexpr double kLoudnessToleranceLu = 0.05;

    // memoryLimit: bytes of decoded samples kept in memory.
    TargetSearch(const RenderOptions& options, const PluginLibrary& library, const EffectSetup& setup,
                 std::int64_t memoryLimit = kMaxInMemoryBytes);

    // Opens (and, when it fits, decodes) the input; false with a cause.
    bool load(const std::string& input, std::string& error);
    // A set of inputs searched as one (an album: one make-up and one
    // ceiling, from their joint loudness and largest true peak); they must
    // share a sample rate (after --rate) and a channel count.
    bool load(const std::vector<std::string>& inputs, std::string& error);
    // Gains that bring the output to lufs (nothing: the make-up the options
    // give) with a true peak at or below truePeakDbtp (nothing: the ceiling
    // the options give); false with a cause when no gains can.
    bool find(std::optional<double> lufs, std::optional<double> truePeakDbtp, TargetGains& gains, std::string& error);

    int passes() const { return static_cast<int>(points.size()); }
    // The loaded inputs' own figures, measured as one stream.
    LoudnessFigures measureInputs();
    // Called during each pass with the input frames that pass has rendered.
    void onProgress(std::function<void(std::int64_t frames)> callback) { progress = std::move(callback); }
    // The input's frame count as its header gives it (0 when unknown).
    std::int64_t inputFrames() const { return announcedFrames; }
    int inputSampleRate() const { return sampleRate; }
    bool inMemory() const { return held; }

  private:
    // The output of one make-up at a 0 dB ceiling.
    struct Point {
        double makeUpDb = 0.0;
        double lufs = 0.0;
        double truePeakDb = 0.0;
    };
    bool measure(double makeUpDb, Point& point, std::string& error);
    // The highest ceiling the effect can apply that keeps the true peak
    // of point's output at or below truePeakDbtp (and at or below the ceiling
    // the options give).
    double allowedCeilingDb(const Point& point, std::optional<double> truePeakDbtp) const;

    const RenderOptions& options;
    const PluginLibrary& library;
    const EffectSetup& setup;
    const std::int64_t memoryLimit;
    std::vector<std::string> paths;
    int channels = 0;
    int sampleRate = 0;
    bool held = false;
    std::int64_t renderedFrames = 0; // input frames of the last pass
    std::int64_t announcedFrames = 0;
    std::vector<DcPreRoll> preRolls;
    std::function<void(std::int64_t)> progress;
    std::vector<std::vector<float>> heldSamples; // the decoded inputs, interleaved, when held
    std::vector<Point> points;
};
