/*
 * Searches for the make-up gain and ceiling that bring one input, or a set measured as one album,
 * to a loudness aim under a true-peak limit. load() checks each input's format and size, and
 * decodes the whole set into heldSamples only when every length is known and the total fits
 * memoryLimit. measure() renders the set at one make-up with a 0 dB ceiling, using a new effect
 * for each input, and caches the resulting Point. find() works out each Point's ceiling by
 * arithmetic, then brackets the make-up between a too-quiet point and a loud-enough one until the
 * loudness falls within tolerance. load() must come before the other calls.
 */
#include "TargetSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "AudioInput.h"
#include "DcPreRoll.h"
#include "EffectHost.h"
#include "EffectPass.h"
#include "EffectSetup.h"
#include "LoudnessAnalyser.h"
#include "RenderReport.h"
#include "engine/MaximizerContract.h"

namespace {

// The effect's gain ranges, and its unity zones: a ceiling above -0.1 dB is
// 0 dB and a make-up below 0.1 dB is none.
constexpr double kLowestCeilingDb = -maximizer::kGainRangeDb;
// Ceilings strictly between this edge and 0 dB are moved to one end or the other by
// allowedCeilingDb and lowered.
constexpr double kUnityCeilingEdgeDb = -maximizer::kUnityZoneDb;
constexpr double kLargestMakeUpDb = maximizer::kGainRangeDb;
constexpr double kSmallestMakeUpDb = maximizer::kUnityZoneDb;
// Head-room kept under the true-peak limit for what writing adds: rounding
// to the output's sample format and its dither move the true peak of a
// 16-bit file by less than 0.002 dB at -1 dBTP.
constexpr double kTruePeakMarginDb = 0.02;
// The most passes find()'s loop renders; the first pass at 0 dB and any cached points are not
// counted.
constexpr int kMaxPasses = 16;
// With less audio than this, integrated loudness is not finite, and find() reports the input as
// too short instead of silent.
constexpr double kShortestLoudnessSeconds = 0.4;
// Frames per read, and the amount a held buffer grows by.
constexpr std::size_t kBlockFrames = 65536;

// Two decimals for messages: -14 gives "-14.00".
std::string decibels(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", db);
    return text;
}

} // namespace

TargetSearch::TargetSearch(const RenderOptions& renderOptions, const PluginLibrary& pluginLibrary,
                           const EffectSetup& effectSetup, std::int64_t memoryLimitBytes)
    : options(renderOptions), library(pluginLibrary), setup(effectSetup), memoryLimit(memoryLimitBytes) {}

bool TargetSearch::load(const std::string& input, std::string& error) {
    return load(std::vector<std::string>{input}, error);
}

bool TargetSearch::load(const std::vector<std::string>& inputs, std::string& error) {
    // Sizes first: the set is held in memory only when all of it fits.
    std::int64_t bytes = 0;
    // Set to false by any input whose header gives no positive frame count; such a set is decoded
    // again from its files on every pass.
    bool lengthsKnown = true;
    for (const std::string& input : inputs) {
        AudioInput source;
        // Every input is opened here, held or not, so a bad file fails load() before any pass.
        if (!source.open(input) || !source.convertTo(options.rate)) {
            // The path is put before the cause only for a set, where it shows which input failed.
            error = (inputs.size() > 1 ? input + ": " : std::string()) + source.error();
            return false;
        }
        // The first input sets channels and rate for the set.
        if (paths.empty()) {
            channels = source.channels();
            sampleRate = source.sampleRate();
        } else if (source.channels() != channels || source.sampleRate() != sampleRate) {
            error = input + ": " + std::to_string(source.sampleRate()) + " Hz, " + std::to_string(source.channels()) +
                    " channels, where " + paths.front() + " has " + std::to_string(sampleRate) + " Hz, " +
                    std::to_string(channels) + " (an album is measured as one stream; --rate converts)";
            return false;
        }
        paths.push_back(input);
        announcedFrames += source.knownFrames();
        lengthsKnown = lengthsKnown && source.frames() > 0;
        // Bytes of float samples: 10 s of stereo at 48 kHz is 480000 × 2 × 4 = 3840000 bytes.
        bytes += source.frames() * channels * static_cast<std::int64_t>(sizeof(float));
        // One pre-roll per input, in the same order as paths, for the DC blocker in measure().
        preRolls.push_back(DcPreRoll::measure(input, options.rate));
    }
    // Decided for the whole set: either every input is decoded into memory or none is.
    held = lengthsKnown && bytes <= memoryLimit;
    if (!held) {
        return true;
    }
    for (const std::string& input : paths) {
        AudioInput source;
        // These inputs were opened successfully above, so the results are not checked again.
        source.open(input);
        source.convertTo(options.rate);
        std::vector<float>& samples = heldSamples.emplace_back();
        // Sized from the header, then grown whenever the next block might not fit, since the
        // header's count can be an estimate.
        samples.resize(static_cast<std::size_t>(source.frames()) * channels);
        std::int64_t done = 0;
        for (;;) {
            // With 2 channels, done at 100000 and a 150000-frame buffer, 100000 + 65536 frames
            // exceeds it, so the buffer grows to 165536 frames.
            if (done * channels + static_cast<std::int64_t>(kBlockFrames) * channels >
                static_cast<std::int64_t>(samples.size())) {
                samples.resize(static_cast<std::size_t>(done + kBlockFrames) * channels);
            }
            // A read error ends the input here, as it does for the rendering,
            // which says whether a damaged input is accepted.
            const std::int64_t frames = source.read(samples.data() + done * channels, kBlockFrames);
            if (frames <= 0) {
                break;
            }
            done += frames;
        }
        // Trims to the frames actually read, dropping any unused growth or any shortfall against
        // the header.
        samples.resize(static_cast<std::size_t>(done) * channels);
    }
    return true;
}

