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
#include "MetadataCopy.h"
#include "SoundFiles.h"
#include "TargetSearch.h"
#include "TpdfDither.h"
#include "WrittenFileCheck.h"

std::atomic<bool> FileRenderer::cancelled{false};
std::atomic<int> FileRenderer::stopSignal{0};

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

std::string FileRenderer::outputPathFor(const std::string& input, int inputFormat, int outputFormat,
                                        const std::string& subfolder) const {
    if (!options.outputFile.empty()) {
        return options.outputFile;
    }
    std::string name = input == "-" ? std::string("stdin") : fileNameOf(input);
    const auto dot = name.rfind('.');
    const bool sameContainer = (inputFormat & SF_FORMAT_TYPEMASK) == (outputFormat & SF_FORMAT_TYPEMASK);
    const bool hasExtension = dot != std::string::npos && dot != 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension && sameContainer ? name.substr(dot + 1) : extensionOf(outputFormat);
    name = stem + options.suffix + "." + extension;
    std::string dir = options.outputDir;
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    return dir + subfolder + name;
}

void FileRenderer::render(const std::string& input, RenderReport& report, const Progress& progress,
                          const ClaimOutput& claim, const std::string& subfolder) const {
    report = RenderReport{};
    report.input = input;
    const auto start = Clock::now();
    const bool done = options.targetLufs || options.truePeakDbtp
                          ? runToTargets(input, subfolder, report, progress, claim)
                          : run(input, subfolder, report, progress, claim, setup, {}, {});
    if (!done) {
        report.timings = RenderTimings{};
    }
    report.timings.wallSeconds = secondsSince(start);
}

bool FileRenderer::runToTargets(const std::string& input, const std::string& subfolder, RenderReport& report,
                                const Progress& progress, const ClaimOutput& claim) const {
    TargetSearch search(options, library, setup);
    TargetReport& targets = report.targets;
    targets.lufs = options.targetLufs;
    targets.truePeakDbtp = options.truePeakDbtp;
    // Aims for the search, moved by what writing changed when a written
    // file misses a target.
    std::optional<double> lufsAim = options.targetLufs;
    std::optional<double> peakAim = options.truePeakDbtp;
    bool loaded = false;
    TargetGains gains;
    EffectSetup fileSetup = setup;
    // Searches once the input and the output have passed their checks (a
    // damaged input or an output that is skipped costs no search).
    auto prepare = [&](std::string& error) {
        const auto searchStart = Clock::now();
        if (!loaded && !search.load(input, error)) {
            return false;
        }
        loaded = true;
        targets.inMemory = search.inMemory();
        const bool found = search.find(lufsAim, peakAim, gains, error);
        targets.searchPasses = search.passes();
        targets.searchSeconds += secondsSince(searchStart);
        fileSetup = setup.withGains(gains.ceilingDb, gains.makeUpDb);
        return found;
    };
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
    for (int attempt = 0; attempt < kMaxWrittenPasses; ++attempt) {
        report.parameters.clear();
        // The output path is claimed once; later attempts write it again.
        const bool met =
            run(input, subfolder, report, progress, attempt == 0 ? claim : ClaimOutput{}, fileSetup, accept, prepare);
        if (loaded && report.error.empty()) {
            ++targets.writtenPasses;
            // What the effect applied, which its parameter steps may round.
            targets.ceilingDb = report.appliedCeilingDb.value_or(gains.ceilingDb);
            targets.makeUpDb = report.appliedMakeUpDb.value_or(gains.makeUpDb);
        }
        if (met || !report.error.empty()) {
            return met;
        }
    }
    char figures[160];
    std::snprintf(figures, sizeof figures, "missed the targets after %d written renders (last: %.2f LUFS, %.2f dBTP)",
                  kMaxWrittenPasses, report.after.integratedLufs, toDb(report.after.truePeak));
    report.error = figures;
    return false;
}

