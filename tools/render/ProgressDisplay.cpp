/*
 * Draws per-file progress on stderr from a worker thread that wakes every 100 ms, or when
 * stopping. The worker threads that render files call start, advance and finish. start and finish
 * change a file's phase under the mutex, while advance only stores atomics, so processing never
 * waits on drawing. Each redraw moves the cursor back over the lines it wrote last time, prints
 * once the last line of each file that has ended, then rewrites the running ones. print clears and
 * redraws around its text in the same way. The destructor sets stopping, wakes the worker and
 * joins it after its final redraw.
 */
#include "ProgressDisplay.h"

#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
constexpr int kBarWidth = 24;
constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);

// Columns of the terminal on stderr, read at each redraw so that a resized
// window is followed; 80 when it cannot be told.
std::size_t terminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// A line that wraps cannot be redrawn in place; a name is shortened from the
// front (its end tells files apart) so that the line fits in columns - 1.
std::string fitted(const std::string& before, const std::string& name, const std::string& after) {
    const std::size_t columns = terminalColumns();
    // room is what is left for the name after the fixed parts and one spare column, or 0 when they
    // fill the line alone. Example: 80 columns and 50 fixed characters give room 29, so a
    // 40-character name keeps its last 26 characters behind "...".
    const std::size_t room =
        columns > before.size() + after.size() + 1 ? columns - 1 - before.size() - after.size() : 0;
    if (name.size() <= room) {
        return before + name + after;
    }
    const std::string line = before + (room > 3 ? "..." + name.substr(name.size() - (room - 3)) : "") + after;
    // When room is 3 or less the name is dropped, and the fixed parts alone may still be too long,
    // so the whole line is cut to columns - 1.
    return line.substr(0, columns > 1 ? columns - 1 : 1);
}

} // namespace

// Every state is made up front, so threads index files by number and the vector never grows while
// the drawer reads it; the states sit behind unique_ptr because a struct holding atomics cannot be
// moved.
ProgressDisplay::ProgressDisplay(bool isEnabled, std::size_t fileCount) : enabled(isEnabled) {
    files.reserve(fileCount);
    for (std::size_t i = 0; i < fileCount; ++i) {
        files.push_back(std::make_unique<FileState>());
    }
    if (enabled) {
        // The worker starts only after files is filled, because run reads it.
        worker = std::thread(&ProgressDisplay::run, this);
    }
}

ProgressDisplay::~ProgressDisplay() {
    if (!enabled) {
        return;
    }
    {
        // stopping is set under the mutex, and the worker checks it with the lock held, so the
        // worker cannot miss it between its check and its wait.
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        wake.notify_all();
    }
    worker.join();
}

void ProgressDisplay::start(std::size_t file, const std::string& name) {
    if (!enabled) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    FileState& state = *files[file];
    state.name = name;
    state.started = std::chrono::steady_clock::now();
    state.phase = FileState::Phase::running;
    order.push_back(file);
}

void ProgressDisplay::advance(std::size_t file, std::int64_t done, std::int64_t total, int sampleRate) {
    if (!enabled) {
        return;
    }
    // No lock is taken. The three counters are separate relaxed atomics, so a redraw may see them
    // from different calls.
    files[file]->sampleRate.store(sampleRate, std::memory_order_relaxed);
    files[file]->done.store(done, std::memory_order_relaxed);
    files[file]->total.store(total, std::memory_order_relaxed);
}

void ProgressDisplay::finish(std::size_t file, bool ok) {
    if (!enabled) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    files[file]->phase = ok ? FileState::Phase::finished : FileState::Phase::failed;
    files[file]->ended = std::chrono::steady_clock::now();
}

void ProgressDisplay::print(std::FILE* stream, const std::string& text) {
    // The mutex is taken even when the display is off, so texts printed by several threads never
    // interleave.
    std::lock_guard<std::mutex> lock(mutex);
    if (enabled) {
        // Live lines are erased and newly ended files get their last line before the text, so the
        // report lands below them and above the redrawn running lines.
        clearLive();
        drawFinished();
    }
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
    if (enabled) {
        redraw();
    }
}

std::string ProgressDisplay::line(const FileState& state) const {
    const std::int64_t done = state.done.load(std::memory_order_relaxed);
    const std::int64_t total = state.total.load(std::memory_order_relaxed);
    // A total of 0 or less shows 0%, and done past total is capped at 100%.
    double fraction = total > 0 ? std::min(1.0, static_cast<double>(done) / total) : 0.0;
    // A finished file shows a full bar even when its last advance fell short of total.
    if (state.phase == FileState::Phase::finished) {
        fraction = 1.0;
    }
    // Rounded to the nearest cell: 50% of 24 fills 12 cells, while 2% (0.48) fills none.
    const int filled = static_cast<int>(fraction * kBarWidth + 0.5);
    // An ended file measures up to its end time, so its speed stays fixed once drawn.
    const auto now = state.phase == FileState::Phase::running ? std::chrono::steady_clock::now() : state.ended;
    const double elapsed = std::chrono::duration<double>(now - state.started).count();
    const int rate = state.sampleRate.load(std::memory_order_relaxed);
    // Speed is seconds of audio per second of wall time: 441000 frames at 44100 Hz after 2 s gives
    // 5x.
    const double speed = elapsed > 0.0 && rate > 0 ? (static_cast<double>(done) / rate) / elapsed : 0.0;
    char before[128];
    char after[64] = "";
    if (state.phase == FileState::Phase::failed) {
        std::snprintf(before, sizeof before, "failed [%-*s] ", kBarWidth, "");
    } else {
        std::snprintf(before, sizeof before, "%3.0f%% [%s%s] ", fraction * 100.0,
                      std::string(static_cast<std::size_t>(filled), '#').c_str(),
                      std::string(static_cast<std::size_t>(kBarWidth - filled), ' ').c_str());
        std::snprintf(after, sizeof after, "  %.0fx real time", speed);
    }
    return fitted(before, state.name, after);
}

void ProgressDisplay::clearLive() {
    if (liveLines > 0) {
        // The ANSI sequence ESC[nA moves the cursor up over the running lines written last time.
        std::fprintf(stderr, "\x1b[%dA", liveLines);
    }
    // Carriage return and ESC[J erase from the start of that line to the end of the screen.
    std::fputs("\r\x1b[J", stderr);
    liveLines = 0;
}

void ProgressDisplay::drawFinished() {
    std::string text;
    for (std::size_t file : order) {
        FileState& state = *files[file];
        // finalLineDrawn lets each ended file's last line be written once; after that it is never
        // erased and scrolls up with the terminal.
        if (state.phase != FileState::Phase::running && !state.finalLineDrawn) {
            text += line(state) + "\n";
            state.finalLineDrawn = true;
        }
    }
    std::fputs(text.c_str(), stderr);
}

void ProgressDisplay::redraw() {
    // Finished files once, above the running ones, which are redrawn.
    clearLive();
    drawFinished();
    std::string text;
    for (std::size_t file : order) {
        const FileState& state = *files[file];
        if (state.phase == FileState::Phase::running) {
            text += line(state) + "\n";
            // liveLines counts the lines just written, so the next clearLive knows how far up to
            // move.
            ++liveLines;
        }
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void ProgressDisplay::run() {
    // The lock is held at all times except while waiting, so redraw always runs with the mutex
    // held, as it requires.
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        wake.wait_for(lock, kRedrawPeriod);
        redraw();
    }
    // One last pass after stopping writes the final lines of files that ended since the previous
    // redraw.
    redraw();
}
