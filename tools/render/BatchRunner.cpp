/*
 * Runs a whole render batch in stages. Inputs are collected and checked for clashing outputs
 * before anything is written, and an album run first searches gains over all inputs together.
 * Worker threads then take input indices from a shared counter and render each into its own report
 * slot, claiming output paths through a mutex-guarded set. After the threads join, album figures
 * are finished from the written files, the JSON, --report and --csv outputs are written, and the
 * exit status is chosen from failures, unwritable reports or a stopping signal.
 */
#include "BatchRunner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

#include "AudioInput.h"
#include "BatchSummary.h"
#include "EffectSetup.h"
#include "FileRenderer.h"
#include "InputCollector.h"
#include "LoudnessAnalyser.h"
#include "OutputFormat.h"
#include "ProgressDisplay.h"
#include "RenderReport.h"
#include "TargetSearch.h"

namespace {

constexpr int kUsage = 2;
// A shell reports a program ended by signal n with status 128 + n.
constexpr int kSignalStatusBase = 128;

// Every output of the run, found before anything is written: two inputs
// that would write one file are a command-line error. Inputs that cannot
// be read are left for their own turn, which reports them.
bool checkDestinations(const std::vector<InputFile>& files, const RenderOptions& options, const FileRenderer& renderer,
                       std::string& error) {
    // Nothing is written with --analyze, and output on standard output is a single destination, so
    // no two inputs can clash.
    if (options.analyzeOnly || options.outputFile == "-") {
        return true;
    }
    std::map<std::string, std::string> owners;
    for (const InputFile& file : files) {
        if (file.path == "-") {
            continue;
        }
        // Each input is opened and converted to the requested rate only to learn its format,
        // channels and rate, which decide its output's format and path.
        AudioInput probe;
        if (!probe.open(file.path) || !probe.convertTo(options.rate)) {
            continue;
        }
        const FormatChoice format =
            OutputFormat::choose(probe.format(), options.formatRequest(), probe.channels(), probe.sampleRate());
        if (!format.error.empty()) {
            continue;
        }
        const std::string output = renderer.outputPathFor(file.path, probe.format(), format.format, file.subfolder);
        // emplace leaves an existing entry alone, so a second input with the same output finds the
        // first input's path in at->second, and the error names both.
        const auto [at, inserted] = owners.emplace(output, file.path);
        if (!inserted) {
            error = at->second + " and " + file.path + " would both write " + output;
            return false;
        }
    }
    return true;
}

} // namespace

BatchRunner::BatchRunner(const RenderOptions& renderOptions, const PluginLibrary& pluginLibrary,
                         const EffectSetup& effectSetup)
    : options(renderOptions), library(pluginLibrary), setup(effectSetup) {}

