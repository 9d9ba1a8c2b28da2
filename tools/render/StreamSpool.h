// Standard input, or a named pipe (a shell's <(...)), as a file that can be
// read more than once: libsndfile reads few formats from a pipe (not FLAC,
// nor AIFF's frame count), and the target search reads its input several
// times. A pipe is copied, once, to an unnamed temporary file in $TMPDIR (or
// /tmp); a file given with < is read where it is.
#pragma once

#include <string>

class StreamSpool {
  public:
    // A new descriptor at the start of the stream's data ("-": standard
    // input), with a reading position of its own; -1 with the cause in
    // error. Any thread.
    static int open(const std::string& stream, std::string& error);
    // A path naming the same data, for looking into it beside libsndfile;
    // valid once open() has succeeded for the stream.
    static std::string path(const std::string& stream);
};
