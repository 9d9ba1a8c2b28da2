// Proves the LV2 build as an LV2 host sees it: lilv loads the bundle, its
// ports, ranges, scale points, latency port and presets are those of the
// VST 2 build; a lilv-hosted run computes the same samples as the VST 2
// module for the same parameter values changed between the same blocks (in
// place or not, any block length); the latency and meter output ports follow
// the effect, also with the outputs on the inputs or crossed over and huge
// samples in the input; the output never exceeds the ceiling port, also
// where the effect's parameter rounds to 0 dB; non-finite and out-of-range
// control values are handled as the VST 2 build handles them; run()
// allocates nothing, whatever changes.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/TruePeakDetector.h"
#include "loader/PluginLibrary.h"
#include "lv2/Lv2Ports.h"

// Allocations of the whole process while `counting` is set: the plug-in's
// calls of malloc resolve to this definition (glibc's own entry points do
// the work). Not under a sanitiser, whose runtime owns malloc.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define ORVANTA_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define ORVANTA_SANITIZED 1
#endif

namespace {
thread_local bool counting = false;
thread_local int allocations = 0;
} // namespace

#if !defined(ORVANTA_SANITIZED)
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);
extern "C" void* malloc(std::size_t size) {
    allocations += counting ? 1 : 0;
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    allocations += counting ? 1 : 0;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, std::size_t size) {
    allocations += counting ? 1 : 0;
    return __libc_realloc(block, size);
}
#endif

namespace {

VstIntPtr VSTCALLBACK host(AEffect*, std::int32_t opcode, std::int32_t, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct World {
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    World() {
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, ORVANTA_LV2_BUNDLE "/");
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world, ORVANTA_LV2_URI);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
    }
    ~World() { lilv_world_free(world); }
    LilvNode* uri(const char* text) { return lilv_new_uri(world, text); }
};

World& world() {
    static World instance;
    return instance;
}

// A stereo signal that limits hard at +12 dB: tone plus noise, with a quiet
// stretch and a stretch of silence (the effect's silent path).
std::vector<float> testSignal(int frames, int channel) {
    std::vector<float> out(static_cast<std::size_t>(frames));
    std::uint32_t seed = 7u + std::uint32_t(channel);
    for (int n = 0; n < frames; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(seed >> 8) / 8388608.0 - 1.0;
        const double tone = std::sin(0.031 * n + channel);
        const double level = n < frames / 2 ? 0.6 : (n < frames * 3 / 4 ? 0.02 : 0.0);
        out[std::size_t(n)] = float(level * (0.7 * tone + 0.3 * noise));
    }
    return out;
}

// Loud noise with huge samples in it: each sends the effect's segments back
// to its per-sample loop after they have written outputs.
std::vector<float> hugeSamples(int frames, int channel) {
    std::vector<float> out(static_cast<std::size_t>(frames));
    std::uint32_t seed = 1;
    for (int n = 0; n < frames; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const double left = double(seed >> 8) / 8388608.0 - 1.0;
        seed = seed * 1664525u + 1013904223u;
        const double right = double(seed >> 8) / 8388608.0 - 1.0;
        out[std::size_t(n)] = channel == 0 ? float(0.99997 * left) : float(0.594 * right);
    }
    const std::pair<int, float> huge[] = {{3889, 8.06e18f}, {6000, -3.0e38f}, {9100, 1.0e20f}};
    for (const auto& [at, value] : huge) {
        if (at < frames && (at % 2) == channel) {
            out[std::size_t(at)] = value;
        }
    }
    return out;
}
using SignalSource = std::vector<float> (*)(int frames, int channel);

// Where the host puts the outputs: own buffers, on the inputs, or each on the
// other channel's input.
enum class Layout { separate, inPlace, crossed };

// One block: its length and the port values (in port order from ceiling to
// mode) that hold from its start.
struct Block {
    std::uint32_t frames;
    float ports[lv2port::parameterCount];
};

struct Output {
    std::vector<float> left, right;
};

