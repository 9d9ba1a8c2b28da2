// Why an input that libsndfile opened and read looks truncated or damaged:
// sizes its header announces beyond its end, fewer frames than announced,
// decoder errors. libsndfile repairs what it can and says so only in its log.
#pragma once

#include <cstdint>
#include <string>

#include <sndfile.h>

namespace InputDamage {

// The cause, or empty. framesRead: what could be read until the end; path
// names the same data, for looking into it beside libsndfile.
std::string diagnose(SNDFILE* file, const SF_INFO& info, const std::string& path, std::int64_t framesRead, bool ended);

} // namespace InputDamage
