// Runs one audio file through one instance of the effect: reads it, feeds the
// effect in blocks, lines the output up with the input (the effect's latency
// trimmed from the start, the tail flushed with silence), writes it through a
// temporary file and measures levels, loudness and limiting on the way.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "RenderOptions.h"
#include "RenderReport.h"

class EffectSetup;
class PluginLibrary;

class FileRenderer {
  public:
    // Called after each block: input frames read so far, the frame count the
    // file announces (0 when unknown) and its sample rate.
    using Progress = std::function<void(std::int64_t done, std::int64_t total, int sampleRate)>;
    // Claims an output path for this file; answers false (with a reason) when
    // another file of the same run already writes to it.
    using ClaimOutput = std::function<bool(const std::string& path, std::string& reason)>;

    FileRenderer(const RenderOptions& options, const PluginLibrary& library, const EffectSetup& setup);

    // Renders input into the output path the options give (under subfolder
    // of the output directory); fills report (report.error on failure, with
    // no file left behind).
    // fixedSetup: the gains found for the whole set (an album), instead of
    // the options' or a search of this file's own.
    void render(const std::string& input, RenderReport& report, const Progress& progress = {},
                const ClaimOutput& claim = {}, const std::string& subfolder = {},
                const EffectSetup* fixedSetup = nullptr) const;

    // Set from any thread to stop every rendering at its next block; the
    // signal that asked for it, if one did.
    static std::atomic<bool> cancelled;
    static std::atomic<int> stopSignal;

    // Where the output of input goes, given its chosen format.
    std::string outputPathFor(const std::string& input, int inputFormat, int outputFormat,
                              const std::string& subfolder = {}) const;

  private:
    // Looks at a finished output before it is moved into place; false keeps
    // it out (and the rendering then fails without an error).
    using Accept = std::function<bool(const RenderReport& report)>;
    // Runs once the input and the output have passed their checks, before
    // the effect is set up; false (with a reason) fails the rendering.
    using Prepare = std::function<bool(std::string& reason)>;

    // One rendering of one file, in stages; fileSetup is read only after
    // prepare has run.
    bool run(const std::string& input, const std::string& subfolder, RenderReport& report, const Progress& progress,
             const ClaimOutput& claim, const EffectSetup& fileSetup, const Accept& accept,
             const Prepare& prepare) const;

    // The state a rendering carries from one stage to the next.
    struct Job;
    // Each stage answers false when the rendering stops there (with
    // report.error set, unless it stopped without a failure).
    bool openInput(Job& job) const;      // the input opened, its channels and damage checked
    bool placeOutput(Job& job) const;    // the output's format and path chosen, what is there checked, claimed
    bool setUpEffect(Job& job) const;    // an instance set up, its settings reported
    bool openOutput(Job& job) const;     // the temporary output created, metadata copied
    bool stream(Job& job) const;         // every block read, processed, measured and written
    bool finishAnalysis(Job& job) const; // the figures of input and output collected
    bool commitOutput(Job& job) const;   // the file checked and moved into place
    // --target-lufs and --true-peak: the gains from a TargetSearch, written
    // and measured again until the written file meets the targets.
    bool runToTargets(const std::string& input, const std::string& subfolder, RenderReport& report,
                      const Progress& progress, const ClaimOutput& claim) const;

    const RenderOptions& options;
    const PluginLibrary& library;
    const EffectSetup& setup;
};