LoudnessFigures TargetSearch::measureInputs() {
    // One analyser over all inputs in order, so the figures are those of the joint stream.
    LoudnessAnalyser analysis(channels, sampleRate);
    std::vector<float> block(kBlockFrames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Held samples go in whole; otherwise each file is decoded again block by block, and a
        // file that fails to open adds nothing.
        if (held) {
            analysis.add(heldSamples[i].data(), static_cast<std::int64_t>(heldSamples[i].size()) / channels);
            continue;
        }
        AudioInput source;
        if (source.open(paths[i]) && source.convertTo(options.rate)) {
            for (std::int64_t got = 0; (got = source.read(block.data(), kBlockFrames)) > 0;) {
                analysis.add(block.data(), got);
            }
        }
    }
    return analysis.finish();
}

bool TargetSearch::measure(double makeUpDb, Point& point, std::string& error) {
    // Looked up by exact make-up, so a repeated value costs no render; points are kept across
    // calls to find().
    for (const Point& known : points) {
        if (known.makeUpDb == makeUpDb) {
            point = known;
            return true;
        }
    }
    // Every input of the set, one after the other, into one measurement:
    // a set is measured as the album it makes.
    LoudnessAnalyser analysis(channels, sampleRate);
    // Passes every output block to the analyser and always lets the pass go on.
    auto sink = [&analysis](const EffectPass::Block& block) {
        analysis.add(block.aligned, block.alignedFrames);
        return true;
    };
    bool rendered = true;
    // Reset for each pass; find() reads it afterwards to tell a short input from a silent one.
    renderedFrames = 0;
    for (std::size_t i = 0; i < paths.size() && rendered; ++i) {
        // A new effect for each input and each pass, so no state carries over from another make-up
        // or input.
        EffectHost effect(sampleRate, options.blockSize);
        if (!effect.open(library)) {
            error = "plug-in: " + effect.error();
            analysis.finish();
            return false;
        }
        // The ceiling stays at 0 dB here; find() applies the real ceiling afterwards by
        // arithmetic.
        setup.withGains(0.0, makeUpDb).apply(effect);
        EffectPass pass(effect, channels);
        if (setup.hasDcBlocker(effect)) {
            pass.setPreRoll(preRolls[i].levels, preRolls[i].frames);
        }
        if (held) {
            const std::vector<float>& samples = heldSamples[i];
            std::size_t at = 0;
            rendered = pass.run(
                           [&](float* interleaved, std::int64_t frames) {
                               // Gives at most frames frames from the held copy; once at reaches
                               // the end the count is 0, which ends this input's pass.
                               const std::size_t count =
                                   std::min(samples.size() - at, static_cast<std::size_t>(frames) * channels);
                               std::copy_n(samples.begin() + at, count, interleaved);
                               at += count;
                               renderedFrames += static_cast<std::int64_t>(count / channels);
                               if (progress) {
                                   progress(renderedFrames);
                               }
                               return static_cast<std::int64_t>(count / channels);
                           },
                           sink) == EffectPass::Outcome::done;
        } else {
            AudioInput source;
            if (!source.open(paths[i]) || !source.convertTo(options.rate)) {
                error = source.error();
                analysis.finish();
                return false;
            }
            // A read error ends the input, as in load().
            rendered = pass.run(
                           [&](float* interleaved, std::int64_t frames) {
                               // A read error (-1) becomes 0 and ends this input the same way its
                               // end does.
                               const std::int64_t got = std::max<std::int64_t>(source.read(interleaved, frames), 0);
                               renderedFrames += got;
                               if (progress) {
                                   progress(renderedFrames);
                               }
                               return got;
                           },
                           sink) == EffectPass::Outcome::done;
        }
    }
    // finish() is also reached when the pass failed, so the analyser is completed on every way
    // out.
    const LoudnessFigures figures = analysis.finish();
    if (!rendered) {
        // A pass that stopped without setting an error is reported as interrupted.
        if (error.empty()) {
            error = "interrupted";
        }
        return false;
    }
    point = Point{makeUpDb, figures.integratedLufs, toDb(figures.truePeak)};
    points.push_back(point);
    return true;
}

