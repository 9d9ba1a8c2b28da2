// ns per stereo frame of processReplacing for a signal limited hard all the
// time, one never limited, and silence, at blocks of 32, 256 and 4096 frames,
// with the segment path (ours) and with the per-sample loop alone (per-sample);
// and, in the same run on the same buffers, the run() of peer limiters hosted
// through lilv with about 12 dB of input gain into a -0.1 dBFS ceiling, our
// own LV2 build among them, and our CLAP build hosted in-process (ours-clap;
// "ours" is the effect as the VST 2 build runs it). A summary prints each peer's ns per frame and its
// ratio to ours. The paired cases (paired-x42-dpl/...) time ours and x42-dpl in
// turn, 32 blocks each, in one loop: on a shared machine whose speed drifts
// their ratio holds better than that of two cases run one after the other.
#include <benchmark/benchmark.h>
#include <lilv/lilv.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lv2Peer.h"
#if defined(ORVANTA_CLAP_MODULE)
#include "ClapPeer.h"
#endif
#include "TestHost.h"
#include "engine/MaximizerPlugin.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int kSignalFrames = 2 * 44100;
const char* const kSignalNames[] = {"limited", "unlimited", "silence"};
// Input peak levels; +12 dB of gain follows in every limiter.
const double kSignalLevels[] = {0.5, 0.05, 0.0};
const int kBlocks[] = {32, 256, 4096};

// A tone with noise on both channels, loud or quiet, or silence.
struct Signal {
    std::vector<float> left, right;
    explicit Signal(double level) : left(kSignalFrames), right(kSignalFrames) {
        std::uint32_t seed = 1;
        for (int n = 0; n < kSignalFrames; ++n) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
            const double tone = std::sin(2.0 * 3.141592653589793 * 110.0 * n / kRate);
            left[n] = static_cast<float>(level * (0.6 * tone + 0.4 * noise));
            right[n] = static_cast<float>(level * (0.6 * tone - 0.4 * noise));
        }
    }
};

const Signal& signal(int which) {
    static const Signal signals[] = {Signal(kSignalLevels[0]), Signal(kSignalLevels[1]), Signal(kSignalLevels[2])};
    return signals[which];
}

// Runs process(inLeft, inRight, outLeft, outRight, frames) over the signal in
// consecutive blocks, wrapping around.
template <typename Process> void timeBlocks(benchmark::State& state, int which, int block, Process process) {
    const Signal& s = signal(which);
    std::vector<float> outLeft(block), outRight(block);
    int at = 0;
    for (auto _ : state) {
        process(s.left.data() + at, s.right.data() + at, outLeft.data(), outRight.data(), block);
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::ClobberMemory();
        at += block;
        if (at + block > kSignalFrames) {
            at = 0;
        }
    }
    state.counters["frames"] = block;
}

class Plugin : public MaximizerPlugin {
  public:
    Plugin() : MaximizerPlugin(testHost) {}
};

// The plug-in with every frame through its per-sample loop (no segment path).
class PerSampleLoopOnly : public MaximizerPlugin {
  public:
    PerSampleLoopOnly() : MaximizerPlugin(testHost) { loop.setPerSampleOnly(true); }
};

// The plug-in in its true-peak mode, switched by the vendor call our renderer uses.
class TruePeakPlugin : public MaximizerPlugin {
  public:
    TruePeakPlugin() : MaximizerPlugin(testHost) {
        vendorSpecific(maximizer::kVendorMagic, maximizer::kVendorTruePeak, nullptr, 1.0f);
    }
};

template <typename Effect> void ours(benchmark::State& state, int which, int block) {
    Effect effect;
    effect.setSampleRate(static_cast<float>(kRate));
    effect.resume();
    effect.setParameter(maximizer::kMakeUp, 0.5f);                    // +12 dB
    effect.setParameter(maximizer::kCeiling, (24.0f - 0.1f) / 24.0f); // -0.1 dB
    timeBlocks(state, which, block, [&](const float* l, const float* r, float* ol, float* orr, int n) {
        float* in[2] = {const_cast<float*>(l), const_cast<float*>(r)};
        float* out[2] = {ol, orr};
        effect.processReplacing(in, out, n);
    });
}

