#include "FileRenderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

#include "CpuClock.h"
#include "EffectHost.h"
#include "EffectSetup.h"
#include "LimitingMeter.h"
#include "LoudnessAnalyser.h"
#include "SoundFiles.h"
#include "TargetSearch.h"

std::atomic<bool> FileRenderer::cancelled{false};

namespace {

using Clock = std::chrono::steady_clock;

// A written file within this of the loudness target meets it.
constexpr double kWrittenLoudnessToleranceLu = 0.1;
// Below the true-peak limit by this much more than the measured overshoot
// when a written file goes over it.
constexpr double kPeakCorrectionDb = 0.01;
// Renders written and measured before the targets are given up on.
constexpr int kMaxWrittenPasses = 4;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string fileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

FileRenderer::FileRenderer(const RenderOptions& renderOptions, const PluginLibrary& pluginLibrary,
                           const EffectSetup& effectSetup)
    : options(renderOptions), library(pluginLibrary), setup(effectSetup) {}

std::string FileRenderer::outputPathFor(const std::string& input, int inputFormat, int outputFormat) const {
    if (!options.outputFile.empty()) {
        return options.outputFile;
    }
    std::string name = fileNameOf(input);
    const auto dot = name.rfind('.');
    const bool sameContainer = (inputFormat & SF_FORMAT_TYPEMASK) == (outputFormat & SF_FORMAT_TYPEMASK);
    if (dot == std::string::npos || dot == 0 || !sameContainer) {
        name = (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + "." + extensionOf(outputFormat);
    }
    std::string dir = options.outputDir;
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    return dir + name;
}

void FileRenderer::render(const std::string& input, RenderReport& report, const Progress& progress,
                          const ClaimOutput& claim) const {
    report = RenderReport{};
    report.input = input;
    const auto start = Clock::now();
    const bool done = options.targetLufs || options.truePeakDbtp ? runToTargets(input, report, progress, claim)
                                                                 : run(input, report, progress, claim, setup, {});
    if (!done) {
        report.timings = RenderTimings{};
    }
    report.timings.wallSeconds = secondsSince(start);
}

bool FileRenderer::runToTargets(const std::string& input, RenderReport& report, const Progress& progress,
                                const ClaimOutput& claim) const {
    TargetSearch search(options, library, setup);
    if (!search.load(input, report.error)) {
        return false;
    }
    TargetReport& targets = report.targets;
    targets.lufs = options.targetLufs;
    targets.truePeakDbtp = options.truePeakDbtp;
    targets.inMemory = search.inMemory();
    // Aims for the search, moved by what writing changed when a written
    // file misses a target.
    std::optional<double> lufsAim = options.targetLufs;
    std::optional<double> peakAim = options.truePeakDbtp;
    for (int attempt = 0; attempt < kMaxWrittenPasses; ++attempt) {
        const auto searchStart = Clock::now();
        TargetGains gains;
        const bool found = search.find(lufsAim, peakAim, gains, report.error);
        targets.searchPasses = search.passes();
        targets.searchSeconds += secondsSince(searchStart);
        if (!found) {
            return false;
        }
        targets.ceilingDb = gains.ceilingDb;
        targets.makeUpDb = gains.makeUpDb;
        ++targets.writtenPasses;
        auto accept = [&](const RenderReport& written) {
            bool met = true;
            const double lufs = written.after.integratedLufs;
            if (options.targetLufs && !(std::fabs(lufs - *options.targetLufs) <= kWrittenLoudnessToleranceLu)) {
                *lufsAim += *options.targetLufs - lufs;
                met = false;
            }
            const double peak = toDb(written.after.truePeak);
            if (options.truePeakDbtp && peak > *options.truePeakDbtp) {
                *peakAim += *options.truePeakDbtp - peak - kPeakCorrectionDb;
                met = false;
            }
            return met;
        };
        report.parameters.clear();
        // The output path is claimed once; later attempts write it again.
        if (run(input, report, progress, attempt == 0 ? claim : ClaimOutput{},
                setup.withGains(gains.ceilingDb, gains.makeUpDb), accept)) {
            return true;
        }
        if (!report.error.empty()) {
            return false;
        }
    }
    char figures[160];
    std::snprintf(figures, sizeof figures, "missed the targets after %d written renders (last: %.2f LUFS, %.2f dBTP)",
                  kMaxWrittenPasses, report.after.integratedLufs, toDb(report.after.truePeak));
    report.error = figures;
    return false;
}

bool FileRenderer::run(const std::string& input, RenderReport& report, const Progress& progress,
                       const ClaimOutput& claim, const EffectSetup& fileSetup, const Accept& accept) const {
    auto fail = [&report](const std::string& message) {
        report.error = message;
        return false;
    };
    RenderTimings& timings = report.timings;

    AudioInput source;
    if (!source.open(input)) {
        return fail(source.error());
    }
    const int channels = source.channels();
    if (channels > 2) {
        return fail("has " + std::to_string(channels) + " channels; only mono and stereo files can be processed");
    }
    const FormatChoice format = chooseOutputFormat(source.format(), options.formatName, options.outputFile,
                                                   options.floatOutput, channels, source.sampleRate());
    if (!format.error.empty()) {
        return fail(format.error);
    }
    report.output = outputPathFor(input, source.format(), format.format);

    struct stat inputStatus {};
    struct stat outputStatus {};
    stat(input.c_str(), &inputStatus);
    if (stat(report.output.c_str(), &outputStatus) == 0) {
        const bool isInput = outputStatus.st_dev == inputStatus.st_dev && outputStatus.st_ino == inputStatus.st_ino;
        if (S_ISDIR(outputStatus.st_mode)) {
            return fail("output " + report.output + " is a directory");
        }
        if (!options.force) {
            return fail(isInput ? "output " + report.output + " is the input file (use --force to replace it)"
                                : "output " + report.output + " exists (use --force to overwrite)");
        }
    }
    std::string reason;
    if (claim && !claim(report.output, reason)) {
        return fail(reason);
    }

    EffectHost effect(source.sampleRate(), options.blockSize);
    if (!effect.open(library)) {
        return fail("plug-in: " + effect.error());
    }
    fileSetup.apply(effect);
    report.sampleRate = source.sampleRate();
    report.channels = channels;
    report.compensated = options.compensate;
    report.programName = effect.programCount() > 0 ? effect.programName() : std::string();
    for (int i = 0; i < effect.parameterCount(); ++i) {
        report.parameters.push_back(
            {effect.parameterName(i), effect.parameter(i), effect.parameterDisplay(i), effect.parameterLabel(i)});
    }
    const std::int64_t latency = std::max(effect.latencySamples(), 0);
    report.latencySamples = static_cast<int>(latency);

    AudioOutput sink;
    if (!sink.create(report.output, format.format, channels, source.sampleRate())) {
        return fail(sink.error());
    }

    LoudnessAnalyser inputAnalysis(channels, source.sampleRate(), LoudnessAnalyser::clipLevelOf(source.format()));
    LoudnessAnalyser outputAnalysis(channels, source.sampleRate(), LoudnessAnalyser::clipLevelOf(format.format));
    LimitingMeter limiting(channels, fileSetup.referenceGain(effect), fileSetup.hasDcBlocker(effect),
                           source.sampleRate());
    double comparisonSeconds = 0.0;
    double enqueueSeconds = 0.0;

    const std::size_t block = static_cast<std::size_t>(options.blockSize);
    std::vector<float> interleavedIn(block * channels);
    std::vector<float> interleavedOut(block * channels);
    std::vector<float> inLeft(block), inRight(block), outLeft(block), outRight(block);

    effect.resume();
    std::int64_t inputFrames = 0; // frames read from the file
    std::int64_t produced = 0;    // frames the effect has given back
    std::int64_t flushLeft = latency;
    bool inputEnded = false;
    for (;;) {
        if (cancelled.load(std::memory_order_relaxed)) {
            return fail("interrupted");
        }
        std::int64_t frames = 0;
        if (!inputEnded) {
            CpuTimer timer(timings.decodeSeconds);
            frames = source.read(interleavedIn.data(), static_cast<std::int64_t>(block));
            if (frames < 0) {
                return fail(source.error());
            }
            if (frames == 0) {
                inputEnded = true;
                continue;
            }
        } else {
            if (flushLeft == 0) {
                break;
            }
            // The effect's tail: silence in until the delayed output is out.
            frames = std::min<std::int64_t>(flushLeft, static_cast<std::int64_t>(block));
            flushLeft -= frames;
            std::fill_n(interleavedIn.begin(), frames * channels, 0.0f);
        }
        if (!inputEnded) {
            CpuTimer timer(enqueueSeconds);
            inputAnalysis.add(interleavedIn.data(), frames);
            limiting.addInput(interleavedIn.data(), frames);
            inputFrames += frames;
        }

        {
            CpuTimer timer(timings.processSeconds);
            if (channels == 1) {
                // Mono is processed as dual mono; the left output is kept.
                std::copy_n(interleavedIn.begin(), frames, inLeft.begin());
                std::copy_n(interleavedIn.begin(), frames, inRight.begin());
            } else {
                for (std::int64_t i = 0; i < frames; ++i) {
                    inLeft[i] = interleavedIn[2 * i];
                    inRight[i] = interleavedIn[2 * i + 1];
                }
            }
            effect.process(inLeft.data(), inRight.data(), outLeft.data(), outRight.data(), static_cast<int>(frames));
            if (channels == 1) {
                std::copy_n(outLeft.begin(), frames, interleavedOut.begin());
            } else {
                for (std::int64_t i = 0; i < frames; ++i) {
                    interleavedOut[2 * i] = outLeft[i];
                    interleavedOut[2 * i + 1] = outRight[i];
                }
            }
        }

        // Effect output frame p lines up with input frame p - latency.
        const std::int64_t skip = std::clamp<std::int64_t>(latency - produced, 0, frames);
        const float* aligned = interleavedOut.data() + skip * channels;
        const std::int64_t alignedFrames = frames - skip;
        produced += frames;
        {
            CpuTimer timer(comparisonSeconds);
            limiting.addOutput(aligned, alignedFrames);
        }

        const float* written = options.compensate ? aligned : interleavedOut.data();
        const std::int64_t writtenFrames = options.compensate ? alignedFrames : (inputEnded ? 0 : frames);
        if (writtenFrames > 0) {
            {
                CpuTimer timer(enqueueSeconds);
                outputAnalysis.add(written, writtenFrames);
            }
            CpuTimer timer(timings.encodeSeconds);
            if (!sink.write(written, writtenFrames)) {
                return fail(sink.error());
            }
        }
        if (progress && !inputEnded) {
            progress(inputFrames, source.frames() > 0 ? source.frames() : 0, source.sampleRate());
        }
    }
    effect.suspend();
    report.frames = inputFrames;

    const auto waitStart = Clock::now();
    report.before = inputAnalysis.finish();
    report.after = outputAnalysis.finish();
    timings.analysisWaitSeconds = secondsSince(waitStart);
    timings.analysisSeconds = report.before.busySeconds + report.after.busySeconds + comparisonSeconds + enqueueSeconds;
    report.limiting = limiting.figures();

    if (accept && !accept(report)) {
        return false;
    }
    {
        CpuTimer timer(timings.encodeSeconds);
        const auto commitStart = Clock::now();
        const bool committed = sink.commit(options.force);
        timings.commitWaitSeconds = secondsSince(commitStart);
        if (!committed) {
            return fail(sink.error().rfind("exists", 0) == 0 ? "output " + report.output + " " + sink.error()
                                                             : sink.error());
        }
    }
    return true;
}