double TargetSearch::allowedCeilingDb(const Point& point, std::optional<double> truePeakDbtp) const {
    // A positive ceiling from the options is cut to 0 dB.
    double ceiling = std::min(options.ceilingDb.value_or(0.0), 0.0);
    if (truePeakDbtp) {
        // The ceiling shifts the true peak of the 0 dB output dB for dB: a -1 dBTP limit with a
        // point peaking at +0.3 dB allows -1 - 0.02 - 0.3 = -1.32 dB.
        ceiling = std::min(ceiling, *truePeakDbtp - kTruePeakMarginDb - point.truePeakDb);
    }
    // Between -0.1 dB and 0 dB the effect applies 0 dB: go down to -0.1.
    if (ceiling < 0.0 && ceiling > kUnityCeilingEdgeDb) {
        // A ceiling of -0.05 becomes -0.1, because rounding it up to 0 dB could exceed the limit.
        ceiling = kUnityCeilingEdgeDb;
    }
    return ceiling;
}

bool TargetSearch::find(std::optional<double> lufs, std::optional<double> truePeakDbtp, TargetGains& gains,
                        std::string& error) {
    // Refuses ceilings below the effect's range; otherwise the expected figures are the point's
    // figures shifted by the ceiling.
    auto result = [&](const Point& point, double ceilingDb) {
        if (ceilingDb < kLowestCeilingDb) {
            error = "needs a ceiling of " + decibels(ceilingDb) + " dB, below the effect's lowest (-24 dB)";
            return false;
        }
        gains = TargetGains{ceilingDb, point.makeUpDb, point.lufs + ceilingDb, point.truePeakDb + ceilingDb};
        return true;
    };

    Point point;
    // With no loudness aim, one pass at the options' make-up is enough, and only the peak limit
    // sets the ceiling.
    if (!lufs) {
        if (!measure(options.makeUpDb.value_or(0.0), point, error)) {
            return false;
        }
        return result(point, allowedCeilingDb(point, truePeakDbtp));
    }

    // Output loudness at a make-up with the highest ceiling allowed.
    auto loudest = [&](const Point& p) { return p.lufs + allowedCeilingDb(p, truePeakDbtp); };
    // The ceiling that brings p to the target from above, within the
    // effect's reach: a ceiling between -0.1 and 0 dB is either.
    auto lowered = [&](const Point& p) {
        // A point at -12 LUFS with an aim of -14 and an allowed -1 gives -2; a result of -0.03
        // becomes 0, and -0.07 becomes -0.1.
        double ceiling = std::min(allowedCeilingDb(p, truePeakDbtp), *lufs - p.lufs);
        if (ceiling < 0.0 && ceiling > kUnityCeilingEdgeDb) {
            ceiling = ceiling > 0.5 * kUnityCeilingEdgeDb ? 0.0 : kUnityCeilingEdgeDb;
        }
        return ceiling;
    };

    Point low;
    // The pass at 0 dB make-up comes first; it also shows whether the input has any measurable
    // loudness.
    if (!measure(0.0, low, error)) {
        return false;
    }
    if (!std::isfinite(low.lufs)) {
        // Integrated loudness needs one 400 ms block at least.
        const double seconds = static_cast<double>(renderedFrames) / sampleRate;
        char length[32];
        std::snprintf(length, sizeof length, "%.0f ms", seconds * 1000.0);
        error = seconds < kShortestLoudnessSeconds
                    ? std::string("holds ") + length +
                          " of audio, shorter than the 400 ms block integrated loudness is measured over: no "
                          "loudness to bring to " +
                          decibels(*lufs) + " LUFS"
                    : "is silent: no gain brings it to " + decibels(*lufs) + " LUFS";
        return false;
    }
    // Already loud enough with no make-up, so only the ceiling comes down.
    if (loudest(low) >= *lufs - kLoudnessToleranceLu) {
        return result(low, lowered(low));
    }
    // Kept for the error message, which compares the aim with this pass plus the full make-up
    // range.
    const Point first = low;
    // Earlier passes (of a search with other aims) narrow the bracket.
    std::optional<Point> high;
    // A cached point within tolerance ends the search. Otherwise the make-ups of too-quiet points
    // can only raise low, and the smallest loud-enough point becomes high.
    for (const Point& known : points) {
        const double reached = loudest(known);
        if (reached >= *lufs - kLoudnessToleranceLu && reached <= *lufs) {
            return result(known, lowered(known));
        }
        if (reached < *lufs && known.makeUpDb > low.makeUpDb) {
            low = known;
        } else if (reached >= *lufs && (!high || known.makeUpDb < high->makeUpDb)) {
            high = known;
        }
    }
    // A first guess with no bracket assumes make-up adds loudness dB for dB: 6 LU short gives +6
    // dB, clamped to the effect's range.
    double makeUp = std::clamp(*lufs - loudest(low), kSmallestMakeUpDb, kLargestMakeUpDb);
    if (high) {
        const double width = high->makeUpDb - low.makeUpDb;
        // Linear interpolation; the 1e-6 floor prevents dividing by zero when both ends reach the
        // same loudness.
        const double guess =
            low.makeUpDb + (*lufs - loudest(low)) * width / std::max(loudest(*high) - loudest(low), 1e-6);
        makeUp =
            std::max(std::clamp(guess, low.makeUpDb + 0.1 * width, high->makeUpDb - 0.1 * width), kSmallestMakeUpDb);
    } else if (low.makeUpDb > 0.0) {
        // low can be above 0 dB only through a cached point, so the step goes at least 0.5 dB past
        // it.
        makeUp = std::min(kLargestMakeUpDb, low.makeUpDb + std::max(0.5, *lufs - loudest(low)));
    }
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        if (!measure(makeUp, point, error)) {
            return false;
        }
        const double reached = loudest(point);
        if (reached >= *lufs - kLoudnessToleranceLu && reached <= *lufs) {
            return result(point, lowered(point));
        }
        if (reached >= *lufs) {
            high = point;
        } else {
            // At full make-up and still short: the result is accepted within the wider tolerance
            // from the options; otherwise the error says whether the make-up range or the ceiling
            // is the limit.
            if (makeUp >= kLargestMakeUpDb) {
                if (reached >= *lufs - options.toleranceLu) {
                    return result(point, lowered(point));
                }
                // Without any limiting, +24 dB would give the quiet pass
                // plus 24 dB: when even that falls short, the make-up range
                // is what stops it, not the ceiling.
                const double unlimited = loudest(first) + kLargestMakeUpDb;
                error = "cannot reach " + decibels(*lufs) + " LUFS: +24 dB of make-up into a ceiling of " +
                        decibels(allowedCeilingDb(point, truePeakDbtp)) + " dB gives " + decibels(reached) +
                        (unlimited < *lufs - options.toleranceLu
                             ? " LUFS (it needs more than the effect's +24 dB of make-up)"
                             : " LUFS (the ceiling leaves no room)");
                return false;
            }
            // Output dB gained per dB of make-up between the last two too-quiet passes; it must be
            // computed before low moves.
            const double slope = (reached - loudest(low)) / (point.makeUpDb - low.makeUpDb);
            low = point;
            if (!high) {
                // Limiting takes a growing share of each added dB: step by
                // the last slope, at least 0.5 dB.
                makeUp = std::min(kLargestMakeUpDb, makeUp + std::max(0.5, (*lufs - reached) / std::max(slope, 0.2)));
                continue;
            }
        }
        // Close enough, or nothing left between (the effect has no make-up
        // between 0 and 0.1 dB).
        if (high && (loudest(*high) - *lufs <= kLoudnessToleranceLu || high->makeUpDb - low.makeUpDb < 0.02 ||
                     high->makeUpDb <= kSmallestMakeUpDb)) {
            return result(*high, lowered(*high));
        }
        if (!high) {
            continue;
        }
        // Regula falsi inside the bracket, kept a tenth of its width away
        // from either end so that it always shrinks.
        const double lowLoudness = loudest(low);
        const double highLoudness = loudest(*high);
        const double width = high->makeUpDb - low.makeUpDb;
        // highLoudness exceeds lowLoudness here, since high reached the aim and low did not, so
        // the division is safe.
        const double guess = low.makeUpDb + (*lufs - lowLoudness) * width / (highLoudness - lowLoudness);
        makeUp = std::clamp(guess, low.makeUpDb + 0.1 * width, high->makeUpDb - 0.1 * width);
        // Keeps the guess out of the range where the effect applies no make-up.
        makeUp = std::max(makeUp, kSmallestMakeUpDb);
    }
    // Once the passes run out, the last loud-enough point is used instead of failing.
    if (high) {
        return result(*high, lowered(*high));
    }
    error = "no make-up found for " + decibels(*lufs) + " LUFS";
    return false;
}
