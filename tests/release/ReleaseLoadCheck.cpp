// Loads the plug-ins from an unpacked release archive, as hosts find them
// there, and runs audio through each:
//   ReleaseLoadCheck <prefix>
// <prefix>/lib/vst/orvanta3.so through its VST 2 entry, the bundle
// <prefix>/lib/lv2/orvanta3.lv2 through lilv with no other bundle loaded,
// and <prefix>/lib/clap/Orvanta3.clap through clap_entry. Each must limit a
// loud block to the ceiling, and all agree sample for sample.
// Prints one line per check; exits 1 when any failed.
#include <dlfcn.h>
#include <lilv/lilv.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clap/ClapInterface.h"
#include "loader/PluginLibrary.h"
#include "lv2/Lv2Ports.h"

namespace {

// Count of failed checks across all three formats; main's exit status depends only on whether this
// is still zero.
int failures = 0;

// Never stops the run, so a failure in one format still lets the later formats be checked; "ok  "
// is padded to the width of "FAIL" so the descriptions line up.
void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    failures += ok ? 0 : 1;
}

// Minimal VST 2 host callback: it answers only audioMasterVersion (with 2400) and returns 0 for
// every other request.
VstIntPtr VSTCALLBACK host(AEffect*, std::int32_t opcode, std::int32_t, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// One block of 8192 frames, processed in a single call in each format and also passed to CLAP
// activate as the maximum block size.
constexpr int kFrames = 8192;
constexpr float kCeilingDb = -3.0f;
constexpr float kMakeUpDb = 12.0f;

// A sine at amplitude 0.8 (about -1.9 dBFS), so with 12 dB of make-up it goes well past the -3 dB
// ceiling. The step is 0.02 rad per sample, which gives a period of about 314 samples and about 26
// cycles per block. The channel number shifts the phase by 1 rad, so left and right differ.
std::vector<float> input(int channel) {
    std::vector<float> out(kFrames);
    for (int n = 0; n < kFrames; ++n) {
        out[std::size_t(n)] = float(0.8 * std::sin(0.02 * n + channel));
    }
    return out;
}

// The peak is written even on failure, so the caller can print it. Each caller passes only the
// left channel.
bool peakWithinCeiling(const std::vector<float>& samples, float& peak) {
    peak = 0.0f;
    for (float s : samples) {
        peak = std::fmax(peak, std::fabs(s));
    }
    // The ceiling -3 dB becomes 10^(-0.15) ≈ 0.708 linear. The lower bound of 0.5 rejects silent
    // or muted output, which would otherwise pass.
    return peak <= std::pow(10.0f, kCeilingDb / 20.0f) && peak > 0.5f;
}

// No-op host callbacks: no extension is offered, and restart/process/callback requests are
// ignored.
const void* noExtension(const clap_host*, const char*) { return nullptr; }
void ignore(const clap_host*) {}
// Reports success for every output event and discards it.
bool dropEvent(const clap_output_events*, const clap_event_header*) { return true; }

// The CLAP module: the two gains sent as value events with the block.
bool runClap(const std::string& path, const std::vector<float>& inLeft, const std::vector<float>& inRight,
             std::vector<float>& outLeft, std::vector<float>& outRight) {
    // RTLD_NOW resolves every symbol when the module is loaded, so an unresolved symbol fails here
    // rather than during processing.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    check(module != nullptr, "CLAP module loads from " + path);
    const auto* entry =
        module != nullptr ? static_cast<const clap_plugin_entry*>(dlsym(module, "clap_entry")) : nullptr;
    // init must succeed before get_factory may be called. Returning false here skips the output
    // comparisons in main.
    if (entry == nullptr || !entry->init(path.c_str())) {
        check(false, "CLAP module has its entry");
        return false;
    }
    // Static, so the host pointer stays valid for the plug-in's whole life. The host is CLAP
    // version 1.1.0 with no extensions.
    static const clap_host host = {{1, 1, 0}, nullptr, "ReleaseLoadCheck", "tessfold", "", "1", noExtension, ignore,
                                   ignore,    ignore};
    const auto* factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    // Only the first descriptor the factory lists is instantiated.
    const clap_plugin* plugin =
        factory != nullptr ? factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id)
                           : nullptr;
    // Short-circuit order matters: activate (48 kHz, 1 to kFrames frames) runs only after init
    // succeeded.
    const bool made = plugin != nullptr && plugin->init(plugin) && plugin->activate(plugin, 48000.0, 1, kFrames);
    check(made, "CLAP plug-in instantiates and activates");
    if (made) {
        // Both events live in one struct whose address becomes the event list's ctx. The lambdas
        // report a size of 2 and return the header of event i.
        struct Events {
            clap_event_param_value values[2];
        } events = {};
        const double units[2] = {kCeilingDb, kMakeUpDb};
        for (clap_id id = 0; id < 2; ++id) {
            clap_event_param_value& e = events.values[id];
            // Time 0 places both events at the start of the block, so they take effect before the
            // first sample.
            e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            e.param_id = id;
            e.note_id = -1;
            e.port_index = e.channel = e.key = -1;
            // Param id 0 gets the ceiling and id 1 gets the make-up, sent in dB directly rather
            // than normalised as for VST 2.
            e.value = units[id];
        }
        const clap_input_events in = {&events, [](const clap_input_events*) { return std::uint32_t(2); },
                                      [](const clap_input_events* l, std::uint32_t i) -> const clap_event_header* {
                                          return &static_cast<Events*>(l->ctx)->values[i].header;
                                      }};
        const clap_output_events out = {nullptr, dropEvent};
        // const_cast is needed because clap_audio_buffer holds non-const channel pointers.
        float* inputs[2] = {const_cast<float*>(inLeft.data()), const_cast<float*>(inRight.data())};
        float* outputs[2] = {outLeft.data(), outRight.data()};
        const clap_audio_buffer input = {inputs, nullptr, 2, 0, 0};
        clap_audio_buffer output = {outputs, nullptr, 2, 0, 0};
        // Steady time 0, no transport, and one input and one output buffer of 2 channels.
        const clap_process process = {0, kFrames, nullptr, &input, &output, 1, 1, &in, &out};
        // Processing is started after activate and stopped before deactivate.
        plugin->start_processing(plugin);
        check(plugin->process(plugin, &process) == CLAP_PROCESS_CONTINUE, "CLAP plug-in processes");
        plugin->stop_processing(plugin);
        plugin->deactivate(plugin);
    }
    if (plugin != nullptr) {
        plugin->destroy(plugin);
    }
    entry->deinit();
    // Returns true once the plug-in was made, even if process failed, so main still compares its
    // output.
    return made;
}

} // namespace

