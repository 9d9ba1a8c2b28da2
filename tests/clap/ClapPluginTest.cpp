// Proves the CLAP build as a CLAP host sees it, natively and under wine:
// the module's entry and its one descriptor, the stereo ports, the five
// parameters with the VST 2 build's texts and the true-peak switch, the
// latency (39 samples, 94 once the switch is applied at activation), a saved
// state whose bytes are the same from every build and that loads back, and
// processing that computes the same samples as the VST 2 module for the same
// values, whether they arrive between blocks or as events inside one, and in
// the true-peak mode as the VST 2 module's vendor call switches it; the
// audio thread's calls allocate nothing (natively, where allocations are seen).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ClapTestHost.h"
#include "engine/MaximizerContract.h"
#include "engine/TruePeakDetector.h"
#include "loader/PluginLibrary.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define ORVANTA_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define ORVANTA_SANITIZED 1
#endif
#if defined(__GLIBC__) && !defined(ORVANTA_SANITIZED)
#define ORVANTA_COUNT_ALLOCATIONS 1
#endif

namespace {
thread_local bool counting = false;
thread_local int allocations = 0;
} // namespace

#if defined(ORVANTA_COUNT_ALLOCATIONS)
// The plug-in's calls of malloc resolve to these; glibc's entry points do the work.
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

constexpr std::uint32_t kTruePeakLatency = maximizer::kLatencySamples + TruePeakDetector::kExtraLatency;

ClapModule& module() {
    static ClapModule instance(ORVANTA_CLAP_MODULE);
    return instance;
}

VstIntPtr VSTCALLBACK vstHost(AEffect*, std::int32_t opcode, std::int32_t, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

AEffect* vstInstance() {
    static PluginLibrary library;
    if (!library.loaded()) {
        EXPECT_TRUE(library.load(ORVANTA_MODULE)) << library.error();
    }
    return library.instantiate(vstHost);
}

TEST(ClapPlugin, EntryAndDescriptor) {
    ClapModule& m = module();
    ASSERT_NE(m.entry, nullptr) << "no clap_entry in " ORVANTA_CLAP_MODULE;
    // The entry as a host reads it: the version, then three functions.
    const auto* bytes = reinterpret_cast<const unsigned char*>(m.entry);
    std::uint32_t major;
    std::memcpy(&major, bytes, 4);
    EXPECT_EQ(major, 1u);
    for (std::size_t offset : {16, 24, 32}) {
        void* function;
        std::memcpy(&function, bytes + offset, sizeof function);
        EXPECT_NE(function, nullptr) << "entry offset " << offset;
    }
    ASSERT_NE(m.factory, nullptr);
    EXPECT_EQ(m.entry->get_factory("clap.no-such-factory"), nullptr);
    ASSERT_EQ(m.factory->get_plugin_count(m.factory), 1u);
    EXPECT_EQ(m.factory->get_plugin_descriptor(m.factory, 1), nullptr);
    const clap_plugin_descriptor* d = m.factory->get_plugin_descriptor(m.factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_STREQ(d->id, "com.tessfold.orvanta3");
    EXPECT_STREQ(d->name, "Orvanta3");
    EXPECT_STREQ(d->vendor, "tessfold");
    EXPECT_STREQ(d->version, ORVANTA_VERSION);
    std::vector<std::string> features;
    for (const char* const* f = d->features; *f != nullptr; ++f) {
        features.emplace_back(*f);
    }
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "stereo", "limiter", "mastering"}));

    TestHost host;
    EXPECT_EQ(m.factory->create_plugin(m.factory, host.get(), "com.tessfold.other"), nullptr);
    EXPECT_EQ(m.factory->create_plugin(m.factory, nullptr, d->id), nullptr);
    ClapInstance instance(m, host);
    ASSERT_NE(instance.plugin, nullptr);
    EXPECT_EQ(instance.plugin->desc, d);
    EXPECT_EQ(instance.extension<void>("clap.no-such-extension"), nullptr);
}