constexpr float kTruePeakLatency = float(maximizer::kLatencySamples + TruePeakDetector::kExtraLatency);

// With truePeak, the port "true_peak" is on from the first block; the
// reduction port's value after each block goes to reductions.
Output runLv2(const std::vector<Block>& blocks, double rate, Layout layout, std::vector<float>* meters = nullptr,
              SignalSource source = testSignal, bool truePeak = false, std::vector<float>* reductions = nullptr) {
    World& w = world();
    LilvInstance* instance = lilv_plugin_instantiate(w.plugin, rate, nullptr);
    EXPECT_NE(instance, nullptr);
    Output out;
    if (instance == nullptr) {
        return out;
    }
    float controls[lv2port::count] = {};
    for (std::uint32_t p = lv2port::ceilingDb; p < lv2port::count; ++p) {
        lilv_instance_connect_port(instance, p, &controls[p]);
    }
    controls[lv2port::truePeak] = truePeak ? 1.0f : 0.0f;
    lilv_instance_activate(instance);
    int total = 0;
    for (const Block& b : blocks) {
        total += int(b.frames);
    }
    const std::vector<float> inLeft = source(total, 0), inRight = source(total, 1);
    out.left.resize(std::size_t(total));
    out.right.resize(std::size_t(total));
    int at = 0;
    for (const Block& b : blocks) {
        for (int i = 0; i < lv2port::parameterCount; ++i) {
            controls[lv2port::firstParameterPort + std::uint32_t(i)] = b.ports[i];
        }
        float* ol = out.left.data() + at;
        float* orr = out.right.data() + at;
        if (layout == Layout::separate) {
            lilv_instance_connect_port(instance, lv2port::inLeft, const_cast<float*>(inLeft.data() + at));
            lilv_instance_connect_port(instance, lv2port::inRight, const_cast<float*>(inRight.data() + at));
        } else {
            // The outputs hold the inputs they are connected to.
            const bool crossed = layout == Layout::crossed;
            std::memcpy(ol, (crossed ? inRight : inLeft).data() + at, b.frames * sizeof(float));
            std::memcpy(orr, (crossed ? inLeft : inRight).data() + at, b.frames * sizeof(float));
            lilv_instance_connect_port(instance, lv2port::inLeft, crossed ? orr : ol);
            lilv_instance_connect_port(instance, lv2port::inRight, crossed ? ol : orr);
        }
        lilv_instance_connect_port(instance, lv2port::outLeft, ol);
        lilv_instance_connect_port(instance, lv2port::outRight, orr);
        allocations = 0;
        counting = true;
        lilv_instance_run(instance, b.frames);
        counting = false;
        EXPECT_EQ(allocations, 0) << "run() allocated";
        EXPECT_EQ(controls[lv2port::latency], truePeak ? kTruePeakLatency : 39.0f);
        if (reductions != nullptr) {
            reductions->push_back(controls[lv2port::reduction]);
        }
        if (meters != nullptr) {
            meters->push_back(controls[lv2port::meterLeft]);
            meters->push_back(controls[lv2port::meterRight]);
        }
        at += int(b.frames);
    }
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    return out;
}