// Ours and a peer in turn on the same blocks; counters: the ratio of their
// times (ours / peer) and each one's ns per frame (wall time, interleaved).
template <typename Effect = Plugin> void paired(benchmark::State& state, int which, int block, Lv2Peer* peer) {
    Effect effect;
    effect.setSampleRate(static_cast<float>(kRate));
    effect.resume();
    effect.setParameter(maximizer::kMakeUp, 0.5f);                    // +12 dB
    effect.setParameter(maximizer::kCeiling, (24.0f - 0.1f) / 24.0f); // -0.1 dB
    const Signal& s = signal(which);
    std::vector<float> outLeft(block), outRight(block);
    constexpr int kChunk = 32;
    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime{}, peerTime{};
    std::int64_t frames = 0;
    int at = 0;
    for (auto _ : state) {
        const int start = at;
        const auto t0 = Clock::now();
        for (int i = 0; i < kChunk; ++i) {
            float* in[2] = {const_cast<float*>(s.left.data() + at), const_cast<float*>(s.right.data() + at)};
            float* out[2] = {outLeft.data(), outRight.data()};
            effect.processReplacing(in, out, block);
            at = at + 2 * block > kSignalFrames ? 0 : at + block;
        }
        const auto t1 = Clock::now();
        at = start;
        for (int i = 0; i < kChunk; ++i) {
            peer->run(s.left.data() + at, s.right.data() + at, outLeft.data(), outRight.data(),
                      static_cast<std::uint32_t>(block));
            at = at + 2 * block > kSignalFrames ? 0 : at + block;
        }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(outLeft.data());
        oursTime += t1 - t0;
        peerTime += t2 - t1;
        frames += static_cast<std::int64_t>(kChunk) * block;
    }
    const double oursNs = std::chrono::duration<double, std::nano>(oursTime).count();
    const double peerNs = std::chrono::duration<double, std::nano>(peerTime).count();
    state.counters["ratio"] = peerNs > 0.0 ? oursNs / peerNs : 0.0;
    state.counters["ours_ns"] = frames > 0 ? oursNs / static_cast<double>(frames) : 0.0;
    state.counters["peer_ns"] = frames > 0 ? peerNs / static_cast<double>(frames) : 0.0;
}

struct PeerSetup {
    const char* name;
    const char* uri;
    Lv2Peer::Settings settings;
};

const double kGain = std::pow(10.0, 12.0 / 20.0);    // +12 dB, linear
const double kCeiling = std::pow(10.0, -0.1 / 20.0); // -0.1 dBFS, linear

std::vector<PeerSetup> peerSetups() {
    return {
        // Our own LV2 build, through the same lilv path as the peers.
        {"ours-lv2", ORVANTA_LV2_URI, {{"makeup", 12.0f}, {"ceiling", -0.1f}}},
        {"x42-dpl", "http://gareus.org/oss/lv2/dpl#stereo", {{"gain", 12.0f}, {"threshold", -0.1f}, {"enable", 1.0f}}},
        // Its true-peak switch on: paired with ours in the true-peak mode.
        {"x42-dpl-tp",
         "http://gareus.org/oss/lv2/dpl#stereo",
         {{"gain", 12.0f}, {"threshold", -0.1f}, {"enable", 1.0f}, {"truepeak", 1.0f}}},
        {"lsp",
         "http://lsp-plug.in/plugins/lv2/limiter_stereo",
         {{"g_in", static_cast<float>(kGain)}, {"th", static_cast<float>(kCeiling)}, {"boost", 0.0f}}},
        {"calf",
         "http://calf.sourceforge.net/plugins/Limiter",
         {{"level_in", static_cast<float>(kGain)}, {"limit", static_cast<float>(kCeiling)}}},
        {"zamaximx2", "urn:zamaudio:ZaMaximX2", {{"thresh", -12.0f}, {"ceil", -0.1f}}},
    };
}

// Keeps per-run ns/frame for the summary while printing the usual table.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) {
                continue;
            }
            const auto ratio = run.counters.find("ratio");
            if (ratio != run.counters.end()) {
                pairedRatio[run.benchmark_name()] = ratio->second.value;
                continue;
            }
            const auto frames = run.counters.find("frames");
            if (frames == run.counters.end()) {
                continue;
            }
            // CPU time: on a shared machine the wall clock also counts other work.
            const double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            nsPerFrame[run.benchmark_name()] = seconds * 1e9 / frames->second.value;
        }
    }
    std::map<std::string, double> nsPerFrame;
    std::map<std::string, double> pairedRatio;
};

} // namespace