TEST(ClapPlugin, StereoPortsInPlaceAndLatency) {
    TestHost host;
    ClapInstance instance(module(), host);
    ASSERT_NE(instance.plugin, nullptr);
    const auto* ports = instance.extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE(ports, nullptr);
    clap_audio_port_info in = {}, out = {};
    ASSERT_EQ(ports->count(instance.plugin, true), 1u);
    ASSERT_EQ(ports->count(instance.plugin, false), 1u);
    ASSERT_TRUE(ports->get(instance.plugin, 0, true, &in));
    ASSERT_TRUE(ports->get(instance.plugin, 0, false, &out));
    EXPECT_FALSE(ports->get(instance.plugin, 1, true, &in));
    for (const clap_audio_port_info* info : {&in, &out}) {
        EXPECT_EQ(info->channel_count, 2u);
        EXPECT_STREQ(info->port_type, "stereo");
        EXPECT_EQ(info->flags, std::uint32_t(CLAP_AUDIO_PORT_IS_MAIN)); // 32-bit samples only
    }
    EXPECT_EQ(in.in_place_pair, out.id);
    EXPECT_EQ(out.in_place_pair, in.id);
    const auto* latency = instance.extension<clap_plugin_latency>(CLAP_EXT_LATENCY);
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(latency->get(instance.plugin), 39u);
}

TEST(ClapPlugin, ParametersShowTheVst2Texts) {
    TestHost host;
    ClapInstance instance(module(), host);
    ASSERT_NE(instance.plugin, nullptr);
    const auto* params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->count(instance.plugin), 6u);
    struct Expected {
        const char* name;
        double minimum, maximum, fallback;
        bool stepped;
    };
    const Expected expected[6] = {{"Out Ceiling", -24, 0, 0, false}, {"Make Up", 0, 24, 0, false},
                                  {"Spectrum", 0, 1, 1, true},       {"Meters", 0, 1, 1, true},
                                  {"Mode", 0, 1, 0, true},           {"True peak", 0, 1, 0, true}};
    for (std::uint32_t i = 0; i < 6; ++i) {
        clap_param_info info;
        ASSERT_TRUE(params->get_info(instance.plugin, i, &info));
        EXPECT_EQ(info.id, i);
        EXPECT_STREQ(info.name, expected[i].name);
        EXPECT_EQ(info.min_value, expected[i].minimum);
        EXPECT_EQ(info.max_value, expected[i].maximum);
        EXPECT_EQ(info.default_value, expected[i].fallback);
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, expected[i].stepped) << info.name;
        EXPECT_NE(info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        EXPECT_EQ(info.flags & CLAP_PARAM_IS_MODULATABLE, 0u);
        double value;
        ASSERT_TRUE(params->get_value(instance.plugin, i, &value));
        EXPECT_EQ(value, expected[i].fallback) << info.name;
    }
    clap_param_info info;
    EXPECT_FALSE(params->get_info(instance.plugin, 6, &info));

    // Each text is the VST 2 module's display text and label for the same value.
    AEffect* vst = vstInstance();
    ASSERT_NE(vst, nullptr);
    struct Case {
        clap_id id;
        double value;
        const char* text;
    };
    // Inside the effect's unity zones a gain shows as what is applied: the
    // ceiling never louder than asked, the make-up the nearest it can do.
    const Case cases[] = {{0, -12, "-12.0 dB"}, {0, -0.05, "-0.1 dB"}, {0, 0, "0.0 dB"},    {0, -24, "-24.0 dB"},
                          {1, 24, "24.0 dB"},   {1, 0.072, "0.1 dB"},  {1, 0.04, "0.0 dB"}, {1, 9.25, "9.2 dB"},
                          {2, 1, "on"},         {2, 0, "off"},         {3, 1, "on"},        {4, 0, "aggressive"},
                          {4, 1, "smooth"}};
    for (const Case& c : cases) {
        char text[64] = {};
        ASSERT_TRUE(params->value_to_text(instance.plugin, c.id, c.value, text, sizeof text));
        EXPECT_STREQ(text, c.text);
        vst->setParameter(vst, std::int32_t(c.id), maximizer::effectValue(std::int32_t(c.id), float(c.value)));
        char display[64] = {}, label[64] = {};
        vst->dispatcher(vst, effGetParamDisplay, std::int32_t(c.id), 0, display, 0.0f);
        vst->dispatcher(vst, effGetParamLabel, std::int32_t(c.id), 0, label, 0.0f);
        EXPECT_EQ(std::string(text), std::string(display) + (label[0] != '\0' ? " " : "") + label);
        double back = -1;
        ASSERT_TRUE(params->text_to_value(instance.plugin, c.id, text, &back)) << text;
        char again[64] = {};
        params->value_to_text(instance.plugin, c.id, back, again, sizeof again);
        EXPECT_STREQ(again, text);
    }
    vst->dispatcher(vst, effClose, 0, 0, nullptr, 0.0f);
    // The true-peak switch, which the VST 2 module has no parameter for,
    // speaks as the other switches do.
    for (const Case& c : {Case{5, 1, "on"}, Case{5, 0, "off"}, Case{5, 0.7, "on"}}) {
        char text[64] = {};
        ASSERT_TRUE(params->value_to_text(instance.plugin, c.id, c.value, text, sizeof text));
        EXPECT_STREQ(text, c.text);
        double back = -1;
        ASSERT_TRUE(params->text_to_value(instance.plugin, c.id, text, &back)) << text;
        EXPECT_EQ(back, std::round(c.value));
    }
    char small[4];
    ASSERT_TRUE(params->value_to_text(instance.plugin, 4, 0, small, sizeof small));
    EXPECT_STREQ(small, "agg");
    double value;
    EXPECT_TRUE(params->text_to_value(instance.plugin, 1, "+30", &value));
    EXPECT_EQ(value, 24.0);
    EXPECT_FALSE(params->text_to_value(instance.plugin, 1, "loud", &value));
    EXPECT_FALSE(params->text_to_value(instance.plugin, 6, "1", &value));
    EXPECT_FALSE(params->value_to_text(instance.plugin, 6, 0, small, sizeof small));
}

