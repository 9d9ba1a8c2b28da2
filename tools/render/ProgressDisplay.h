// Progress of the files being rendered, drawn on a terminal: one line per
// file with its percentage and speed as a multiple of real time. Finished
// files keep their last line; running ones are redrawn in place ten times a
// second. Silent when not enabled (stderr not a terminal, or --quiet).
// Reports printed through print() do not tear the display.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ProgressDisplay {
  public:
    ProgressDisplay(bool enabled, std::size_t fileCount);
    ~ProgressDisplay(); // draws the last state and stops

    // Worker threads: a file starts, advances (frames read of total, at a
    // sample rate) and ends.
    void start(std::size_t file, const std::string& name);
    void advance(std::size_t file, std::int64_t done, std::int64_t total, int sampleRate);
    void finish(std::size_t file, bool ok);

    // Any thread: writes text to stream without mixing it into the display.
    void print(std::FILE* stream, const std::string& text);

  private:
    struct FileState {
        std::string name;
        std::atomic<int> sampleRate{0};
        std::atomic<std::int64_t> done{0};
        std::atomic<std::int64_t> total{0};
        std::chrono::steady_clock::time_point started;
        std::chrono::steady_clock::time_point ended; // when finished or failed
        enum class Phase { waiting, running, finished, failed } phase = Phase::waiting;
        bool finalLineDrawn = false;
    };

    void run();
    void redraw(); // with mutex held
    void clearLive();
    void drawFinished();
    std::string line(const FileState& state) const;

    const bool enabled;
    std::vector<std::unique_ptr<FileState>> files;
    std::vector<std::size_t> order; // files in the order they started
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    int liveLines = 0;
    std::thread worker;
};
