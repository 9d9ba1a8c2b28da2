/*
 * Hosts one CLAP plug-in from a shared library. load opens the module, creates the first plug-in
 * its factory describes against a fixed host record that offers no extensions and ignores every
 * request, then activates it, starts processing and sends the settings through the params
 * extension's flush. run wraps the caller's four channel pointers in one stereo input and one
 * stereo output buffer and makes one process call with no events. The destructor stops,
 * deactivates and destroys the plug-in when one was created, and leaves the module loaded.
 */
#include "ClapPeer.h"

#include <dlfcn.h>

#include <cstring>

#include "clap/ClapInterface.h"

namespace {

const void* noExtension(const clap_host*, const char*) { return nullptr; }
void ignore(const clap_host*) {}
// One record serves every peer: no host data, no extensions, and the restart, process and callback
// requests all ignored.
const clap_host kHost = {{1, 1, 0}, nullptr,     "MaximizerBench", "tessfold", "",
                         "1",       noExtension, ignore,           ignore,     ignore};

// An empty event list, given to every process call.
std::uint32_t noEvents(const clap_input_events*) { return 0; }
const clap_event_header* noEvent(const clap_input_events*, std::uint32_t) { return nullptr; }
const clap_input_events kNoInput = {nullptr, noEvents, noEvent};
// Accepts each output event and keeps none, so the plug-in never sees a full queue.
bool dropEvent(const clap_output_events*, const clap_event_header*) { return true; }
const clap_output_events kNoOutput = {nullptr, dropEvent};

// The settings as value events at the start of a flush.
struct SettingEvents {
    std::vector<clap_event_param_value> events;
    // ctx is this object's own address, so a SettingEvents must not be copied or moved once built,
    // or the callbacks would read the old object.
    clap_input_events list{this,
                           [](const clap_input_events* l) {
                               return std::uint32_t(static_cast<const SettingEvents*>(l->ctx)->events.size());
                           },
                           [](const clap_input_events* l, std::uint32_t i) -> const clap_event_header* {
                               return &static_cast<const SettingEvents*>(l->ctx)->events[i].header;
                           }};
};

} // namespace

std::unique_ptr<ClapPeer> ClapPeer::load(const std::string& path, double sampleRate, std::uint32_t maxBlock,
                                         const Settings& settings, std::string& error) {
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<ClapPeer> peer(new ClapPeer());
    // RTLD_NOW resolves every symbol here, so a module with a missing symbol fails in load rather
    // than mid-benchmark.
    peer->module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (peer->module == nullptr) {
        error = dlerror();
        return nullptr;
    }
    const auto* entry = static_cast<const clap_plugin_entry*>(dlsym(peer->module, "clap_entry"));
    if (entry == nullptr || !entry->init(path.c_str())) {
        error = "no clap_entry";
        return nullptr;
    }
    const auto* factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    // Only descriptor 0 is used: a module with several plug-ins is hosted as its first.
    const clap_plugin_descriptor* descriptor =
        factory != nullptr ? factory->get_plugin_descriptor(factory, 0) : nullptr;
    peer->plugin = descriptor != nullptr ? factory->create_plugin(factory, &kHost, descriptor->id) : nullptr;
    if (peer->plugin == nullptr || !peer->plugin->init(peer->plugin)) {
        error = "no plug-in";
        return nullptr;
    }
    SettingEvents values;
    for (const auto& [id, units] : settings) {
        clap_event_param_value e = {};
        // All events sit at time 0, so they apply before any audio.
        e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = id;
        e.note_id = -1;
        // -1 leaves port, channel and key unspecified, so the value applies to the parameter as a
        // whole.
        e.port_index = e.channel = e.key = -1;
        // In the parameter's own units, not normalised: 12.0 means 12 dB of make-up.
        e.value = units;
        values.events.push_back(e);
    }
    const auto* params =
        static_cast<const clap_plugin_params*>(peer->plugin->get_extension(peer->plugin, CLAP_EXT_PARAMS));
    // Frames per call range from 1 to maxBlock, so run must never pass more than maxBlock.
    if (params == nullptr || !peer->plugin->activate(peer->plugin, sampleRate, 1, maxBlock) ||
        !peer->plugin->start_processing(peer->plugin)) {
        error = "not activated";
        return nullptr;
    }
    // Flush runs after start_processing; values stays alive until this call returns.
    params->flush(peer->plugin, &values.list, &kNoOutput);
    return peer;
}

ClapPeer::~ClapPeer() {
    if (plugin != nullptr) {
        plugin->stop_processing(plugin);
        plugin->deactivate(plugin);
        plugin->destroy(plugin);
    }
    // The module stays loaded: its entry is never deinitialised while the process runs.
}

void ClapPeer::run(const float* inLeft, const float* inRight, float* outLeft, float* outRight, std::uint32_t n) {
    float* in[2] = {const_cast<float*>(inLeft), const_cast<float*>(inRight)};
    float* out[2] = {outLeft, outRight};
    const clap_audio_buffer input = {in, nullptr, 2, 0, 0};
    clap_audio_buffer output = {out, nullptr, 2, 0, 0};
    // steady_time -1 marks the sample clock as unknown; there is no transport, one input and one
    // output buffer.
    const clap_process process = {-1, n, nullptr, &input, &output, 1, 1, &kNoInput, &kNoOutput};
    plugin->process(plugin, &process);
}