// The same blocks through the VST 2 module, as a VST 2 host drives it: the
// parameters that changed are set before the block; with truePeak, the
// renderer's vendor call switches the true-peak mode on first.
Output runVst(const std::vector<Block>& blocks, float rate, SignalSource source = testSignal, bool truePeak = false) {
    static PluginLibrary library;
    if (!library.loaded()) {
        EXPECT_TRUE(library.load(ORVANTA_MODULE)) << library.error();
    }
    AEffect* effect = library.instantiate(host);
    Output out;
    EXPECT_NE(effect, nullptr);
    if (effect == nullptr) {
        return out;
    }
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, rate);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    if (truePeak) {
        EXPECT_EQ(effect->dispatcher(effect, effVendorSpecific, maximizer::kVendorMagic, maximizer::kVendorTruePeak,
                                     nullptr, 1.0f),
                  VstIntPtr(kTruePeakLatency));
        EXPECT_EQ(effect->initialDelay, std::int32_t(kTruePeakLatency));
    }
    int total = 0;
    for (const Block& b : blocks) {
        total += int(b.frames);
    }
    const std::vector<float> inLeft = source(total, 0), inRight = source(total, 1);
    out.left.resize(std::size_t(total));
    out.right.resize(std::size_t(total));
    float last[lv2port::parameterCount];
    std::fill(std::begin(last), std::end(last), std::numeric_limits<float>::quiet_NaN());
    int at = 0;
    for (const Block& b : blocks) {
        for (int i = 0; i < lv2port::parameterCount; ++i) {
            if (b.ports[i] != last[i]) {
                last[i] = b.ports[i];
                effect->setParameter(effect, i, lv2port::effectValue(i, b.ports[i]));
            }
        }
        float* in[2] = {const_cast<float*>(inLeft.data() + at), const_cast<float*>(inRight.data() + at)};
        float* o[2] = {out.left.data() + at, out.right.data() + at};
        effect->processReplacing(effect, in, o, std::int32_t(b.frames));
        at += int(b.frames);
    }
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return out;
}

