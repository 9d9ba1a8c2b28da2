#include "FileRenderer.h"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <vector>

#include "CpuClock.h"
#include "EffectHost.h"
#include "EffectSetup.h"
#include "LimitingMeter.h"
#include "LoudnessAnalyser.h"
#include "SoundFiles.h"

std::atomic<bool> FileRenderer::cancelled{false};

namespace {

using Clock = std::chrono::steady_clock;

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
    if (!run(input, report, progress, claim)) {
        report.timings = RenderTimings{};
    }
    report.timings.wallSeconds = secondsSince(start);
}

bool FileRenderer::run(const std::string& input, RenderReport& report, const Progress& progress,
                       const ClaimOutput& claim) const {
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
    setup.apply(effect);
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
    LimitingMeter limiting(channels, setup.referenceGain(effect), setup.hasDcBlocker(effect), source.sampleRate());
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
