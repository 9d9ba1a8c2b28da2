#include "BatchRunner.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

#include "FileRenderer.h"
#include "ProgressDisplay.h"
#include "RenderReport.h"

namespace {
// The shell's status for a program ended by an interrupt.
constexpr int kInterrupted = 130;
} // namespace

BatchRunner::BatchRunner(const RenderOptions& renderOptions, const PluginLibrary& pluginLibrary,
                         const EffectSetup& effectSetup)
    : options(renderOptions), library(pluginLibrary), setup(effectSetup) {}

int BatchRunner::run() {
    const std::size_t count = options.inputs.size();
    std::vector<RenderReport> reports(count);
    const bool showProgress = !options.quiet && isatty(STDERR_FILENO) != 0;
    ProgressDisplay display(showProgress, count);
    FileRenderer renderer(options, library, setup);

    std::mutex claimMutex;
    std::set<std::string> claimed;
    auto claim = [&](const std::string& path, std::string& reason) {
        std::lock_guard<std::mutex> lock(claimMutex);
        if (!claimed.insert(path).second) {
            reason = "output " + path + " is also the output of another input";
            return false;
        }
        return true;
    };

    std::atomic<std::size_t> next{0};
    auto work = [&]() {
        for (std::size_t i = next++; i < count; i = next++) {
            if (FileRenderer::cancelled.load()) {
                break;
            }
            const std::string& input = options.inputs[i];
            display.start(i, input);
            RenderReport& report = reports[i];
            renderer.render(
                input, report,
                [&display, i](std::int64_t done, std::int64_t total, int rate) {
                    display.advance(i, done, total, rate);
                },
                claim);
            display.finish(i, report.error.empty());
            if (!report.error.empty()) {
                display.print(stderr, "orvanta3-render: " + input + ": " + report.error + "\n");
            } else if (!options.json) {
                display.print(stdout, formatTextReport(report, options.timings));
            }
        }
    };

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

    if (options.json) {
        std::string json = "{\n  \"files\": [\n";
        for (std::size_t i = 0; i < count; ++i) {
            json += formatJsonReport(reports[i], options.timings, 4) + (i + 1 < count ? ",\n" : "\n");
        }
        json += "  ]\n}\n";
        display.print(stdout, json);
    }
    if (FileRenderer::cancelled.load()) {
        const auto written = std::count_if(reports.begin(), reports.end(),
                                           [](const RenderReport& r) { return !r.output.empty() && r.error.empty(); });
        display.print(stderr, "orvanta3-render: interrupted; " + std::to_string(written) + " of " +
                                  std::to_string(count) + " files written\n");
        return kInterrupted;
    }
    const bool allWritten =
        std::all_of(reports.begin(), reports.end(), [](const RenderReport& r) { return r.error.empty(); });
    return allWritten ? 0 : 1;
}
