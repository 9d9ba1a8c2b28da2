/*
 * Renders one input file through the effect in a chain of stages that share one Job: openInput,
 * placeOutput, setUpEffect, openOutput, stream, finishAnalysis and commitOutput, each of which
 * stops the chain by answering false. render picks the path: a fixed setup for a whole set, the
 * plain options, or runToTargets when a loudness or true-peak target is given. runToTargets wraps
 * run in up to four written attempts, with a prepare callback that runs a TargetSearch just before
 * the effect is set up and an accept callback that measures the written file and moves the
 * search's aims when a target is missed. Output goes to a temporary file that is checked, measured
 * again when lossy, and only then moved into place.
 */
#include "FileRenderer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "AudioInput.h"
#include "AudioOutput.h"
#include "BextLoudness.h"
#include "ContainerTable.h"
#include "CpuClock.h"
#include "DcPreRoll.h"
#include "EffectHost.h"
#include "EffectPass.h"
#include "EffectSetup.h"
#include "LimitingMeter.h"
#include "LoudnessAnalyser.h"
#include "MetadataCopy.h"
#include "OutputFormat.h"
#include "PathNames.h"
#include "TargetSearch.h"
#include "TpdfDither.h"
#include "WrittenFileCheck.h"

// Shared by every FileRenderer and every thread; read by the rendering loop, so one store stops
// all renderings at their next block.
std::atomic<bool> FileRenderer::cancelled{false};
std::atomic<int> FileRenderer::stopSignal{0};

namespace {

using Clock = std::chrono::steady_clock;

// Below the true-peak limit by this much more than the measured overshoot
// when a written file goes over it.
constexpr double kPeakCorrectionDb = 0.01;
// A lossy encoder's overshoot moves with the make-up the search picks anew
// for every aim; under the true-peak limiter, where the make-up does the
// loudness alone, an aim moved by the overshoot alone measured to creep
// towards the limit by a few hundredths of a dB per render (Ogg Vorbis):
// there the aim moves by twice the overshoot.
constexpr double kLimiterPeakCorrectionFactor = 2.0;
// Renders written and measured before the targets are given up on.
constexpr int kMaxWrittenPasses = 4;

// Wall-clock seconds, on the steady clock so that a change of system time cannot make a figure
// negative.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

} // namespace

FileRenderer::FileRenderer(const RenderOptions& renderOptions, const PluginLibrary& pluginLibrary,
                           const EffectSetup& effectSetup)
    : options(renderOptions), library(pluginLibrary), setup(effectSetup) {}

std::string FileRenderer::outputPathFor(const std::string& input, int inputFormat, int outputFormat,
                                        const std::string& subfolder) const {
    // An explicit output file wins over every naming rule, so every input given with it maps to
    // that one path.
    if (!options.outputFile.empty()) {
        return options.outputFile;
    }
    // Reading from standard input gives the name "stdin", which then takes the output container's
    // extension because it has no dot.
    std::string name = input == "-" ? std::string("stdin") : PathNames::fileNameOf(input);
    const auto dot = name.rfind('.');
    const bool sameContainer = (inputFormat & SF_FORMAT_TYPEMASK) == (outputFormat & SF_FORMAT_TYPEMASK);
    // A leading dot (".hidden") is not taken as an extension, so the whole name is the stem.
    const bool hasExtension = dot != std::string::npos && dot != 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    // The input's own extension is kept only when the container does not change: "song.FLAC"
    // rendered to FLAC with suffix "_r" gives "song_r.FLAC", while the same input rendered to WAV
    // takes the table's extension for WAV.
    const std::string extension =
        hasExtension && sameContainer ? name.substr(dot + 1) : ContainerTable::extensionOf(outputFormat);
    name = stem + options.suffix + "." + extension;
    std::string dir = options.outputDir;
    // With outputDir "out", subfolder "a/" and name "song_r.flac" the result is
    // "out/a/song_r.flac"; an empty outputDir leaves the path relative to the working directory.
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    return dir + subfolder + name;
}

