// Renders every input of a run: several files at once on worker threads, one
// effect instance per file, reports printed as files complete (or one JSON
// document at the end), failures reported one line each without stopping the
// other files.
#pragma once

#include "RenderOptions.h"

class EffectSetup;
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
    const RenderOptions& options;
    const PluginLibrary& library;
    const EffectSetup& setup;
};
