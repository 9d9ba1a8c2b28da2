// Integrated loudness (EBU R128 / BS.1770, through libebur128), true peak
// (TruePeakMeter) and sample peak of one stream of interleaved blocks. The analysis runs on a
// thread of its own, so that the analyses of a file's input and output run
// beside each other and beside decoding, processing and encoding.
#pragma once

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct LoudnessFigures {
    double samplePeak = 0.0;           // linear, largest absolute sample
    double truePeak = 0.0;             // linear, 4x oversampled
    double integratedLufs = -HUGE_VAL; // -inf for silence or shorter than one block
    double busySeconds = 0.0;          // CPU time of the analysis thread
};

class LoudnessAnalyser {
  public:
    LoudnessAnalyser(int channels, int sampleRate);
    ~LoudnessAnalyser();
    LoudnessAnalyser(const LoudnessAnalyser&) = delete;
    LoudnessAnalyser& operator=(const LoudnessAnalyser&) = delete;

    // Producer thread: queues a copy of frames interleaved frames. Waits only
    // when the analysis falls far behind.
    void add(const float* interleaved, std::int64_t frames);
    // Producer thread: waits for the queued blocks and answers the figures.
    LoudnessFigures finish();

  private:
    void run();

    const int channels;
    const int sampleRate;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<float>> queue;  // blocks waiting for analysis
    std::vector<std::vector<float>> spare; // analysed blocks, for reuse
    bool ending = false;
    LoudnessFigures figures;
    std::thread worker;
};