void FileRenderer::render(const std::string& input, RenderReport& report, const Progress& progress,
                          const ClaimOutput& claim, const std::string& subfolder, const EffectSetup* fixedSetup) const {
    // Cleared first so that nothing from an earlier file, or an earlier attempt on this one, is
    // reported.
    report = RenderReport{};
    report.input = input;
    const auto start = Clock::now();
    // A fixed setup takes precedence over the targets, so a set rendered with shared gains is
    // never searched per file.
    const bool done = fixedSetup != nullptr ? run(input, subfolder, report, progress, claim, *fixedSetup, {}, {})
                      : options.targetLufs || options.truePeakDbtp
                          ? runToTargets(input, subfolder, report, progress, claim)
                          : run(input, subfolder, report, progress, claim, setup, {}, {});
    // A failed or stopped rendering reports no stage timings, only the wall time set below.
    if (!done) {
        report.timings = RenderTimings{};
    }
    report.timings.wallSeconds = secondsSince(start);
}

bool FileRenderer::runToTargets(const std::string& input, const std::string& subfolder, RenderReport& report,
                                const Progress& progress, const ClaimOutput& claim) const {
    // One search per file; it keeps the loaded input and its pass count across every written
    // attempt below.
    TargetSearch search(options, library, setup);
    TargetReport& targets = report.targets;
    targets.lufs = options.targetLufs;
    targets.truePeakDbtp = options.truePeakDbtp;
    targets.truePeakLimiter = setup.limitsTruePeak();
    // Aims for the search, moved by what writing changed when a written
    // file misses a target.
    std::optional<double> lufsAim = options.targetLufs;
    std::optional<double> peakAim = options.truePeakDbtp;
    bool loaded = false;
    TargetGains gains;
    // Passed by reference into every run; prepare replaces it before setUpEffect reads it, so each
    // attempt uses the gains just found.
    EffectSetup fileSetup = setup;
    // Progress over every pass: each one renders the whole input, and
    // until the last the count of passes is not known, so two more are
    // assumed; the written pass is taken to be the last.
    int passesDone = 0;
    // Progress across all passes as one bar: with 1000 input frames, one pass finished and 500
    // frames into the next search pass, it reports 1500 of (1 + 2) × 1000 = 3000.
    auto overall = [&](std::int64_t done, int passesAhead) {
        const std::int64_t frames = search.inputFrames();
        if (progress && frames > 0) {
            progress(passesDone * frames + done, (passesDone + passesAhead) * frames, search.inputSampleRate());
        }
    };
    search.onProgress([&](std::int64_t done) {
        passesDone = search.passes() + targets.writtenPasses;
        overall(done, 2);
    });
    // The written pass is assumed to be the last one, so one pass is counted ahead rather than
    // two.
    const Progress writtenProgress = [&](std::int64_t done, std::int64_t, int) {
        passesDone = search.passes() + targets.writtenPasses;
        overall(done, 1);
    };
    // Searches once the input and the output have passed their checks (a
    // damaged input or an output that is skipped costs no search).
    auto prepare = [&](std::string& error) {
        const auto searchStart = Clock::now();
        // The input is loaded on the first attempt only; later attempts search again on the loaded
        // copy with the moved aims.
        if (!loaded && !search.load(input, error)) {
            return false;
        }
        loaded = true;
        targets.inMemory = search.inMemory();
        // The gains are taken even when the search fails; placeOutput then fails the rendering
        // with the error this sets.
        const bool found = search.find(lufsAim, peakAim, gains, error);
        targets.searchPasses = search.passes();
        targets.searchSeconds += secondsSince(searchStart);
        fileSetup = setup.withGains(gains.ceilingDb, gains.makeUpDb);
        return found;
    };
    auto accept = [&](const RenderReport& written) {
        bool met = true;
        const double lufs = written.after.integratedLufs;
        // Written as a negated comparison so that a NaN loudness also counts as a miss. With
        // target -14, tolerance 0.5 and -14.6 measured, the aim moves up by 0.6 LU.
        if (options.targetLufs && !(std::fabs(lufs - *options.targetLufs) <= options.toleranceLu)) {
            *lufsAim += *options.targetLufs - lufs;
            met = false;
        }
        const double peak = toDb(written.after.truePeak);
        // With a -1 dBTP limit and -0.8 measured, the aim drops by 0.2 + 0.01 = 0.21 dB, or by 2 ×
        // 0.2 + 0.01 = 0.41 dB under the true-peak limiter.
        if (options.truePeakDbtp && peak > *options.truePeakDbtp) {
            const double factor = setup.limitsTruePeak() ? kLimiterPeakCorrectionFactor : 1.0;
            *peakAim += factor * (*options.truePeakDbtp - peak) - kPeakCorrectionDb;
            met = false;
        }
        return met;
    };
    for (int attempt = 0; attempt < kMaxWrittenPasses; ++attempt) {
        // setUpEffect appends every parameter, so the list from the previous attempt is cleared
        // first.
        report.parameters.clear();
        // The output path is claimed once; later attempts write it again.
        const bool met = run(input, subfolder, report, progress ? writtenProgress : Progress{},
                             attempt == 0 ? claim : ClaimOutput{}, fileSetup, accept, prepare);
        // A rendering that accept rejected counts as written too, since it leaves report.error
        // empty; a failure before the search loaded the input does not.
        if (loaded && report.error.empty()) {
            ++targets.writtenPasses;
            // What the effect applied, which its parameter steps may round.
            targets.ceilingDb = report.appliedCeilingDb.value_or(gains.ceilingDb);
            targets.makeUpDb = report.appliedMakeUpDb.value_or(gains.makeUpDb);
        }
        // Only a met target or a real error ends the loop early; a rejected render leaves no error
        // and is tried again with the moved aims.
        if (met || !report.error.empty()) {
            return met;
        }
    }
    // Reached only after every attempt was written and rejected; the figures are those of the last
    // one.
    char figures[160];
    std::snprintf(figures, sizeof figures, "missed the targets after %d written renders (last: %.2f LUFS, %.2f dBTP)",
                  kMaxWrittenPasses, report.after.integratedLufs, toDb(report.after.truePeak));
    report.error = figures;
    return false;
}

