/*
 * Copies the bext chunk of one open file into another and overwrites its loudness fields with the
 * given figures, each stored in hundredths.
 */
#include "BextLoudness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "RenderReport.h"

namespace {

// Hundredths in 16 bits; 0x7FFF, the value the standard gives for "not
// measured", for silence.
std::int16_t hundredths(double value) {
    // Non-finite values get 0x7FFF. Finite values are capped at 32766 so they never take that
    // value, and -23.456 becomes -2346.
    if (!std::isfinite(value)) {
        return 0x7FFF;
    }
    return static_cast<std::int16_t>(std::clamp(std::lround(value * 100.0), -32768L, 32766L));
}

} // namespace

namespace BextLoudness {

bool fill(SNDFILE* from, SNDFILE* to, const LoudnessFigures& figures) {
    SF_BROADCAST_INFO broadcast{};
    if (sf_command(from, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) != SF_TRUE) {
        return false;
    }
    // The loudness fields belong to version 2 of the chunk, so an older version is raised to 2.
    broadcast.version = std::max<std::uint16_t>(broadcast.version, 2);
    broadcast.loudness_value = hundredths(figures.integratedLufs);
    broadcast.loudness_range = hundredths(figures.loudnessRangeLu);
    broadcast.max_true_peak_level = hundredths(toDb(figures.truePeak));
    broadcast.max_momentary_loudness = hundredths(figures.maxMomentaryLufs);
    broadcast.max_shortterm_loudness = hundredths(figures.maxShortTermLufs);
    return sf_command(to, SFC_SET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE;
}

} // namespace BextLoudness