// Streams over a byte vector, `step` bytes per call at most.
struct Bytes {
    std::vector<unsigned char> data;
    std::size_t at = 0, step = 1u << 20;
    clap_ostream out{this, [](const clap_ostream* s, const void* buffer, std::uint64_t size) -> std::int64_t {
                         auto* b = static_cast<Bytes*>(s->ctx);
                         const std::size_t n = std::min<std::size_t>(std::size_t(size), b->step);
                         b->data.insert(b->data.end(), static_cast<const unsigned char*>(buffer),
                                        static_cast<const unsigned char*>(buffer) + n);
                         return std::int64_t(n);
                     }};
    clap_istream in{this, [](const clap_istream* s, void* buffer, std::uint64_t size) -> std::int64_t {
                        auto* b = static_cast<Bytes*>(s->ctx);
                        const std::size_t n = std::min({std::size_t(size), b->step, b->data.size() - b->at});
                        std::memcpy(buffer, b->data.data() + b->at, n);
                        b->at += n;
                        return std::int64_t(n);
                    }};
};

std::vector<double> valuesOf(const ClapInstance& instance) {
    const auto* params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    std::vector<double> values(6);
    for (clap_id i = 0; i < 6; ++i) {
        params->get_value(instance.plugin, i, &values[i]);
    }
    return values;
}