// Holds references to the caller's objects, so it must not outlive the run that made it; the
// fields below carry state from stage to stage.
struct FileRenderer::Job {
    Job(const std::string& inputPath, const std::string& folder, RenderReport& renderReport,
        const Progress& progressCallback, const ClaimOutput& claimCallback, const EffectSetup& setup,
        const Accept& acceptCallback, const Prepare& prepareCallback)
        : input(inputPath), subfolder(folder), report(renderReport), progress(progressCallback), claim(claimCallback),
          fileSetup(setup), accept(acceptCallback), prepare(prepareCallback) {}

    const std::string& input;
    const std::string& subfolder;
    RenderReport& report;
    const Progress& progress;
    const ClaimOutput& claim;
    const EffectSetup& fileSetup;
    const Accept& accept;
    const Prepare& prepare;

    // Answers false so that a stage can both record the message and stop the chain in one return.
    bool fail(const std::string& message) {
        report.error = message;
        return false;
    }

    AudioInput source;
    int channels = 0;
    FormatChoice format;
    bool writing = false;
    bool streaming = false;
    // Optional because an instance is made only once the input and output checks have passed; the
    // analysers below are made in stream.
    std::optional<EffectHost> effect;
    std::int64_t latency = 0;
    AudioOutput sink;
    std::optional<LoudnessAnalyser> inputAnalysis;
    std::optional<LoudnessAnalyser> outputAnalysis;
    std::optional<LimitingMeter> limiting;
    double comparisonSeconds = 0.0;
    double enqueueSeconds = 0.0;
    std::int64_t outputFrames = 0;
};