int BatchRunner::run() {
    InputCollector collector;
    FileRenderer renderer(options, library, setup);
    std::string problem;
    // The checks run in order and stop at the first problem: collection, then -o with several
    // inputs, then clashing outputs, which fills problem itself.
    if (!collector.collect(options.inputs, options.outputDir)) {
        problem = collector.error();
    } else if (!options.outputFile.empty() && collector.files().size() > 1) {
        problem = "-o takes a single input; a directory holds several, use --output-dir";
    } else if (!checkDestinations(collector.files(), options, renderer, problem)) {
        // problem says which inputs clash
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "orvanta3-render: %s\n", problem.c_str());
        return kUsage;
    }
    const std::vector<InputFile>& inputs = collector.files();
    const std::size_t count = inputs.size();
    // An album: one search over every input, then each written with its gains.
    std::optional<EffectSetup> albumSetup;
    AlbumReport album;
    if (options.album) {
        TargetSearch search(options, library, setup);
        std::vector<std::string> paths;
        for (const InputFile& file : inputs) {
            paths.push_back(file.path);
        }
        TargetGains gains;
        std::string error;
        // Failing to load the inputs or to find gains ends the run with status 1 before any file
        // is rendered.
        if (!search.load(paths, error) || !search.find(options.targetLufs, options.truePeakDbtp, gains, error)) {
            std::fprintf(stderr, "orvanta3-render: album: %s\n", error.c_str());
            return 1;
        }
        // The album setup carries the shared ceiling and make-up gains and is passed to every
        // file's render in place of the plain setup.
        albumSetup = setup.withGains(gains.ceilingDb, gains.makeUpDb);
        album.songs = static_cast<int>(count);
        album.searchPasses = search.passes();
        album.before = search.measureInputs();
        album.after.integratedLufs = gains.expectedLufs;
        // The expected true peak is turned from dBTP into a linear level: -1 dBTP gives
        // 10^(-1/20), about 0.891. These figures stand unless finishAlbum can measure the written
        // files.
        album.after.truePeak = std::pow(10.0, gains.expectedTruePeakDbtp / 20.0);
    }
    // There is one report per input, indexed like inputs, so each worker writes only its own slot.
    // Slots of inputs that were never started stay default.
    std::vector<RenderReport> reports(count);
    const bool showProgress = !options.quiet && isatty(STDERR_FILENO) != 0;
    ProgressDisplay display(showProgress, count);
    // Audio on standard output leaves it to the audio; reports go to stderr.
    std::FILE* reportStream = options.outputFile == "-" ? stderr : stdout;
    // The text report goes to the terminal unless asked not to, or unless
    // the JSON document takes standard output.
    const bool jsonOnStdout = options.json && options.jsonFile.empty();
    const bool textOnTerminal = !options.quiet && !jsonOnStdout;

    std::mutex claimMutex;
    std::set<std::string> claimed;
    // Every worker shares this set under claimMutex. The first caller for a path wins, and each
    // later caller gets false with a reason naming the clash.
    auto claim = [&](const std::string& path, std::string& reason) {
        std::lock_guard<std::mutex> lock(claimMutex);
        if (!claimed.insert(path).second) {
            reason = "output " + path + " is also the output of another input";
            return false;
        }
        return true;
    };

    // Each worker takes the next index with an atomic increment, so every input is rendered by
    // exactly one thread.
    std::atomic<std::size_t> next{0};
    auto work = [&]() {
        for (std::size_t i = next++; i < count; i = next++) {
            // Once cancelled is set, no new file is started.
            if (FileRenderer::cancelled.load()) {
                break;
            }
            const std::string& input = inputs[i].path;
            display.start(i, input);
            RenderReport& report = reports[i];
            // The progress callback captures i by value so that each file advances its own display
            // entry. The album setup is passed as a pointer that is null outside album runs.
            renderer.render(
                input, report,
                [&display, i](std::int64_t done, std::int64_t total, int rate) {
                    display.advance(i, done, total, rate);
                },
                claim, inputs[i].subfolder, albumSetup ? &*albumSetup : nullptr);
            display.finish(i, report.error.empty());
            for (const std::string& warning : report.warnings) {
                display.print(stderr, "orvanta3-render: " + input + ": warning: " + warning + "\n");
            }
            // A failed file prints only its error, not its damage warning or its report.
            if (!report.error.empty()) {
                display.print(stderr, "orvanta3-render: " + input + ": " + report.error + "\n");
                continue;
            }
            if (!report.inputDamage.empty()) {
                display.print(stderr, "orvanta3-render: " + input + ": warning: " + report.inputDamage + "\n");
            }
            if (report.skipped) {
                display.print(stderr, "orvanta3-render: " + input + ": skipped, " + report.output + " exists\n");
            } else if (textOnTerminal) {
                display.print(reportStream, formatTextReport(report, options.timings));
            }
        }
    };

    // hardware_concurrency may answer 0, so the clamp keeps at least one job and no more jobs than
    // inputs. For example, --jobs 8 with 3 inputs gives 3 jobs: two workers plus the calling
    // thread.
    unsigned jobs = options.jobs > 0 ? static_cast<unsigned>(options.jobs) : std::thread::hardware_concurrency();
    jobs = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(count)));
    std::vector<std::thread> workers;
    for (unsigned j = 1; j < jobs; ++j) {
        workers.emplace_back(work);
    }
    work();
    for (std::thread& worker : workers) {
        worker.join();
    }

    // Album figures are finished only after every thread has joined, because they read every
    // report and the written files.
    if (albumSetup) {
        finishAlbum(reports, album);
        if (textOnTerminal) {
            display.print(reportStream, formatAlbumText(album));
        }
    }
    const BatchSummary summary(reports, options.analyzeOnly);
    const bool reportsKept = writeReports(reports, summary, albumSetup ? &album : nullptr, display);
    const bool failed = summary.failed() > 0 || !reportsKept;
    if (FileRenderer::cancelled.load()) {
        const auto written = std::count_if(reports.begin(), reports.end(), [](const RenderReport& r) {
            return !r.output.empty() && r.error.empty() && !r.skipped;
        });
        const int signalNumber = FileRenderer::stopSignal.load();
        // A signal number of 0 is treated as SIGINT, giving status 130, while SIGTERM (15) gives
        // 143.
        const std::string cause = signalNumber == 0 || signalNumber == SIGINT
                                      ? std::string("interrupted")
                                      : std::string("stopped by SIG") + sigabbrev_np(signalNumber);
        display.print(stderr, "orvanta3-render: " + cause + "; " + std::to_string(written) + " of " +
                                  std::to_string(count) + " files written\n");
        return kSignalStatusBase + (signalNumber != 0 ? signalNumber : SIGINT);
    }
    // The summary line is printed only for batches of more than one file, and under --quiet only
    // when something failed.
    if (count > 1 && (!options.quiet || failed)) {
        display.print(stderr, "orvanta3-render: " + summary.line() + "\n");
    }
    return failed ? 1 : 0;
}