TEST(ClapPlugin, StateIsTheSameBytesEverywhereAndLoadsBack) {
    TestHost host;
    ClapInstance first(module(), host);
    ASSERT_NE(first.plugin, nullptr);
    // Values set while deactivated, through flush; the true-peak switch
    // applies at once and the host learns the latency.
    InputEvents in;
    OutputEvents out;
    in.value(0, 0, -6.0);
    in.value(0, 1, 12.0);
    in.value(0, 3, 0.0);
    in.value(0, 4, 1.0);
    in.value(0, 5, 1.0);
    first.extension<clap_plugin_params>(CLAP_EXT_PARAMS)->flush(first.plugin, in.get(), out.get());
    EXPECT_TRUE(out.events.empty());
    const std::vector<double> set = {-6.0, 12.0, 1.0, 0.0, 1.0, 1.0};
    EXPECT_EQ(valuesOf(first), set);
    EXPECT_EQ(first.extension<clap_plugin_latency>(CLAP_EXT_LATENCY)->get(first.plugin), kTruePeakLatency);
    EXPECT_EQ(host.latencyChanges, 1);
    EXPECT_EQ(host.restartRequests, 0);

    Bytes saved;
    saved.step = 3; // a stream that takes a few bytes per call
    ASSERT_TRUE(first.extension<clap_plugin_state>(CLAP_EXT_STATE)->save(first.plugin, &saved.out));
    // Tag, format 2, then the effect's values 0.75, 0.5, 0, 1, 1 and the
    // true-peak switch 1 as little-endian singles.
    const std::vector<unsigned char> expected = {'O',  'r',  'v', '3', 2,    0,    0, 0, 0,    0,   0x40,
                                                 0x3f, 0,    0,   0,   0x3f, 0,    0, 0, 0,    0,   0,
                                                 0x80, 0x3f, 0,   0,   0x80, 0x3f, 0, 0, 0x80, 0x3f};
    EXPECT_EQ(saved.data, expected);

    ClapInstance second(module(), host);
    ASSERT_NE(second.plugin, nullptr);
    const auto* state = second.extension<clap_plugin_state>(CLAP_EXT_STATE);
    const auto* latency = second.extension<clap_plugin_latency>(CLAP_EXT_LATENCY);
    const std::vector<double> defaults = valuesOf(second);
    // Refused whole, leaving the values: cut short (either format), another
    // tag, a later format.
    // Format 1: the effect's values 0, 0.5, 0, 1, 1 (ceiling -24 dB, make-up
    // 12 dB, spectrum on, meters off, smooth) and no switch.
    std::vector<unsigned char> format1 = {'O', 'r', 'v', '3', 1, 0, 0, 0};
    for (const float value : {0.0f, 0.5f, 0.0f, 1.0f, 1.0f}) {
        unsigned char word[4];
        std::memcpy(word, &value, 4); // both builds run on little-endian x86
        format1.insert(format1.end(), word, word + 4);
    }
    for (const auto& bad : {std::vector<unsigned char>(expected.begin(), expected.end() - 1),
                            std::vector<unsigned char>(format1.begin(), format1.end() - 1),
                            std::vector<unsigned char>{'X', 'r', 'v', '3', 2, 0, 0, 0},
                            std::vector<unsigned char>{'O', 'r', 'v', '3', 3, 0, 0, 0}}) {
        Bytes broken;
        broken.data = bad;
        if (bad.size() == 8) {
            broken.data.resize(expected.size());
        }
        EXPECT_FALSE(state->load(second.plugin, &broken.in));
        EXPECT_EQ(valuesOf(second), defaults);
    }
    const int rescans = host.rescans;
    saved.step = 5;
    ASSERT_TRUE(state->load(second.plugin, &saved.in));
    EXPECT_EQ(valuesOf(second), set);
    EXPECT_EQ(latency->get(second.plugin), kTruePeakLatency);
    EXPECT_GT(host.rescans, rescans) << "the host is told the values changed";

    // A state saved before the switch existed loads, with the switch off.
    Bytes old;
    old.data = format1;
    ASSERT_TRUE(state->load(second.plugin, &old.in));
    EXPECT_EQ(valuesOf(second), (std::vector<double>{-24.0, 12.0, 1.0, 0.0, 1.0, 0.0}));
    EXPECT_EQ(latency->get(second.plugin), std::uint32_t(maximizer::kLatencySamples));
}

// Runs of frames with the parameter values (units: ceiling dB, make-up dB,
// spectrum, meters, mode) that hold from their start.
struct Segment {
    std::uint32_t frames;
    float units[5];
};
// Each inner list is one process call; the segments after its first arrive
// as events inside it.
using Blocks = std::vector<std::vector<Segment>>;

std::vector<float> testSignal(std::size_t frames, int channel) {
    std::vector<float> out(frames);
    std::uint32_t seed = 7u + std::uint32_t(channel);
    for (std::size_t n = 0; n < frames; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(seed >> 8) / 8388608.0 - 1.0;
        const double tone = std::sin(0.031 * double(n) + channel);
        const double level = n < frames / 2 ? 0.6 : (n < frames * 3 / 4 ? 0.02 : 0.0);
        out[n] = float(level * (0.7 * tone + 0.3 * noise));
    }
    return out;
}

