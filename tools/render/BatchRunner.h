// Renders every input of a run: several files at once on worker threads, one
// effect instance per file, reports printed as files complete (or one JSON
// document at the end), failures reported one line each without stopping the
// other files.
#pragma once

#include <vector>

#include "RenderOptions.h"
#include "RenderReport.h"

class BatchSummary;
class EffectSetup;
class ProgressDisplay;
class PluginLibrary;

class BatchRunner {
  public:
    BatchRunner(const RenderOptions& options, const PluginLibrary& library, const EffectSetup& setup);
    // Answers the exit status: 0 when every file was written, 1 otherwise,
    // 2 when the inputs do not fit the command line (a directory that holds
    // no audio, two inputs with one output), 128 + the signal's number when
    // a signal stopped the run (files not yet started are then skipped).
    int run();

  private:
    // The JSON document, --report and --csv, each ending with the summary;
    // false when one could not be written (each failure said on stderr).
    bool writeReports(const std::vector<RenderReport>& reports, const BatchSummary& summary, const AlbumReport* album,
                      ProgressDisplay& display) const;
    // The album's gains as applied, and its output figures from the files written.
    void finishAlbum(const std::vector<RenderReport>& reports, AlbumReport& album) const;

    const RenderOptions& options;
    const PluginLibrary& library;
    const EffectSetup& setup;
};
