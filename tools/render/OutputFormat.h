// The output's format: the container and sample format the command line
// asks for, fitted to the input's. A pure function of its arguments (and of
// the formats the linked libsndfile writes), so that the choice can be
// tested as a table.
#pragma once

#include <string>

struct FormatRequest {
    std::string formatName; // --format; empty: from the output path's extension, else the input's
    std::string outputPath; // -o, "-" for standard output, or empty
    bool asFloat = false;   // --float
    int bits = 0;           // --bits: 16, 24 or 32, -1 for float; 0 keeps the input's
};

struct FormatChoice {
    int format = 0;    // libsndfile major type | subtype
    std::string error; // set when no valid format could be chosen
};

namespace OutputFormat {

// The input's format, with the container the request names, samples as
// asked, and a fitting sample format where the input's cannot go into the
// chosen container.
FormatChoice choose(int inputFormat, const FormatRequest& request, int channels, int sampleRate);
// What can be said of the request before any input is read: an unknown
// --format name or -o extension, a container that cannot be streamed to
// standard output, or a sample format the container never holds. Empty
// when fine.
std::string check(const FormatRequest& request);

// Bytes a sample of the format takes in a PCM or float file; 0 for others.
int bytesPerSample(int format);
// Integer bits of a sample format below the processing's 24 (8 or 16), or 0
// for formats that need no dither (wider, float, or lossy).
int ditherBits(int format);
// Whether decoding the format gives back other samples than were written.
bool isLossy(int format);

} // namespace OutputFormat