namespace {

// Appended to every damage message, so each one tells how to render the file anyway.
const char* const kDamageHint = " (--accept-damaged renders it anyway)";
constexpr double kLargestMp3Kbps = 320.0;
constexpr double kSmallestMp3Kbps = 32.0;

// Maps a tag key to its libsndfile string kind; a key not in the table is written as a comment.
int stringKind(const std::string& key) {
    static const struct {
        const char* key;
        int kind;
    } kKinds[] = {{"title", SF_STR_TITLE},   {"copyright", SF_STR_COPYRIGHT}, {"software", SF_STR_SOFTWARE},
                  {"artist", SF_STR_ARTIST}, {"comment", SF_STR_COMMENT},     {"date", SF_STR_DATE},
                  {"album", SF_STR_ALBUM},   {"license", SF_STR_LICENSE},     {"tracknumber", SF_STR_TRACKNUMBER},
                  {"genre", SF_STR_GENRE}};
    for (const auto& k : kKinds) {
        if (key == k.key) {
            return k.kind;
        }
    }
    return SF_STR_COMMENT;
}

// Creates the directories of path below root that are missing.
bool makeSubfolders(const std::string& root, const std::string& path, std::string& error) {
    // The directory part of path; for root "out" and path "out/a/b/x.wav" the loop creates "out"
    // and "out/a", then the mkdir below creates "out/a/b".
    const std::string dir = path.substr(0, path.rfind('/'));
    for (std::size_t at = root.size(); at != std::string::npos; at = dir.find('/', at + 1)) {
        const std::string partial = dir.substr(0, at);
        // A directory that already exists is not an error, so repeated or parallel renderings into
        // the same tree do not fail here.
        if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot create " + partial + ": " + std::strerror(errno);
            return false;
        }
    }
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        error = "cannot create " + dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool FileRenderer::run(const std::string& input, const std::string& subfolder, RenderReport& report,
                       const Progress& progress, const ClaimOutput& claim, const EffectSetup& fileSetup,
                       const Accept& accept, const Prepare& prepare) const {
    Job job(input, subfolder, report, progress, claim, fileSetup, accept, prepare);
    if (!openInput(job) || !placeOutput(job)) {
        return false;
    }
    // A skipped output ends the rendering successfully before any effect is set up or any file is
    // touched.
    if (report.skipped) {
        return true;
    }
    // Short-circuits: the first stage to answer false stops the rest.
    return setUpEffect(job) && openOutput(job) && stream(job) && finishAnalysis(job) && commitOutput(job);
}

bool FileRenderer::openInput(Job& job) const {
    // The input is converted to the requested rate, so every later sample rate is the processing
    // rate.
    if (!job.source.open(job.input) || !job.source.convertTo(options.rate)) {
        return job.fail(job.source.error());
    }
    job.channels = job.source.channels();
    if (job.channels > 2) {
        return job.fail("has " + std::to_string(job.channels) +
                        " channels; only mono and stereo files can be processed");
    }
    job.report.inputDamage = job.source.damage();
    // Damage known at open fails early unless accepted; damage found only while reading is checked
    // again in stream.
    if (!job.report.inputDamage.empty() && !options.acceptDamaged) {
        return job.fail(job.report.inputDamage + kDamageHint);
    }
    return true;
}

bool FileRenderer::placeOutput(Job& job) const {
    RenderReport& report = job.report;
    job.format =
        OutputFormat::choose(job.source.format(), options.formatRequest(), job.channels, job.source.sampleRate());
    if (!job.format.error.empty()) {
        return job.fail(job.format.error);
    }
    job.writing = !options.analyzeOnly;
    job.streaming = options.outputFile == "-";
    // Analysis-only runs get no output path, so the existence checks and claim below are skipped
    // for them.
    report.output =
        job.writing ? outputPathFor(job.input, job.source.format(), job.format.format, job.subfolder) : std::string();

    struct stat outputStatus {};
    // lstat does not follow links, so a symbolic link at the output path counts as not a regular
    // file and is refused below.
    if (job.writing && !job.streaming && lstat(report.output.c_str(), &outputStatus) == 0) {
        struct stat inputStatus {};
        // Compares device and inode, so the input is recognised under a different spelling of its
        // path too.
        const bool isInput = job.input != "-" && stat(job.input.c_str(), &inputStatus) == 0 &&
                             outputStatus.st_dev == inputStatus.st_dev && outputStatus.st_ino == inputStatus.st_ino;
        if (S_ISDIR(outputStatus.st_mode)) {
            return job.fail("output " + report.output + " is a directory");
        }
        if (!S_ISREG(outputStatus.st_mode)) {
            return job.fail("output " + report.output + " is not a regular file; it is never replaced");
        }
        // Skipping is checked before --force, so with both set an existing output is left alone.
        if (options.skipExisting) {
            report.skipped = true;
            return true;
        }
        if (!options.force) {
            return job.fail(isInput ? "output " + report.output + " is the input file (use --force to replace it)"
                                    : "output " + report.output + " exists (use --force to overwrite)");
        }
    }
    std::string reason;
    // A streamed output is never claimed, since standard output is no path that two files could
    // collide on.
    if (job.writing && !job.streaming && job.claim && !job.claim(report.output, reason)) {
        return job.fail(reason);
    }
    // Runs last so that a failed check or a skipped output costs no target search.
    if (job.prepare && !job.prepare(reason)) {
        return job.fail(reason);
    }
    return true;
}

bool FileRenderer::setUpEffect(Job& job) const {
    RenderReport& report = job.report;
    // A new instance for each rendering, at the processing rate, so no state from an earlier file
    // or attempt carries over.
    job.effect.emplace(job.source.sampleRate(), options.blockSize);
    EffectHost& effect = *job.effect;
    if (!effect.open(library)) {
        return job.fail("plug-in: " + effect.error());
    }
    job.fileSetup.apply(effect);
    // Read back after apply, because the effect's parameter steps may round what was asked.
    report.appliedCeilingDb = job.fileSetup.appliedCeilingDb(effect);
    report.appliedMakeUpDb = job.fileSetup.appliedMakeUpDb(effect);
    report.askedCeilingDb = options.ceilingDb;
    report.askedMakeUpDb = options.makeUpDb;
    report.sampleRate = job.source.sampleRate();
    report.inputSampleRate = job.source.fileSampleRate();
    report.channels = job.channels;
    report.compensated = options.compensate;
    report.programName = effect.programCount() > 0 ? effect.programName() : std::string();
    for (int i = 0; i < effect.parameterCount(); ++i) {
        report.parameters.push_back(
            {effect.parameterName(i), effect.parameter(i), effect.parameterDisplay(i), effect.parameterLabel(i)});
    }
    // A negative latency from the effect is treated as none.
    job.latency = std::max(effect.latencySamples(), 0);
    report.latencySamples = static_cast<int>(job.latency);
    return true;
}

bool FileRenderer::openOutput(Job& job) const {
    RenderReport& report = job.report;
    if (job.writing) {
        std::string error;
        // Directories are created only under a subfolder; a plain output directory is left as
        // given.
        if (!job.subfolder.empty() && !makeSubfolders(options.outputDir, report.output, error)) {
            return job.fail(error);
        }
        if (!job.streaming) {
            const std::vector<std::string> leftovers = TemporaryOutputFile::clearLeftovers(report.output);
            report.warnings.insert(report.warnings.end(), leftovers.begin(), leftovers.end());
        }
        // Converted, the length is only estimated: enough to choose a
        // container's large-file form, not to announce in a stream's header.
        const std::int64_t known = job.source.converting() && job.streaming ? 0 : job.source.knownFrames();
        // Without compensation the output keeps the latency as well: 48000 known frames with a
        // 64-frame latency give 48064 expected frames. Zero means unknown.
        const std::int64_t expectedFrames = known > 0 ? known + (options.compensate ? 0 : job.latency) : 0;
        if (!job.sink.create(report.output, job.format.format, job.channels, job.source.sampleRate(), expectedFrames)) {
            return job.fail(job.sink.error());
        }
        MetadataCopy::copy(job.source.handle(), job.sink.handle(), job.channels);
        const Container* container = ContainerTable::find(job.format.format & SF_FORMAT_TYPEMASK);
        for (const auto& [key, value] : options.tags) {
            // A container missing from the table, or one listing no tags, counts as keeping every
            // key.
            const bool kept = container == nullptr || container->tags.empty() ||
                              std::find(container->tags.begin(), container->tags.end(), key) != container->tags.end();
            // A tag is reported as dropped when libsndfile refuses it or the container's list
            // lacks the key.
            if (sf_set_string(job.sink.handle(), stringKind(key), value.c_str()) != 0 || !kept) {
                report.warnings.push_back("the " + ContainerTable::displayName(job.format.format & SF_FORMAT_TYPEMASK) +
                                          " output keeps no " + key + " tag");
            }
        }
        if (options.bitrateKbps) {
            if ((job.format.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG) {
                return job.fail("--bitrate sets an MP3's bit rate; this output is " +
                                ContainerTable::displayName(job.format.format & SF_FORMAT_TYPEMASK));
            }
            // libsndfile spreads the compression level over 320 down to 32 kb/s
            // and the encoder takes the standard rate at or below; half a
            // kb/s keeps a standard rate from rounding below itself. (It
            // answers false to the mode, and sets it.)
            int mode = SF_BITRATE_MODE_CONSTANT;
            // For 128 kb/s the level is (320 - 128 - 0.5) / 288 ≈ 0.665; 320 kb/s gives a negative
            // value, held at 0.
            double level =
                std::max(0.0, (kLargestMp3Kbps - *options.bitrateKbps - 0.5) / (kLargestMp3Kbps - kSmallestMp3Kbps));
            // The mode's answer is not checked (see above); only the level's answer decides
            // whether the encoder accepted the rate.
            sf_command(job.sink.handle(), SFC_SET_BITRATE_MODE, &mode, sizeof mode);
            if (sf_command(job.sink.handle(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE) {
                return job.fail(report.output + ": the MP3 encoder refused a constant bit rate");
            }
        }
        if (options.compressionLevel) {
            double level = *options.compressionLevel;
            // Containers without an encoder level (PCM) have nothing to set.
            sf_command(job.sink.handle(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        }
    }
    // When writing, the sink's own format is reported rather than the chosen one.
    report.outputFormat = job.writing ? job.sink.format() : job.format.format;
    return true;
}

bool FileRenderer::stream(Job& job) const {
    RenderReport& report = job.report;
    RenderTimings& timings = report.timings;
    AudioInput& source = job.source;
    const int channels = job.channels;
    // Fewer bits than the processing's: quantised (and dithered) here, so
    // that what is measured is what is written.
    const int reducedBits = OutputFormat::ditherBits(job.format.format);
    // Made at 16 bits when no reduction is needed so that it always exists; it is used only when
    // reducedBits is positive.
    TpdfDither quantiser(reducedBits > 0 ? reducedBits : 16, options.dither);
    report.dithered = reducedBits > 0 && options.dither;

    job.inputAnalysis.emplace(channels, source.sampleRate(), LoudnessAnalyser::clipLevelOf(source.format()));
    job.outputAnalysis.emplace(channels, source.sampleRate(), LoudnessAnalyser::clipLevelOf(job.format.format));
    // The meter compares input with output, so it needs the gain the effect applies to unlimited
    // signal and whether its input stage removes DC.
    job.limiting.emplace(channels, job.fileSetup.referenceGain(*job.effect), job.fileSetup.hasDcBlocker(*job.effect),
                         source.sampleRate());

    const std::size_t block = static_cast<std::size_t>(options.blockSize);
    // Scratch buffers for one block; left empty when nothing is quantised.
    std::vector<int> quantised(reducedBits > 0 ? block * channels : 0);
    std::vector<float> requantised(reducedBits > 0 ? block * channels : 0);
    std::int64_t inputFrames = 0;

    auto read = [&](float* interleaved, std::int64_t frames) -> std::int64_t {
        {
            CpuTimer timer(timings.decodeSeconds);
            frames = source.read(interleaved, frames);
        }
        if (frames < 0) {
            // A decoder that gives up mid-file: damage like a cut file.
            report.inputDamage = "truncated or damaged: " + source.error();
            // Accepted damage ends the stream as if the file ended there (0 frames); otherwise -1
            // makes the pass report a source failure.
            return options.acceptDamaged ? 0 : -1;
        }
        {
            CpuTimer timer(job.enqueueSeconds);
            job.inputAnalysis->add(interleaved, frames);
            job.limiting->addInput(interleaved, frames);
        }
        inputFrames += frames;
        if (job.progress && frames > 0) {
            // Reports input frames read, against the frame count the file announces.
            job.progress(inputFrames, source.knownFrames(), source.sampleRate());
        }
        return frames;
    };
    auto write = [&](const EffectPass::Block& out) {
        {
            CpuTimer timer(job.comparisonSeconds);
            // The meter always gets the latency-aligned block, whatever is written, so its
            // comparison with the input lines up.
            job.limiting->addOutput(out.aligned, out.alignedFrames);
        }
        // Uncompensated, the output keeps the latency at its start and the
        // whole tail after it.
        const float* written = options.compensate ? out.aligned : out.whole;
        const std::int64_t frames = options.compensate ? out.alignedFrames : out.wholeFrames;
        if (frames == 0) {
            return true;
        }
        // The quantised samples are turned back into floats so that the output analysis measures
        // exactly what writeInt stores.
        if (reducedBits > 0) {
            CpuTimer timer(timings.encodeSeconds);
            quantiser.apply(written, quantised.data(), requantised.data(), frames * channels);
            written = requantised.data();
        }
        {
            CpuTimer timer(job.enqueueSeconds);
            job.outputAnalysis->add(written, frames);
        }
        CpuTimer timer(timings.encodeSeconds);
        // In analysis-only runs nothing is written, but the frames are still counted and measured.
        if (job.writing &&
            !(reducedBits > 0 ? job.sink.writeInt(quantised.data(), frames) : job.sink.write(written, frames))) {
            return false;
        }
        job.outputFrames += frames;
        return true;
    };

    EffectPass pass(*job.effect, channels, &timings.processSeconds);
    // The same pre-roll goes to the pass and the meter so that both start from the DC level the
    // effect's input stage will have settled on.
    if (job.fileSetup.hasDcBlocker(*job.effect)) {
        const DcPreRoll preRoll = DcPreRoll::measure(job.input, options.rate);
        pass.setPreRoll(preRoll.levels, preRoll.frames);
        job.limiting->preRoll(preRoll.levels, preRoll.frames);
    }
    switch (pass.run(read, write)) {
    case EffectPass::Outcome::cancelled:
        return job.fail("interrupted");
    case EffectPass::Outcome::sourceFailed:
        return job.fail(report.inputDamage + kDamageHint);
    case EffectPass::Outcome::sinkFailed:
        return job.fail(job.sink.error());
    case EffectPass::Outcome::done:
        break;
    }
    report.frames = inputFrames;
    report.outputFrames = job.outputFrames;
    // Damage the decoder reported mid-read is already set; otherwise the source is asked for
    // damage found only at the end.
    if (report.inputDamage.empty()) {
        report.inputDamage = source.damage();
        if (!report.inputDamage.empty() && !options.acceptDamaged) {
            return job.fail(report.inputDamage + kDamageHint);
        }
    }
    return true;
}

bool FileRenderer::finishAnalysis(Job& job) const {
    RenderReport& report = job.report;
    RenderTimings& timings = report.timings;
    const auto waitStart = Clock::now();
    // finish waits for the analysers, which is why the wait is timed apart from their busy time.
    report.before = job.inputAnalysis->finish();
    report.after = job.outputAnalysis->finish();
    timings.analysisWaitSeconds = secondsSince(waitStart);
    timings.analysisSeconds =
        report.before.busySeconds + report.after.busySeconds + job.comparisonSeconds + job.enqueueSeconds;
    report.limiting = job.limiting->figures();
    return true;
}

bool FileRenderer::commitOutput(Job& job) const {
    RenderReport& report = job.report;
    if (!job.writing) {
        return true;
    }
    CpuTimer timer(report.timings.encodeSeconds);
    const auto commitStart = Clock::now();
    if (!job.streaming) {
        // Written into the chunk's loudness fields as the file closes.
        BextLoudness::fill(job.source.handle(), job.sink.handle(), report.after);
    }
    if (!job.sink.close()) {
        return job.fail(job.sink.error());
    }
    const bool lossy = OutputFormat::isLossy(job.format.format);
    if (!job.streaming) {
        // The header must describe what was written; a lossy file is
        // measured again as it decodes.
        WrittenFileCheck check;
        // The check compares the written header with the frames counted while writing; for a lossy
        // file it also decodes and measures it.
        if (!check.check(job.sink.writtenPath(), job.outputFrames, lossy)) {
            return job.fail(report.output + ": " + check.error());
        }
        if (lossy) {
            // Replaces the pre-encoding figures, so accept judges the targets on what a listener
            // will decode.
            report.after = check.figures();
            report.afterMeasured = "decoded output";
        }
    } else if (lossy) {
        report.afterMeasured = "before encoding";
    }
    // A file that misses a target stays out of place (it cannot be taken
    // back once streamed).
    if (job.accept && !job.streaming && !job.accept(report)) {
        return false;
    }
    // Moving into place can still fail if a file appeared at the path meanwhile; force lets it
    // replace one.
    const bool committed = job.sink.commit(options.force);
    report.timings.commitWaitSeconds = secondsSince(commitStart);
    if (!committed) {
        // Refusals about what is at the output path get the path in front of the message; other
        // failures use the sink's message as it stands.
        const bool aboutTheName = job.sink.refusal() == TemporaryOutputFile::Refusal::exists ||
                                  job.sink.refusal() == TemporaryOutputFile::Refusal::notRegularFile;
        return job.fail(aboutTheName ? "output " + report.output + " " + job.sink.error() : job.sink.error());
    }
    return true;
}