void expectSameSamples(const Output& lv2, const Output& vst) {
    ASSERT_EQ(lv2.left.size(), vst.left.size());
    int differing = 0;
    for (std::size_t n = 0; n < lv2.left.size(); ++n) {
        if (std::memcmp(&lv2.left[n], &vst.left[n], sizeof(float)) != 0 ||
            std::memcmp(&lv2.right[n], &vst.right[n], sizeof(float)) != 0) {
            if (++differing <= 5) {
                ADD_FAILURE() << "frame " << n << ": LV2 " << lv2.left[n] << " " << lv2.right[n] << ", VST 2 "
                              << vst.left[n] << " " << vst.right[n];
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(Lv2Plugin, BundleShowsTheParametersAsTheVst2BuildDoes) {
    World& w = world();
    ASSERT_NE(w.plugin, nullptr) << "bundle " ORVANTA_LV2_BUNDLE " does not describe " ORVANTA_LV2_URI;
    LilvNode* name = lilv_plugin_get_name(w.plugin);
    EXPECT_STREQ(lilv_node_as_string(name), "Orvanta3");
    lilv_node_free(name);
    ASSERT_EQ(lilv_plugin_get_num_ports(w.plugin), std::uint32_t(lv2port::count));
    LilvNodes* required = lilv_plugin_get_required_features(w.plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    LilvNode* hardRt = w.uri(LV2_CORE__hardRTCapable);
    EXPECT_TRUE(lilv_plugin_has_feature(w.plugin, hardRt));
    lilv_node_free(hardRt);
    EXPECT_TRUE(lilv_plugin_has_latency(w.plugin));
    EXPECT_EQ(lilv_plugin_get_latency_port_index(w.plugin), std::uint32_t(lv2port::latency));

    struct Expected {
        const char* symbol;
        const char* name;
        float minimum, maximum, fallback;
    };
    const Expected expected[lv2port::count] = {
        {"in_l", "In Left", NAN, NAN, NAN},
        {"in_r", "In Right", NAN, NAN, NAN},
        {"out_l", "Out Left", NAN, NAN, NAN},
        {"out_r", "Out Right", NAN, NAN, NAN},
        {"ceiling", "Out Ceiling", -24.0f, 0.0f, 0.0f},
        {"makeup", "Make Up", 0.0f, 24.0f, 0.0f},
        {"spectrum", "Spectrum", 0.0f, 1.0f, 1.0f},
        {"meters", "Meters", 0.0f, 1.0f, 1.0f},
        {"mode", "Mode", 0.0f, 1.0f, 0.0f},
        {"latency", "Latency", 0.0f, kTruePeakLatency, 39.0f},
        {"meter_l", "Output Level Left", 0.0f, 1.0f, 0.0f},
        {"meter_r", "Output Level Right", 0.0f, 1.0f, 0.0f},
        {"true_peak", "True peak", 0.0f, 1.0f, 0.0f},
        {"reduction", "Gain Reduction", 0.0f, lv2port::reductionCeilingDb, 0.0f},
    };
    std::vector<float> minimum(lv2port::count), maximum(lv2port::count), fallback(lv2port::count);
    lilv_plugin_get_port_ranges_float(w.plugin, minimum.data(), maximum.data(), fallback.data());
    for (std::uint32_t p = 0; p < lv2port::count; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(w.plugin, p);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(w.plugin, port)), expected[p].symbol);
        LilvNode* portName = lilv_port_get_name(w.plugin, port);
        EXPECT_STREQ(lilv_node_as_string(portName), expected[p].name);
        lilv_node_free(portName);
        if (!std::isnan(expected[p].minimum)) {
            EXPECT_EQ(minimum[p], expected[p].minimum) << expected[p].symbol;
            EXPECT_EQ(maximum[p], expected[p].maximum) << expected[p].symbol;
            EXPECT_EQ(fallback[p], expected[p].fallback) << expected[p].symbol;
        }
    }
    const auto property = [&](std::uint32_t p, const char* uri) {
        LilvNode* node = w.uri(uri);
        const bool has = lilv_port_has_property(w.plugin, lilv_plugin_get_port_by_index(w.plugin, p), node);
        lilv_node_free(node);
        return has;
    };
    EXPECT_TRUE(property(lv2port::spectrumOn, LV2_CORE__toggled));
    EXPECT_TRUE(property(lv2port::metersOn, LV2_CORE__toggled));
    EXPECT_TRUE(property(lv2port::mode, LV2_CORE__enumeration));
    EXPECT_TRUE(property(lv2port::latency, LV2_CORE__reportsLatency));
    EXPECT_TRUE(property(lv2port::truePeak, LV2_CORE__toggled));

    std::map<float, std::string> points;
    LilvScalePoints* scale =
        lilv_port_get_scale_points(w.plugin, lilv_plugin_get_port_by_index(w.plugin, lv2port::mode));
    LILV_FOREACH(scale_points, i, scale) {
        const LilvScalePoint* point = lilv_scale_points_get(scale, i);
        points[lilv_node_as_float(lilv_scale_point_get_value(point))] =
            lilv_node_as_string(lilv_scale_point_get_label(point));
    }
    lilv_scale_points_free(scale);
    EXPECT_EQ(points, (std::map<float, std::string>{{0.0f, "aggressive"}, {1.0f, "smooth"}}));
}

// The factory programs as presets: their names and the mode each selects.
TEST(Lv2Plugin, PresetsAreTheTwoFactoryPrograms) {
    World& w = world();
    ASSERT_NE(w.plugin, nullptr);
    LilvNode* presetClass = w.uri(LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related(w.plugin, presetClass);
    lilv_node_free(presetClass);
    static std::vector<std::string> uris;
    LV2_URID_Map map{nullptr, [](LV2_URID_Map_Handle, const char* uri) -> LV2_URID {
                         for (std::size_t i = 0; i < uris.size(); ++i) {
                             if (uris[i] == uri) {
                                 return LV2_URID(i + 1);
                             }
                         }
                         uris.emplace_back(uri);
                         return LV2_URID(uris.size());
                     }};
    std::map<std::string, std::map<std::string, float>> found;
    LILV_FOREACH(nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        lilv_world_load_resource(w.world, preset);
        LilvState* state = lilv_state_new_from_world(w.world, &map, preset);
        ASSERT_NE(state, nullptr);
        std::map<std::string, float> values;
        lilv_state_restore(
            state, nullptr,
            [](const char* symbol, void* data, const void* value, std::uint32_t size, std::uint32_t) {
                if (size == sizeof(float)) {
                    (*static_cast<std::map<std::string, float>*>(data))[symbol] = *static_cast<const float*>(value);
                }
            },
            &values, 0, nullptr);
        found[lilv_state_get_label(state)] = values;
        lilv_state_free(state);
    }
    lilv_nodes_free(presets);
    const std::map<std::string, float> aggressive{
        {"ceiling", 0.0f}, {"makeup", 0.0f}, {"spectrum", 1.0f}, {"meters", 1.0f}, {"mode", 0.0f}};
    std::map<std::string, float> smooth = aggressive;
    smooth["mode"] = 1.0f;
    EXPECT_EQ(found, (std::map<std::string, std::map<std::string, float>>{{"Aggressive set", aggressive},
                                                                          {"Smooth set", smooth}}));
}

struct Scenario {
    const char* name;
    double rate;
    Layout layout;
    std::vector<Block> blocks;
    SignalSource source = testSignal;
};

class Lv2SameSamples : public ::testing::TestWithParam<Scenario> {};

TEST_P(Lv2SameSamples, AsTheVst2Module) {
    ASSERT_NE(world().plugin, nullptr);
    const Scenario& s = GetParam();
    expectSameSamples(runLv2(s.blocks, s.rate, s.layout, nullptr, s.source), runVst(s.blocks, float(s.rate), s.source));
}

// Port values: ceiling dB, make-up dB, spectrum, meters, mode.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, Lv2SameSamples,
    ::testing::Values(
        Scenario{"Defaults", 44100.0, Layout::separate, {{4096, {0, 0, 1, 1, 0}}, {4096, {0, 0, 1, 1, 0}}}},
        Scenario{"HardLimitingSmooth",
                 48000.0,
                 Layout::separate,
                 {{3000, {-0.3f, 12, 1, 1, 1}}, {5000, {-0.3f, 12, 1, 1, 1}}}},
        Scenario{"ChangesBetweenBlocks",
                 44100.0,
                 Layout::separate,
                 {{256, {0, 0, 1, 1, 0}},
                  {1000, {-3, 9, 1, 1, 0}},
                  {17, {-3, 9, 0, 1, 1}},
                  {2048, {-12.5f, 24, 0, 0, 1}},
                  {1, {-24, 6, 1, 0, 0}},
                  {4700, {-0.05f, 0.07f, 1, 1, 0}}}},
        Scenario{
            "InPlaceOddBlocks",
            96000.0,
            Layout::inPlace,
            {{1, {-1, 18, 1, 1, 0}}, {333, {-1, 18, 1, 1, 0}}, {4097, {-6, 18, 1, 1, 1}}, {999, {-6, 3, 1, 1, 1}}}},
        // Beyond the declared ranges, as a careless host sends them: the ends are taken.
        Scenario{
            "OutOfRange", 44100.0, Layout::separate, {{2000, {-40, 30, 2, -1, 5}}, {2000, {3, -2, 0.4f, 0.6f, 0.5f}}}},
        // Huge samples, with the outputs on the inputs or crossed over.
        Scenario{"HugeSamplesInPlace",
                 44100.0,
                 Layout::inPlace,
                 {{3850, {0, 0, 1, 1, 0}}, {512, {0, 0, 1, 1, 0}}, {700, {0, 0, 1, 1, 0}}, {6000, {0, 0, 1, 1, 0}}},
                 hugeSamples},
        Scenario{"HugeSamplesCrossed",
                 44100.0,
                 Layout::crossed,
                 {{3850, {0, 0, 1, 1, 0}}, {512, {0, 0, 1, 1, 0}}, {700, {0, 0, 1, 1, 0}}, {6000, {0, 0, 1, 1, 0}}},
                 hugeSamples}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// NaN on a port leaves the parameter where it was (the VST 2 build ignores it too).
TEST(Lv2Plugin, NonFiniteControlValueKeepsTheParameter) {
    ASSERT_NE(world().plugin, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Block> withNan = {{2000, {-6, 12, 1, 1, 0}}, {2000, {nan, nan, 1, 1, nan}}};
    const std::vector<Block> without = {{2000, {-6, 12, 1, 1, 0}}, {2000, {-6, 12, 1, 1, 0}}};
    expectSameSamples(runLv2(withNan, 44100.0, Layout::separate), runLv2(without, 44100.0, Layout::separate));
}

// The ceiling port is in dB, and the output never exceeds it, also inside
// the zone that the effect's own parameter applies as 0 dB (-0.1 to 0 dB):
// there the nearest ceiling the effect can give at or below is -0.1 dB.
TEST(Lv2Plugin, TheOutputNeverExceedsTheCeilingPortAcrossTheUnityZone) {
    ASSERT_NE(world().plugin, nullptr);
    for (float ceilingDb : {-0.2f, -0.15f, -0.1001f, -0.1f, -0.09999f, -0.07f, -0.05f, -0.01f, -1e-6f, 0.0f}) {
        // +12 dB of make-up into the ceiling: the loud half limits hard.
        const std::vector<Block> blocks(16, Block{512, {ceilingDb, 12, 1, 1, 0}});
        const Output out = runLv2(blocks, 44100.0, Layout::separate);
        float peak = 0.0f;
        for (std::size_t n = 0; n < out.left.size(); ++n) {
            peak = std::max({peak, std::fabs(out.left[n]), std::fabs(out.right[n])});
        }
        const double asked = std::pow(10.0, double(ceilingDb) / 20.0);
        EXPECT_LE(double(peak), asked) << ceilingDb << " dB";
        // And no quieter than the next ceiling the effect can give below.
        const double below = std::pow(10.0, std::min(double(ceilingDb), -maximizer::kUnityZoneDb) / 20.0);
        EXPECT_GE(double(peak), below * 0.99) << ceilingDb << " dB";
    }
}

// The meter ports carry the effect's meter reports: peaks of the output in
// 4096-sample periods, never above the ceiling.
TEST(Lv2Plugin, MeterPortsFollowTheOutput) {
    ASSERT_NE(world().plugin, nullptr);
    std::vector<Block> blocks(24, Block{512, {-6, 12, 1, 1, 0}});
    std::vector<float> meters;
    runLv2(blocks, 44100.0, Layout::separate, &meters);
    const float ceiling = std::pow(10.0f, -6.0f / 20.0f);
    EXPECT_EQ(meters[0], 0.0f); // no report before the first 4096 samples
    EXPECT_GT(meters[2 * 9], 0.5f * ceiling);
    EXPECT_GT(meters[2 * 9 + 1], 0.5f * ceiling);
    for (float m : meters) {
        EXPECT_LE(m, ceiling * 1.0001f);
    }
}

// The true-peak port gives the samples of the VST 2 module switched by the
// renderer's vendor call, its latency on the latency port; the reduction port
// shows the block's deepest reduction in both modes, 0 while nothing is limited.
TEST(Lv2Plugin, TruePeakPortAndReductionPort) {
    ASSERT_NE(world().plugin, nullptr);
    const std::vector<Block> blocks = {
        {3000, {-0.3f, 12, 1, 1, 1}}, {1000, {-0.3f, 0, 1, 1, 1}}, {5000, {-1, 18, 1, 1, 0}}};
    for (bool truePeak : {false, true}) {
        std::vector<float> reductions;
        const Output lv2 = runLv2(blocks, 48000.0, Layout::separate, nullptr, testSignal, truePeak, &reductions);
        expectSameSamples(lv2, runVst(blocks, 48000.0f, testSignal, truePeak));
        ASSERT_EQ(reductions.size(), 3u);
        EXPECT_GT(reductions[0], 1.0f) << truePeak;
        EXPECT_GT(reductions[2], reductions[0]) << truePeak;
        for (float r : reductions) {
            EXPECT_LE(r, lv2port::reductionCeilingDb);
            EXPECT_GE(r, 0.0f);
        }
    }
    const std::vector<Block> quiet = {{2000, {0, 0, 1, 1, 0}}};
    std::vector<float> reductions;
    runLv2(quiet, 44100.0, Layout::separate, nullptr, testSignal, true, &reductions);
    EXPECT_EQ(reductions, std::vector<float>{0.0f});
}

} // namespace