int main(int argc, char** argv) {
    // Exit status 2 for bad usage keeps it apart from 1, which means a check failed.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <prefix>\n", argv[0]);
        return 2;
    }
    const std::string prefix = argv[1];
    // All three formats get the same input buffers, so their outputs can be compared bit for bit.
    std::vector<float> inLeft = input(0), inRight = input(1);

    std::vector<float> vstLeft(kFrames), vstRight(kFrames);
    PluginLibrary library;
    const std::string module = prefix + "/lib/vst/orvanta3.so";
    // The loader's error text is appended to the message, so a failed load shows its reason.
    check(library.load(module), "VST 2 module loads from " + module + " " + library.error());
    AEffect* effect = library.loaded() ? library.instantiate(host) : nullptr;
    check(effect != nullptr, "VST 2 module instantiates");
    if (effect != nullptr) {
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        // setParameter takes values converted by lv2port::effectValue per parameter index, not raw
        // dB.
        effect->setParameter(effect, 0, lv2port::effectValue(0, kCeilingDb));
        effect->setParameter(effect, 1, lv2port::effectValue(1, kMakeUpDb));
        float* in[2] = {inLeft.data(), inRight.data()};
        float* out[2] = {vstLeft.data(), vstRight.data()};
        // The VST 2 output becomes the reference for both comparisons. If instantiation failed it
        // stays all zeros, and both comparisons fail.
        effect->processReplacing(effect, in, out, kFrames);
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        float peak = 0.0f;
        const bool limited = peakWithinCeiling(vstLeft, peak);
        check(limited, "VST 2 output limited to the ceiling (peak " + std::to_string(peak) + ")");
    }

    std::vector<float> lv2Left(kFrames), lv2Right(kFrames);
    // A fresh world into which only this bundle is loaded, so the URI lookup can only find the
    // plug-in installed under the prefix.
    LilvWorld* world = lilv_world_new();
    const std::string bundlePath = prefix + "/lib/lv2/orvanta3.lv2/";
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, bundlePath.c_str());
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(world, ORVANTA_LV2_URI);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    check(plugin != nullptr, "LV2 bundle describes " ORVANTA_LV2_URI);
    LilvInstance* instance = plugin != nullptr ? lilv_plugin_instantiate(plugin, 48000.0, nullptr) : nullptr;
    check(instance != nullptr, "LV2 plug-in instantiates from " + bundlePath);
    if (instance != nullptr) {
        // Control buffers indexed by port number: each port from ceilingDb to count-1 is connected
        // to its own slot. That includes the latency output that is read back later.
        float controls[lv2port::count] = {};
        controls[lv2port::ceilingDb] = kCeilingDb;
        controls[lv2port::makeUpDb] = kMakeUpDb;
        // Spectrum and meters are turned on, and the audio must still match the VST 2 output
        // exactly.
        controls[lv2port::spectrumOn] = 1.0f;
        controls[lv2port::metersOn] = 1.0f;
        for (std::uint32_t p = lv2port::ceilingDb; p < lv2port::count; ++p) {
            lilv_instance_connect_port(instance, p, &controls[p]);
        }
        lilv_instance_connect_port(instance, lv2port::inLeft, inLeft.data());
        lilv_instance_connect_port(instance, lv2port::inRight, inRight.data());
        lilv_instance_connect_port(instance, lv2port::outLeft, lv2Left.data());
        lilv_instance_connect_port(instance, lv2port::outRight, lv2Right.data());
        // The latency value the plug-in wrote during run stays in controls after the instance is
        // freed.
        lilv_instance_activate(instance);
        lilv_instance_run(instance, kFrames);
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
        float peak = 0.0f;
        const bool limited = peakWithinCeiling(lv2Left, peak);
        check(limited, "LV2 output limited to the ceiling (peak " + std::to_string(peak) + ")");
        // Exact comparison: the reported latency must be 39.0.
        check(controls[lv2port::latency] == 39.0f, "LV2 latency port reports 39");
        check(std::memcmp(lv2Left.data(), vstLeft.data(), kFrames * sizeof(float)) == 0 &&
                  std::memcmp(lv2Right.data(), vstRight.data(), kFrames * sizeof(float)) == 0,
              "LV2 and VST 2 outputs agree sample for sample");
    }
    lilv_world_free(world);

    std::vector<float> clapLeft(kFrames), clapRight(kFrames);
    // CLAP is also compared with the VST 2 output, so all three agree only if both comparisons
    // pass.
    if (runClap(prefix + "/lib/clap/Orvanta3.clap", inLeft, inRight, clapLeft, clapRight)) {
        float peak = 0.0f;
        const bool limited = peakWithinCeiling(clapLeft, peak);
        check(limited, "CLAP output limited to the ceiling (peak " + std::to_string(peak) + ")");
        check(std::memcmp(clapLeft.data(), vstLeft.data(), kFrames * sizeof(float)) == 0 &&
                  std::memcmp(clapRight.data(), vstRight.data(), kFrames * sizeof(float)) == 0,
              "CLAP and VST 2 outputs agree sample for sample");
    }
    return failures == 0 ? 0 : 1;
}
