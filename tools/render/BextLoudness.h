// The loudness fields of a Broadcast WAV bext chunk (version 2): integrated
// loudness, loudness range, maximum true peak and the largest momentary and
// short-term loudness, each in hundredths, from the output's own
// measurement. libsndfile rewrites the chunk when it closes the file, so it
// can be filled once the whole output has been measured.
#pragma once

#include <sndfile.h>

#include "LoudnessAnalyser.h"

namespace BextLoudness {

// Fills the fields of the bext chunk to carries (copied from from before the
// first sample was written); false when it carries none.
bool fill(SNDFILE* from, SNDFILE* to, const LoudnessFigures& figures);

} // namespace BextLoudness
