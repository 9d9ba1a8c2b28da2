// Where the effect's DC blocker should stand when a file starts. The blocker
// follows the input's mean with a time constant of a second and starts from
// zero, so a file with a DC offset starts with that offset in full, which the
// make-up gain then amplifies and the limiter ducks under for seconds. The
// renderer has the whole file: it measures the mean of the first second and
// feeds the effect that level, constant, until its blocker has settled there;
// that output is thrown away. A file without an offset gets no pre-roll.
#pragma once

#include <cstdint>
#include <string>

struct DcPreRoll {
    float levels[2] = {0.0f, 0.0f}; // per channel
    std::int64_t frames = 0;        // 0: none

    // The pre-roll for the input at path (a file, or "-" once spooled);
    // none when it cannot be read (its own rendering then says why).
    // rate: the rate the effect runs at when the input is converted (0: its own).
    static DcPreRoll measure(const std::string& path, int rate = 0);
};
