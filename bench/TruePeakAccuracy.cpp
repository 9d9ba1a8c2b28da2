// The output's true peak, by the tests' reference meter, of our true-peak
// mode and of x42 dpl with its "True Peak" switch on, over the table of hard
// signals of the true-peak test (tests/engine/HardSignals.h): the same
// inputs, make-up and ceiling (-1 dB), at 44.1, 48 and 96 kHz; ours in both
// smoother modes (x42 dpl has one). Prints one row per signal, in dBTP.
#include <lilv/lilv.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HardSignals.h"
#include "Lv2Peer.h"
#include "ReferencePeakMeter.h"
#include "TestHost.h"
#include "engine/MaximizerPlugin.h"

namespace {

using namespace hard_signals;

// Turns on the true-peak mode through vendorSpecific in the constructor, before ours() sets the
// rate or any parameter, so every instance built here is measured in that mode.
class TruePeakPlugin : public MaximizerPlugin {
  public:
    TruePeakPlugin() : MaximizerPlugin(testHost) {
        vendorSpecific(maximizer::kVendorMagic, maximizer::kVendorTruePeak, nullptr, 1.0f);
    }
};

// Block size for both plug-ins; when a padded signal's length is not a multiple of it, the last
// block is shorter.
constexpr int kBlock = 256;
constexpr int kTail = 8192; // zeros after the signal: more than either latency

// Interleaves the channels as L, R, L, R because the reference meter takes one interleaved buffer
// and a channel count; the linear true peak is turned into dB, so silent output gives minus
// infinity.
double peakDb(const std::vector<float>& left, const std::vector<float>& right) {
    std::vector<float> both(2 * left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        both[2 * i] = left[i];
        both[2 * i + 1] = right[i];
    }
    return 20.0 * std::log10(ReferencePeakMeter::truePeak(both, 2));
}

// Parameters are normalised to 0..1: make-up is its dB over 24 (6 dB gives 0.25) and the ceiling
// is (dB + 24) / 24, so -1 dB gives 23/24, about 0.958; main passes mode 0 and then 1 for its two
// columns.
double ours(const Stereo& in, double rate, float mode, double makeUpDb) {
    TruePeakPlugin effect;
    effect.setSampleRate(static_cast<float>(rate));
    effect.setParameter(maximizer::kMode, mode);
    effect.setParameter(maximizer::kMakeUp, static_cast<float>(makeUpDb / 24.0));
    effect.setParameter(maximizer::kCeiling, static_cast<float>((kCeilingDb + 24.0) / 24.0));
    effect.resume();
    // The copies are padded with kTail zeros so that output delayed by the latency is still
    // measured, and they are processed in place (io is both input and output), leaving only output
    // in them to meter.
    std::vector<float> left = in.first, right = in.second;
    left.resize(left.size() + kTail, 0.0f);
    right.resize(right.size() + kTail, 0.0f);
    for (std::size_t at = 0; at < left.size(); at += kBlock) {
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(kBlock, left.size() - at));
        float* io[2] = {left.data() + at, right.data() + at};
        effect.processReplacing(io, io, n);
    }
    return peakDb(left, right);
}

// The peer takes make-up and threshold in dB directly, not normalised; if it fails to load, the
// error goes to stderr and NaN is returned.
double x42(LilvWorld* world, const Stereo& in, double rate, double makeUpDb) {
    std::string error;
    const Lv2Peer::Settings settings = {{"gain", static_cast<float>(makeUpDb)},
                                        {"threshold", static_cast<float>(kCeilingDb)},
                                        {"enable", 1.0f},
                                        {"truepeak", 1.0f}};
    std::unique_ptr<Lv2Peer> peer =
        Lv2Peer::load(world, "http://gareus.org/oss/lv2/dpl#stereo", rate, kBlock, settings, error);
    if (!peer) {
        std::fprintf(stderr, "x42 dpl: %s\n", error.c_str());
        return NAN;
    }
    std::vector<float> left = in.first, right = in.second;
    left.resize(left.size() + kTail, 0.0f);
    right.resize(right.size() + kTail, 0.0f);
    // Unlike ours(), the peer writes into separate output buffers, so only these are metered.
    std::vector<float> outLeft(left.size()), outRight(left.size());
    for (std::size_t at = 0; at < left.size(); at += kBlock) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kBlock, left.size() - at));
        peer->run(left.data() + at, right.data() + at, outLeft.data() + at, outRight.data() + at, n);
    }
    return peakDb(outLeft, outRight);
}

} // namespace

int main() {
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    std::printf("output true peak, dBTP, ceiling %.1f dB: ours aggressive / ours smooth / x42 dpl true peak\n",
                kCeilingDb);
    std::printf("%-18s %-26s %-26s %-26s\n", "signal", "44.1 kHz", "48 kHz", "96 kHz");
    double worstOurs = -100.0, worstPeer = -100.0;
    for (const Case& c : cases()) {
        std::printf("%-18s", c.name);
        for (double rate : {44100.0, 48000.0, 96000.0}) {
            const Stereo in = faded(c.make(rate, static_cast<std::size_t>(rate * kSeconds)));
            const double a = ours(in, rate, 0.0f, c.makeUpDb);
            const double s = ours(in, rate, 1.0f, c.makeUpDb);
            const double p = x42(world, in, rate, c.makeUpDb);
            worstOurs = std::max({worstOurs, a, s});
            // std::max(worstPeer, NaN) keeps worstPeer, because the comparison with NaN is false,
            // so a peer that failed to load never becomes the worst value.
            worstPeer = std::max(worstPeer, p);
            std::printf(" %+7.2f %+7.2f %+7.2f   ", a, s, p);
        }
        std::printf("\n");
    }
    std::printf("worst: ours %+.2f dBTP, x42 dpl %+.2f dBTP\n", worstOurs, worstPeer);
    lilv_world_free(world);
    return 0;
}