bool FileRenderer::run(const std::string& input, const std::string& subfolder, RenderReport& report,
                       const Progress& progress, const ClaimOutput& claim, const EffectSetup& fileSetup,
                       const Accept& accept, const Prepare& prepare) const {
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
    const std::string damageHint = " (--accept-damaged renders it anyway)";
    auto damaged = [&]() {
        report.inputDamage = source.damage();
        return !report.inputDamage.empty() && !options.acceptDamaged;
    };
    if (damaged()) {
        return fail(report.inputDamage + damageHint);
    }
    const FormatChoice format = chooseOutputFormat(source.format(), options.formatName, options.outputFile,
                                                   options.floatOutput, channels, source.sampleRate(), options.bits);
    if (!format.error.empty()) {
        return fail(format.error);
    }
    const bool writing = !options.analyzeOnly;
    const bool streaming = options.outputFile == "-";
    report.output = writing ? outputPathFor(input, source.format(), format.format, subfolder) : std::string();

    struct stat inputStatus {};
    struct stat outputStatus {};
    stat(input.c_str(), &inputStatus);
    if (writing && !streaming && lstat(report.output.c_str(), &outputStatus) == 0) {
        const bool isInput = outputStatus.st_dev == inputStatus.st_dev && outputStatus.st_ino == inputStatus.st_ino;
        if (S_ISDIR(outputStatus.st_mode)) {
            return fail("output " + report.output + " is a directory");
        }
        if (!S_ISREG(outputStatus.st_mode)) {
            return fail("output " + report.output + " is not a regular file; it is never replaced");
        }
        if (options.skipExisting) {
            report.skipped = true;
            return true;
        }
        if (!options.force) {
            return fail(isInput ? "output " + report.output + " is the input file (use --force to replace it)"
                                : "output " + report.output + " exists (use --force to overwrite)");
        }
    }
    std::string reason;
    if (writing && !streaming && claim && !claim(report.output, reason)) {
        return fail(reason);
    }
    if (prepare && !prepare(reason)) {
        return fail(reason);
    }

    EffectHost effect(source.sampleRate(), options.blockSize);
    if (!effect.open(library)) {
        return fail("plug-in: " + effect.error());
    }
    fileSetup.apply(effect);
    report.appliedCeilingDb = fileSetup.appliedCeilingDb(effect);
    report.appliedMakeUpDb = fileSetup.appliedMakeUpDb(effect);
    report.askedCeilingDb = options.ceilingDb;
    report.askedMakeUpDb = options.makeUpDb;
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
    const std::int64_t expectedFrames = source.frames() > 0 && source.frames() < SF_COUNT_MAX
                                            ? source.frames() + (options.compensate ? 0 : latency)
                                            : 0;
    if (writing && !subfolder.empty()) {
        // The input's subfolder under the output directory.
        const std::string dir = report.output.substr(0, report.output.rfind('/'));
        for (std::size_t at = options.outputDir.size(); at != std::string::npos; at = dir.find('/', at + 1)) {
            mkdir(dir.substr(0, at).c_str(), 0777);
        }
        mkdir(dir.c_str(), 0777);
    }
    if (writing) {
        if (!sink.create(report.output, format.format, channels, source.sampleRate(), expectedFrames)) {
            return fail(sink.error());
        }
        MetadataCopy::copy(source.handle(), sink.handle(), channels);
        if (options.compressionLevel) {
            double level = *options.compressionLevel;
            sf_command(sink.handle(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        }
    }
    report.outputFormat = writing ? sink.format() : format.format;
    // Fewer bits than the processing's: quantised (and dithered) here, so
    // that what is measured is what is written.
    const int reducedBits = ditherBits(format.format);
    TpdfDither quantiser(reducedBits > 0 ? reducedBits : 16, options.dither);
    report.dithered = reducedBits > 0 && options.dither;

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
    std::vector<int> quantised(reducedBits > 0 ? block * channels : 0);
    std::vector<float> requantised(reducedBits > 0 ? block * channels : 0);
    std::int64_t outputFrames = 0;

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
                // A decoder that gives up mid-file: damage like a cut file.
                report.inputDamage = "truncated or damaged: " + source.error();
                if (!options.acceptDamaged) {
                    return fail(report.inputDamage + damageHint);
                }
                frames = 0;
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

        // Uncompensated, the output keeps the latency at its start and the
        // whole tail after it.
        const float* written = options.compensate ? aligned : interleavedOut.data();
        const std::int64_t writtenFrames = options.compensate ? alignedFrames : frames;
        if (writtenFrames > 0) {
            if (reducedBits > 0) {
                CpuTimer timer(timings.encodeSeconds);
                quantiser.apply(written, quantised.data(), requantised.data(), writtenFrames * channels);
                written = requantised.data();
            }
            {
                CpuTimer timer(enqueueSeconds);
                outputAnalysis.add(written, writtenFrames);
            }
            CpuTimer timer(timings.encodeSeconds);
            const bool ok = !writing || (reducedBits > 0 ? sink.writeInt(quantised.data(), writtenFrames)
                                                         : sink.write(written, writtenFrames));
            if (!ok) {
                return fail(sink.error());
            }
            outputFrames += writtenFrames;
        }
        if (progress && !inputEnded) {
            progress(inputFrames, source.frames() > 0 && source.frames() < SF_COUNT_MAX ? source.frames() : 0,
                     source.sampleRate());
        }
    }
    effect.suspend();
    report.frames = inputFrames;
    report.outputFrames = outputFrames;
    if (report.inputDamage.empty() && damaged()) {
        return fail(report.inputDamage + damageHint);
    }

    const auto waitStart = Clock::now();
    report.before = inputAnalysis.finish();
    report.after = outputAnalysis.finish();
    timings.analysisWaitSeconds = secondsSince(waitStart);
    timings.analysisSeconds = report.before.busySeconds + report.after.busySeconds + comparisonSeconds + enqueueSeconds;
    report.limiting = limiting.figures();

    if (!writing) {
        return true;
    }
    CpuTimer timer(timings.encodeSeconds);
    const auto commitStart = Clock::now();
    if (!sink.close()) {
        return fail(sink.error());
    }
    if (!streaming) {
        // The header must describe what was written; a lossy file is
        // measured again as it decodes.
        const bool lossy = isLossy(format.format);
        WrittenFileCheck check;
        if (!check.check(sink.writtenPath(), outputFrames, lossy)) {
            return fail(report.output + ": " + check.error());
        }
        if (lossy) {
            report.after = check.figures();
            report.afterMeasured = "decoded output";
        }
    } else if (isLossy(format.format)) {
        report.afterMeasured = "before encoding";
    }
    // A file that misses a target stays out of place (it cannot be taken
    // back once streamed).
    if (accept && !streaming && !accept(report)) {
        return false;
    }
    const bool committed = sink.commit(options.force);
    timings.commitWaitSeconds = secondsSince(commitStart);
    if (!committed) {
        return fail(sink.error().rfind("exists", 0) == 0 || sink.error().rfind("is not", 0) == 0
                        ? "output " + report.output + " " + sink.error()
                        : sink.error());
    }
    return true;
}