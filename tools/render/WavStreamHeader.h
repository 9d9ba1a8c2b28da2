// The header of a WAV streamed to a pipe, where libsndfile cannot go back to
// fill in the sizes: they are written first, exact when the frame count is
// known, and the largest values (the convention of streaming writers) when
// it is not.
#pragma once

#include <cstdint>
#include <vector>

// Empty for sample formats a plain WAV header does not describe.
std::vector<unsigned char> wavStreamHeader(int format, int channels, int sampleRate, std::int64_t frames);
