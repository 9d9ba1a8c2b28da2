// Loudness of one stream of interleaved blocks as EBU R128 / BS.1770 and
// EBU Tech 3341/3342 define it, through libebur128: integrated loudness,
// loudness range, and the largest momentary (400 ms) and short-term (3 s)
// loudness, taken every 100 ms from libebur128's 100 ms window energies; and
// its true peak, sample peaks and clipped samples (TruePeakMeter). The
// analysis runs on a thread of its own, so that the analyses of a file's
// input and output run beside each other and beside decoding, processing and
// encoding.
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
    // Added fields; the ones above keep their meaning.
    double channelSamplePeak[2] = {0.0, 0.0}; // linear, per channel (the second 0 for mono)
    std::int64_t clippedSamples = 0;          // samples at or beyond the format's full scale
    double loudnessRangeLu = 0.0;             // 0 when too short to tell
    double maxMomentaryLufs = -HUGE_VAL;      // windows before the first full one count their silence
    double maxShortTermLufs = -HUGE_VAL;
};

class LoudnessAnalyser {
  public:
    // clipLevel: the linear level of the stream's full scale (see clipLevelOf).
    LoudnessAnalyser(int channels, int sampleRate, float clipLevel = 1.0f);
    ~LoudnessAnalyser();
    LoudnessAnalyser(const LoudnessAnalyser&) = delete;
    LoudnessAnalyser& operator=(const LoudnessAnalyser&) = delete;

    // Producer thread: queues a copy of frames interleaved frames. Waits only
    // when the analysis falls far behind.
    void add(const float* interleaved, std::int64_t frames);
    // Producer thread: waits for the queued blocks and answers the figures.
    LoudnessFigures finish();

    // The largest magnitude a libsndfile format holds, as libsndfile reads it
    // into floats: 32767/32768 for 16-bit samples, 1 for floating point.
    static float clipLevelOf(int format);

  private:
    void run();

    const int channels;
    const int sampleRate;
    const float clipLevel;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<float>> queue;  // blocks waiting for analysis
    std::vector<std::vector<float>> spare; // analysed blocks, for reuse
    bool ending = false;
    LoudnessFigures figures;
    std::thread worker;
};