// Loud noise with huge samples in it: each sends the effect's segments back
// to its per-sample loop after they have written outputs.
std::vector<float> hugeSamples(std::size_t frames, int channel) {
    std::vector<float> out(frames);
    std::uint32_t seed = 1;
    for (std::size_t n = 0; n < frames; ++n) {
        seed = seed * 1664525u + 1013904223u;
        const double left = double(seed >> 8) / 8388608.0 - 1.0;
        seed = seed * 1664525u + 1013904223u;
        const double right = double(seed >> 8) / 8388608.0 - 1.0;
        out[n] = channel == 0 ? float(0.99997 * left) : float(0.594 * right);
    }
    const std::pair<std::size_t, float> huge[] = {{3889, 8.06e18f}, {6000, -3.0e38f}, {9100, 1.0e20f}};
    for (const auto& [at, value] : huge) {
        if (at < frames && int(at % 2) == channel) {
            out[at] = value;
        }
    }
    return out;
}
using SignalSource = std::vector<float> (*)(std::size_t frames, int channel);

// Where the host puts the outputs: own buffers, on the inputs, or each on the
// other channel's input.
enum class Layout { separate, inPlace, crossed };

std::size_t totalFrames(const Blocks& blocks) {
    std::size_t total = 0;
    for (const auto& block : blocks) {
        for (const Segment& s : block) {
            total += s.frames;
        }
    }
    return total;
}

struct Output {
    std::vector<float> left, right;
};

// Switches the true-peak mode on as a host does while the plug-in runs: an
// event in a block asks for a restart and leaves the latency until the host
// reactivates the plug-in.
void switchTruePeakWhileActive(const ClapInstance& instance, const TestHost& host, double rate) {
    const auto* latency = instance.extension<clap_plugin_latency>(CLAP_EXT_LATENCY);
    ASSERT_TRUE(instance.plugin->activate(instance.plugin, rate, 1, 8192));
    ASSERT_TRUE(instance.plugin->start_processing(instance.plugin));
    std::vector<float> left(64, 0.25f), right(64, -0.25f);
    float* channels[2] = {left.data(), right.data()};
    const clap_audio_buffer buffer = {channels, nullptr, 2, 0, 0};
    clap_audio_buffer output = buffer;
    InputEvents in;
    OutputEvents sent;
    in.value(10, 5, 1.0);
    const clap_process process = {0, 64, nullptr, &buffer, &output, 1, 1, in.get(), sent.get()};
    allocations = 0;
    counting = true;
    EXPECT_EQ(instance.plugin->process(instance.plugin, &process), CLAP_PROCESS_CONTINUE);
    counting = false;
    EXPECT_EQ(allocations, 0) << "process allocated";
    EXPECT_EQ(host.restartRequests, 1);
    EXPECT_EQ(latency->get(instance.plugin), std::uint32_t(maximizer::kLatencySamples));
    double value = 0;
    instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS)->get_value(instance.plugin, 5, &value);
    EXPECT_EQ(value, 1.0);
    // The restart: deactivated, the mode is still the one activation applied.
    instance.plugin->stop_processing(instance.plugin);
    instance.plugin->deactivate(instance.plugin);
    EXPECT_EQ(latency->get(instance.plugin), std::uint32_t(maximizer::kLatencySamples));
    EXPECT_EQ(host.latencyChanges, 0);
}