int main(int argc, char** argv) {
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* ownBundle = lilv_new_file_uri(world, nullptr, ORVANTA_LV2_BUNDLE "/");
    lilv_world_load_bundle(world, ownBundle);
    lilv_node_free(ownBundle);

    std::vector<std::string> peerNames;
    std::vector<std::unique_ptr<Lv2Peer>> peers; // kept alive until the end
#if defined(ORVANTA_CLAP_MODULE)
    std::vector<std::unique_ptr<ClapPeer>> clapPeers;
    peerNames.push_back("ours-clap");
#endif
    for (int which = 0; which < 3; ++which) {
        for (int block : kBlocks) {
            const std::string suffix = std::string("/") + kSignalNames[which] + "/" + std::to_string(block);
            benchmark::RegisterBenchmark(("ours" + suffix).c_str(), ours<Plugin>, which, block);
            benchmark::RegisterBenchmark(("per-sample" + suffix).c_str(), ours<PerSampleLoopOnly>, which, block);
            benchmark::RegisterBenchmark(("ours-tp" + suffix).c_str(), ours<TruePeakPlugin>, which, block);
#if defined(ORVANTA_CLAP_MODULE)
            {
                // The same settings in the CLAP parameters' units: make-up and ceiling in dB.
                std::string error;
                std::unique_ptr<ClapPeer> clap = ClapPeer::load(
                    ORVANTA_CLAP_MODULE, kRate, 4096, {{maximizer::kMakeUp, 12.0}, {maximizer::kCeiling, -0.1}}, error);
                if (!clap) {
                    std::fprintf(stderr, "ours-clap: %s\n", error.c_str());
                    return 1;
                }
                ClapPeer* raw = clap.get();
                clapPeers.push_back(std::move(clap));
                benchmark::RegisterBenchmark(
                    ("ours-clap" + suffix).c_str(), [raw, which, block](benchmark::State& state) {
                        timeBlocks(state, which, block,
                                   [raw](const float* l, const float* r, float* ol, float* orr, int n) {
                                       raw->run(l, r, ol, orr, static_cast<std::uint32_t>(n));
                                   });
                    });
            }
#endif
            for (const PeerSetup& setup : peerSetups()) {
                std::string error;
                std::unique_ptr<Lv2Peer> peer = Lv2Peer::load(world, setup.uri, kRate, 4096, setup.settings, error);
                if (!peer) {
                    if (which == 0 && block == kBlocks[0]) {
                        std::fprintf(stderr, "peer %s skipped: %s\n", setup.name, error.c_str());
                    }
                    continue;
                }
                if (which == 0 && block == kBlocks[0]) {
                    peerNames.push_back(setup.name);
                }
                Lv2Peer* raw = peer.get();
                peers.push_back(std::move(peer));
                const std::string name = setup.name;
                if (name == "x42-dpl" || name == "x42-dpl-tp") {
                    std::unique_ptr<Lv2Peer> twin = Lv2Peer::load(world, setup.uri, kRate, 4096, setup.settings, error);
                    if (twin) {
                        Lv2Peer* rawTwin = twin.get();
                        peers.push_back(std::move(twin));
                        const bool truePeak = name == "x42-dpl-tp";
                        benchmark::RegisterBenchmark(("paired-" + name + suffix).c_str(),
                                                     [rawTwin, which, block, truePeak](benchmark::State& state) {
                                                         if (truePeak) {
                                                             paired<TruePeakPlugin>(state, which, block, rawTwin);
                                                         } else {
                                                             paired(state, which, block, rawTwin);
                                                         }
                                                     });
                    }
                }
                benchmark::RegisterBenchmark(
                    (std::string(setup.name) + suffix).c_str(), [raw, which, block](benchmark::State& state) {
                        timeBlocks(state, which, block,
                                   [raw](const float* l, const float* r, float* ol, float* orr, int n) {
                                       raw->run(l, r, ol, orr, static_cast<std::uint32_t>(n));
                                   });
                    });
            }
        }
    }

    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    peerNames.insert(peerNames.begin(), {"per-sample", "ours-tp"});
    std::printf("\nns (CPU time) per stereo frame (ratio peer / ours)\n%-22s %10s", "case", "ours");
    for (const std::string& name : peerNames) {
        std::printf(" %20s", name.c_str());
    }
    std::printf("\n");
    for (int which = 0; which < 3; ++which) {
        for (int block : kBlocks) {
            const std::string suffix = std::string("/") + kSignalNames[which] + "/" + std::to_string(block);
            const auto oursRun = reporter.nsPerFrame.find("ours" + suffix);
            if (oursRun == reporter.nsPerFrame.end()) {
                continue;
            }
            std::printf("%-22s %10.3f", suffix.c_str() + 1, oursRun->second);
            for (const std::string& name : peerNames) {
                const auto peerRun = reporter.nsPerFrame.find(name + suffix);
                if (peerRun == reporter.nsPerFrame.end()) {
                    std::printf(" %20s", "-");
                } else {
                    std::printf(" %10.3f (%6.1fx)", peerRun->second, peerRun->second / oursRun->second);
                }
            }
            std::printf("\n");
        }
    }
    if (!reporter.pairedRatio.empty()) {
        std::printf("\nours / x42-dpl, timed in turn (paired-x42-dpl; paired-x42-dpl-tp: both in true-peak mode)\n");
        for (const auto& [name, ratio] : reporter.pairedRatio) {
            std::printf("%-36s %6.3f\n", name.c_str(), ratio);
        }
    }
    peers.clear();
#if defined(ORVANTA_CLAP_MODULE)
    clapPeers.clear();
#endif
    lilv_world_free(world);
    benchmark::Shutdown();
    return 0;
}