void BatchRunner::finishAlbum(const std::vector<RenderReport>& reports, AlbumReport& album) const {
    for (const RenderReport& report : reports) {
        if (!report.error.empty() || report.skipped) {
            continue;
        }
        // Each usable report overrides the one before it, so the last file's applied gains are
        // kept. A report without an applied value leaves the current one unchanged.
        album.makeUpDb = report.appliedMakeUpDb.value_or(album.makeUpDb);
        album.ceilingDb = report.appliedCeilingDb.value_or(album.ceilingDb);
    }
    // The written files read back as one stream; without files (--analyze,
    // a stream) the search's own figures stand.
    std::optional<LoudnessAnalyser> analysis;
    // Any report without a file on disk (no output, standard output, or an error) abandons the
    // measurement, leaving the search's figures in album.after.
    for (const RenderReport& report : reports) {
        if (report.output.empty() || report.output == "-" || !report.error.empty()) {
            return;
        }
        AudioInput written;
        if (!written.open(report.output)) {
            return;
        }
        if (!analysis) {
            // The analyser takes the first file's channels, rate and clip level, and every file is
            // then fed into it as one continuous stream.
            analysis.emplace(written.channels(), written.sampleRate(), LoudnessAnalyser::clipLevelOf(written.format()));
        }
        std::vector<float> block(65536 * static_cast<std::size_t>(written.channels()));
        for (std::int64_t got = 0; (got = written.read(block.data(), 65536)) > 0;) {
            analysis->add(block.data(), got);
        }
    }
    if (analysis) {
        album.after = analysis->finish();
    }
}

bool BatchRunner::writeReports(const std::vector<RenderReport>& reports, const BatchSummary& summary,
                               const AlbumReport* album, ProgressDisplay& display) const {
    bool kept = true;
    // An empty path is skipped. A failure is printed and clears kept, but the remaining reports
    // are still attempted.
    auto keep = [&](const std::string& path, const std::string& text) {
        if (path.empty()) {
            return;
        }
        std::FILE* file = std::fopen(path.c_str(), "w");
        const bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // errno is saved before fclose can change it. The message uses the saved value when
        // opening or writing failed, and fclose's own errno otherwise.
        const int cause = errno;
        if (file == nullptr || std::fclose(file) != 0 || !written) {
            display.print(stderr, "orvanta3-render: " + path + ": " +
                                      std::strerror(file == nullptr || !written ? cause : errno) + "\n");
            kept = false;
        }
    };
    if (options.json) {
        std::string json = "{\n  \"files\": [\n";
        for (std::size_t i = 0; i < reports.size(); ++i) {
            // Entries are separated by commas, with none after the last.
            json += formatJsonReport(reports[i], options.timings, 4) + (i + 1 < reports.size() ? ",\n" : "\n");
        }
        json += "  ],\n";
        if (album != nullptr) {
            json += "  \"album\": " + formatAlbumJson(*album, 2) + ",\n";
        }
        json += "  \"summary\": " + summary.json() + "\n}\n";
        // Without a JSON file the document takes standard output, which is why run() keeps the
        // text report off the terminal in that case.
        if (options.jsonFile.empty()) {
            display.print(stdout, json);
        } else {
            keep(options.jsonFile, json);
        }
    }
    if (!options.reportFile.empty()) {
        std::string text;
        for (const RenderReport& report : reports) {
            if (!report.error.empty()) {
                text += report.input + ": failed: " + report.error + "\n";
            } else if (report.skipped) {
                text += report.input + ": skipped, " + report.output + " exists\n";
            } else {
                text += formatTextReport(report, options.timings);
            }
        }
        if (album != nullptr) {
            text += formatAlbumText(*album);
        }
        keep(options.reportFile, text + summary.line() + "\n");
    }
    if (!options.csvFile.empty()) {
        std::string csv = csvHeader();
        for (const RenderReport& report : reports) {
            csv += formatCsvRow(report);
        }
        // The summary row is formatted as a failed report whose error is the summary line, and its
        // ",failed," field (8 characters) is then renamed ",summary,".
        RenderReport total;
        total.input = "summary";
        total.error = summary.line();
        std::string last = formatCsvRow(total);
        last.replace(last.find(",failed,"), 8, ",summary,");
        keep(options.csvFile, csv + last);
    }
    return kept;
}