Output runClap(const Blocks& blocks, double rate, Layout layout, SignalSource source, bool truePeak) {
    TestHost host;
    ClapInstance instance(module(), host);
    Output out;
    EXPECT_NE(instance.plugin, nullptr);
    if (instance.plugin == nullptr) {
        return out;
    }
    const std::size_t total = totalFrames(blocks);
    const std::vector<float> inLeft = source(total, 0), inRight = source(total, 1);
    out.left.resize(total);
    out.right.resize(total);
    if (truePeak) {
        switchTruePeakWhileActive(instance, host, rate);
    }
    EXPECT_TRUE(instance.plugin->activate(instance.plugin, rate, 1, 8192));
    if (truePeak) {
        EXPECT_EQ(instance.extension<clap_plugin_latency>(CLAP_EXT_LATENCY)->get(instance.plugin), kTruePeakLatency);
        EXPECT_EQ(host.latencyChanges, 1) << "activate tells the host the latency moved";
        EXPECT_EQ(host.restartRequests, 1);
    }
    EXPECT_TRUE(instance.plugin->start_processing(instance.plugin));
    InputEvents in;
    OutputEvents sent;
    std::size_t at = 0;
    for (const auto& block : blocks) {
        in.clear();
        std::uint32_t frames = 0;
        for (const Segment& s : block) {
            for (clap_id p = 0; p < 5; ++p) {
                in.value(frames, p, s.units[p]);
            }
            frames += s.frames;
        }
        float* outputs[2] = {out.left.data() + at, out.right.data() + at};
        float* inputs[2] = {const_cast<float*>(inLeft.data() + at), const_cast<float*>(inRight.data() + at)};
        if (layout != Layout::separate) {
            // The outputs hold the inputs they stand for.
            const bool crossed = layout == Layout::crossed;
            std::memcpy(outputs[0], inputs[crossed ? 1 : 0], frames * sizeof(float));
            std::memcpy(outputs[1], inputs[crossed ? 0 : 1], frames * sizeof(float));
            inputs[0] = outputs[crossed ? 1 : 0];
            inputs[1] = outputs[crossed ? 0 : 1];
        }
        const clap_audio_buffer input = {inputs, nullptr, 2, 0, 0};
        clap_audio_buffer output = {outputs, nullptr, 2, 0, 0};
        const clap_process process = {std::int64_t(at), frames, nullptr, &input, &output, 1, 1, in.get(), sent.get()};
        allocations = 0;
        counting = true;
        const std::int32_t status = instance.plugin->process(instance.plugin, &process);
        counting = false;
        EXPECT_EQ(status, CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(allocations, 0) << "process allocated";
        at += frames;
    }
    instance.plugin->stop_processing(instance.plugin);
    instance.plugin->deactivate(instance.plugin);
    EXPECT_TRUE(sent.events.empty());
    return out;
}

// The same segments through the VST 2 module, each as a block of its own
// with the changed values set before it; with truePeak, the renderer's
// vendor call switches the true-peak mode on first.
Output runVst(const Blocks& blocks, float rate, SignalSource source, bool truePeak) {
    AEffect* effect = vstInstance();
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
    }
    const std::size_t total = totalFrames(blocks);
    const std::vector<float> inLeft = source(total, 0), inRight = source(total, 1);
    out.left.resize(total);
    out.right.resize(total);
    float last[5];
    std::fill(std::begin(last), std::end(last), std::numeric_limits<float>::quiet_NaN());
    std::size_t at = 0;
    for (const auto& block : blocks) {
        for (const Segment& s : block) {
            for (int i = 0; i < 5; ++i) {
                if (s.units[i] != last[i]) {
                    last[i] = s.units[i];
                    effect->setParameter(effect, i, maximizer::effectValue(i, s.units[i]));
                }
            }
            float* in[2] = {const_cast<float*>(inLeft.data() + at), const_cast<float*>(inRight.data() + at)};
            float* o[2] = {out.left.data() + at, out.right.data() + at};
            effect->processReplacing(effect, in, o, std::int32_t(s.frames));
            at += s.frames;
        }
    }
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return out;
}

