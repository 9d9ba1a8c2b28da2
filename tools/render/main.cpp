// orvanta3-render: runs the Orvanta3 maximizer, or another VST 2 effect, over
// audio files without a DAW. Exit status: 0 when every output was written, 1
// when a file or the plug-in failed, 2 for a command-line error, 128 plus the
// signal's number when a terminating signal stopped it (130 for an interrupt).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BatchRunner.h"
#include "EffectHost.h"
#include "EffectSetup.h"
#include "FileRenderer.h"
#include "RenderOptions.h"
#include "TemporaryFileRegistry.h"
#include "loader/PluginLibrary.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr double kProbeSampleRate = 44100.0;

// The Orvanta3 module: built beside this executable, installed under the
// same prefix (bin and lib/vst), or installed for the user (~/.vst).
std::string defaultPluginPath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "orvanta3.so";
    }
    std::string exe(path, static_cast<std::size_t>(length));
    const std::string dir = exe.substr(0, exe.rfind('/') + 1);
    std::vector<std::string> candidates = {dir + "orvanta3.so", dir + "../lib/vst/orvanta3.so"};
    if (const char* home = std::getenv("HOME")) {
        candidates.push_back(std::string(home) + "/.vst/orvanta3.so");
    }
    for (const std::string& candidate : candidates) {
        if (access(candidate.c_str(), R_OK) == 0) {
            return candidate;
        }
    }
    return candidates.front();
}

// Creates dir and its missing parents.
bool makeDirectories(const std::string& dir, std::string& error) {
    std::string partial;
    std::size_t position = 0;
    while (position != std::string::npos) {
        position = dir.find('/', position + 1);
        partial = dir.substr(0, position);
        if (partial.empty() || mkdir(partial.c_str(), 0777) == 0 || errno == EEXIST) {
            continue;
        }
        error = std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (stat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        error = "not a directory";
        return false;
    }
    return true;
}

// Signals that end a program by default, apart from those of faults: each
// stops the run at the next block, and its files are removed.
const int kTerminatingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                   SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

extern "C" void onTerminatingSignal(int signalNumber) {
    if (!FileRenderer::cancelled.exchange(true)) {
        FileRenderer::stopSignal.store(signalNumber);
        return;
    }
    // A closed pipe is reported again at every write; that is no request to hurry.
    if (signalNumber == SIGPIPE) {
        return;
    }
    // A second signal ends the program at once, without its files.
    TemporaryFileRegistry::removeAllNow();
    _exit(128 + signalNumber);
}

void handleTerminatingSignals() {
    struct sigaction action {};
    action.sa_handler = onTerminatingSignal;
    sigemptyset(&action.sa_mask);
    // Installed even where the parent ignored them (a shell's background
    // job ignores SIGINT): the files of a stopped run must go either way.
    // The exception is a hang-up ignored on purpose, as nohup does: the run
    // then outlives its terminal.
    for (int signalNumber : kTerminatingSignals) {
        struct sigaction previous {};
        if (signalNumber == SIGHUP && sigaction(SIGHUP, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signalNumber, &action, nullptr);
    }
}

} // namespace

int main(int argc, char** argv) {
    RenderOptionsParser parser;
    const auto options = parser.parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "orvanta3-render: %s\n", parser.error().c_str());
        return kUsage;
    }
    if (options->showHelp) {
        std::fputs(RenderOptionsParser::usage().c_str(), stdout);
        return 0;
    }
    if (options->showVersion) {
        std::puts("orvanta3-render 1.1.0");
        return 0;
    }

    handleTerminatingSignals();
    RenderOptions settings = *options;
    if (settings.pluginPath.empty()) {
        settings.pluginPath = defaultPluginPath();
    }
    PluginLibrary library;
    if (!library.load(settings.pluginPath)) {
        std::fprintf(stderr, "orvanta3-render: plug-in %s: %s\n", settings.pluginPath.c_str(), library.error().c_str());
        return kFailed;
    }
    EffectSetup setup;
    {
        // One instance checks what the options ask of the effect before any
        // file is touched.
        EffectHost probe(kProbeSampleRate, settings.blockSize);
        if (!probe.open(library)) {
            std::fprintf(stderr, "orvanta3-render: plug-in %s: %s\n", settings.pluginPath.c_str(),
                         probe.error().c_str());
            return kFailed;
        }
        std::string error;
        if (!setup.resolve(settings, probe, error)) {
            std::fprintf(stderr, "orvanta3-render: %s\n", error.c_str());
            return kUsage;
        }
    }
    if (!settings.outputDir.empty()) {
        std::string error;
        if (!makeDirectories(settings.outputDir, error)) {
            std::fprintf(stderr, "orvanta3-render: output directory %s: %s\n", settings.outputDir.c_str(),
                         error.c_str());
            return kFailed;
        }
    }

    return BatchRunner(settings, library, setup).run();
}
