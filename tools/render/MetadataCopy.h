// Copies the metadata libsndfile reads and writes from an input to an
// output: the INFO/comment strings, the BWF bext chunk (its time reference
// included), the cart chunk, cue points, the instrument chunk and the
// channel map. Each is copied only where the output format carries it;
// libsndfile refuses the rest, which then stays behind silently.
#pragma once

#include <sndfile.h>

class MetadataCopy {
  public:
    // Before the first sample is written to to.
    static void copy(SNDFILE* from, SNDFILE* to, int channels);
};
