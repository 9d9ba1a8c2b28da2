/*
 * Reopens the written file with libsndfile and compares its header's frame count with the frames
 * written; when measuring, it decodes the file in 8192-frame blocks through a LoudnessAnalyser and
 * checks the decoded count too.
 */
#include "WrittenFileCheck.h"

#include <vector>

#include <sndfile.h>

namespace {
constexpr sf_count_t kBlockFrames = 8192;
} // namespace

bool WrittenFileCheck::check(const std::string& path, std::int64_t framesWritten, bool measure) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        lastError = std::string("the written file cannot be read back: ") + sf_strerror(nullptr);
        return false;
    }
    // A negative count or SF_COUNT_MAX means the header gives no length; the frame check is then
    // left to the decode, which runs only when measure is set.
    const bool known = info.frames >= 0 && info.frames < SF_COUNT_MAX;
    if (known && info.frames != framesWritten) {
        lastError = "the written file's header describes " + std::to_string(info.frames) + " frames instead of " +
                    std::to_string(framesWritten);
        sf_close(file);
        return false;
    }
    if (!measure) {
        sf_close(file);
        return true;
    }
    LoudnessAnalyser analyser(info.channels, info.samplerate);
    std::vector<float> block(static_cast<std::size_t>(kBlockFrames * info.channels));
    std::int64_t decoded = 0;
    for (sf_count_t got = 0; (got = sf_readf_float(file, block.data(), kBlockFrames)) > 0;) {
        analyser.add(block.data(), got);
        decoded += got;
    }
    const bool readError = sf_error(file) != SF_ERR_NO_ERROR;
    sf_close(file);
    // The figures are stored before the frame check, so figures() holds what was decoded even when
    // the check fails.
    measured = analyser.finish();
    if (readError || decoded != framesWritten) {
        lastError = "the written file decodes to " + std::to_string(decoded) + " frames instead of " +
                    std::to_string(framesWritten);
        return false;
    }
    return true;
}