void expectSameSamples(const Output& clap, const Output& vst) {
    ASSERT_EQ(clap.left.size(), vst.left.size());
    int differing = 0;
    for (std::size_t n = 0; n < clap.left.size(); ++n) {
        if (std::memcmp(&clap.left[n], &vst.left[n], sizeof(float)) != 0 ||
            std::memcmp(&clap.right[n], &vst.right[n], sizeof(float)) != 0) {
            if (++differing <= 5) {
                ADD_FAILURE() << "frame " << n << ": CLAP " << clap.left[n] << " " << clap.right[n] << ", VST 2 "
                              << vst.left[n] << " " << vst.right[n];
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

struct Scenario {
    const char* name;
    double rate;
    Layout layout;
    Blocks blocks;
    SignalSource source = testSignal;
    bool truePeak = false;
};

class ClapSameSamples : public ::testing::TestWithParam<Scenario> {};

TEST_P(ClapSameSamples, AsTheVst2Module) {
    const Scenario& s = GetParam();
    expectSameSamples(runClap(s.blocks, s.rate, s.layout, s.source, s.truePeak),
                      runVst(s.blocks, float(s.rate), s.source, s.truePeak));
}

// The LV2 test's scenarios, and changes inside blocks.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ClapSameSamples,
    ::testing::Values(
        Scenario{"Defaults", 44100.0, Layout::separate, {{{4096, {0, 0, 1, 1, 0}}}, {{4096, {0, 0, 1, 1, 0}}}}},
        Scenario{"HardLimitingSmooth",
                 48000.0,
                 Layout::separate,
                 {{{3000, {-0.3f, 12, 1, 1, 1}}}, {{5000, {-0.3f, 12, 1, 1, 1}}}}},
        Scenario{"ChangesBetweenBlocks",
                 44100.0,
                 Layout::separate,
                 {{{256, {0, 0, 1, 1, 0}}},
                  {{1000, {-3, 9, 1, 1, 0}}},
                  {{17, {-3, 9, 0, 1, 1}}},
                  {{2048, {-12.5f, 24, 0, 0, 1}}},
                  {{1, {-24, 6, 1, 0, 0}}},
                  {{4700, {-0.05f, 0.07f, 1, 1, 0}}}}},
        Scenario{"InPlaceOddBlocks",
                 96000.0,
                 Layout::inPlace,
                 {{{1, {-1, 18, 1, 1, 0}}},
                  {{333, {-1, 18, 1, 1, 0}}},
                  {{4097, {-6, 18, 1, 1, 1}}},
                  {{999, {-6, 3, 1, 1, 1}}}}},
        Scenario{"OutOfRange",
                 44100.0,
                 Layout::separate,
                 {{{2000, {-40, 30, 2, -1, 5}}}, {{2000, {3, -2, 0.4f, 0.6f, 0.5f}}}}},
        Scenario{"ChangesInsideBlocks",
                 44100.0,
                 Layout::crossed,
                 {{{100, {0, 0, 1, 1, 0}}, {1, {-3, 9, 1, 1, 0}}, {3000, {-3, 12, 1, 1, 1}}},
                  {{4096, {-9, 20, 0, 1, 1}}, {0, {-1, 20, 0, 1, 0}}, {2500, {-1, 4, 1, 1, 0}}}}},
        // Huge samples, with the outputs on the inputs or crossed over.
        Scenario{
            "HugeSamplesInPlace",
            44100.0,
            Layout::inPlace,
            {{{3850, {0, 0, 1, 1, 0}}}, {{512, {0, 0, 1, 1, 0}}}, {{700, {0, 0, 1, 1, 0}}}, {{6000, {0, 0, 1, 1, 0}}}},
            hugeSamples},
        Scenario{
            "HugeSamplesCrossed",
            44100.0,
            Layout::crossed,
            {{{3850, {0, 0, 1, 1, 0}}}, {{512, {0, 0, 1, 1, 0}}}, {{700, {0, 0, 1, 1, 0}}}, {{6000, {0, 0, 1, 1, 0}}}},
            hugeSamples},
        // The true-peak mode, switched while active and applied at the restart.
        Scenario{"TruePeakChanges",
                 48000.0,
                 Layout::inPlace,
                 {{{3000, {-0.3f, 12, 1, 1, 1}}},
                  {{100, {-0.3f, 12, 1, 1, 1}}, {2000, {-6, 18, 0, 1, 0}}},
                  {{4000, {-1, 24, 1, 1, 1}}}},
                 testSignal,
                 true},
        Scenario{"TruePeakHugeSamples",
                 44100.0,
                 Layout::crossed,
                 {{{3850, {0, 0, 1, 1, 0}}}, {{512, {0, 0, 1, 1, 0}}}, {{6700, {0, 6, 1, 1, 1}}}},
                 hugeSamples,
                 true}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

} // namespace
