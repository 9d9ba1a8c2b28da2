/*
 * Hosts one LV2 plug-in through lilv. load looks it up by URI, refuses it if it requires a feature
 * beyond URID map and unmap, options, bounded block length and hard real-time, sorts its ports,
 * and gives each control port its default or the setting that matches its symbol. Atom inputs get
 * an empty sequence. It then instantiates with Host's features, connects each non-audio port to
 * its Port storage and activates. Each run call connects the four audio buffers, gives every atom
 * output its full capacity again and runs n frames.
 */
#include "Lv2Peer.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>

namespace {

// Each atom port gets 16384 bytes, that is 2048 64-bit words.
constexpr std::size_t kEventBytes = 16384;

} // namespace

struct Lv2Peer::Port {
    float value = 0.0f;
    // Empty for every port but atom ports; connection uses that to choose between value and
    // events.
    std::vector<std::uint64_t> events; // 8-byte aligned atom sequence
};

struct Lv2Peer::Host {
    // The URI at index i has URID i + 1, so 0 is never issued.
    std::vector<std::string> uris;
    LV2_URID_Map map{};
    LV2_URID_Unmap unmap{};
    // The options point at these fields, so Host must stay at one address: it lives on the heap
    // behind a unique_ptr.
    std::int32_t minBlock = 1;
    std::int32_t maxBlock = 0;
    std::int32_t nominalBlock = 0;
    float rate = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{};
    LV2_Feature unmapFeature{};
    LV2_Feature optionsFeature{};
    LV2_Feature boundedFeature{};
    LV2_Feature rtFeature{};
    // Five features and a null terminator.
    const LV2_Feature* features[6] = {};

    // Linear search. A repeated URI keeps its first id: map A, B, then A again, and A gets 1 both
    // times.
    LV2_URID urid(const char* uri) {
        for (std::size_t i = 0; i < uris.size(); ++i) {
            if (uris[i] == uri) {
                return static_cast<LV2_URID>(i + 1);
            }
        }
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
};

// Defined here, where Port and Host are complete types.
Lv2Peer::Lv2Peer() = default;

// Host is destroyed after this body, so the features stay valid until the instance is freed.
Lv2Peer::~Lv2Peer() {
    if (instance != nullptr) {
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
}

std::unique_ptr<Lv2Peer> Lv2Peer::load(LilvWorldImpl* world, const std::string& uri, double sampleRate,
                                       std::int32_t maxBlock, const Settings& settings, std::string& error) {
    LilvNode* uriNode = lilv_new_uri(world, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uriNode);
    lilv_node_free(uriNode);
    if (plugin == nullptr) {
        error = "not installed";
        return nullptr;
    }

    std::unique_ptr<Lv2Peer> peer(new Lv2Peer);
    peer->host = std::make_unique<Host>();
    Host& h = *peer->host;
    h.map.handle = &h;
    h.map.map = [](LV2_URID_Map_Handle handle, const char* u) { return static_cast<Host*>(handle)->urid(u); };
    h.unmap.handle = &h;
    h.unmap.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID id) {
        auto* host = static_cast<Host*>(handle);
        // An id outside 1..size gives null: with three URIs mapped, 4 unmaps to null.
        return id >= 1 && id <= host->uris.size() ? host->uris[id - 1].c_str() : static_cast<const char*>(nullptr);
    };
    h.maxBlock = maxBlock;
    h.nominalBlock = maxBlock;
    h.rate = static_cast<float>(sampleRate);
    const LV2_URID intType = h.urid(LV2_ATOM__Int);
    const LV2_URID floatType = h.urid(LV2_ATOM__Float);
    // The all-zero entry ends the list; the vector is not resized later, so data() stays valid for
    // the plug-in.
    h.options = {
        {LV2_OPTIONS_INSTANCE, 0, h.urid(LV2_BUF_SIZE__minBlockLength), sizeof(std::int32_t), intType, &h.minBlock},
        {LV2_OPTIONS_INSTANCE, 0, h.urid(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), intType, &h.maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, h.urid(LV2_BUF_SIZE__nominalBlockLength), sizeof(std::int32_t), intType,
         &h.nominalBlock},
        {LV2_OPTIONS_INSTANCE, 0, h.urid("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof(float), floatType,
         &h.rate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    h.mapFeature = {LV2_URID__map, &h.map};
    h.unmapFeature = {LV2_URID__unmap, &h.unmap};
    h.optionsFeature = {LV2_OPTIONS__options, h.options.data()};
    // These two carry no data; they are listed so the required-feature check accepts them.
    h.boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    h.rtFeature = {LV2_CORE__hardRTCapable, nullptr};
    h.features[0] = &h.mapFeature;
    h.features[1] = &h.unmapFeature;
    h.features[2] = &h.optionsFeature;
    h.features[3] = &h.boundedFeature;
    h.features[4] = &h.rtFeature;
    h.features[5] = nullptr;

    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    LILV_FOREACH(nodes, i, required) {
        const char* feature = lilv_node_as_uri(lilv_nodes_get(required, i));
        bool known = false;
        // Compares against the five real features, not the null terminator.
        for (int f = 0; f < 5; ++f) {
            known = known || std::strcmp(feature, h.features[f]->URI) == 0;
        }
        if (!known) {
            error = std::string("needs ") + feature;
            lilv_nodes_free(required);
            return nullptr;
        }
    }
    lilv_nodes_free(required);

    const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
    std::vector<float> defaults(count);
    // Fills in each port's default; a port without one reads back as NaN, which the control branch
    // turns into 0.
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    LilvNode* audioClass = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* inputClass = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode* atomClass = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* optionalProperty = lilv_new_uri(world, LV2_CORE__connectionOptional);
    // Sized once and never resized, so the pointers given to connect_port stay valid.
    peer->ports.resize(count);
    peer->chunkUrid = h.urid(LV2_ATOM__Chunk);
    const LV2_URID sequenceType = h.urid(LV2_ATOM__Sequence);
    bool ok = true;
    for (std::uint32_t p = 0; p < count; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        const bool input = lilv_port_is_a(plugin, port, inputClass);
        const char* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        Port& storage = peer->ports[p];
        // Audio indices keep port order; run uses the first two of each direction.
        if (lilv_port_is_a(plugin, port, audioClass)) {
            (input ? peer->audioIn : peer->audioOut).push_back(p);
        } else if (lilv_port_is_a(plugin, port, controlClass)) {
            storage.value = std::isnan(defaults[p]) ? 0.0f : defaults[p];
            // Settings whose symbol matches no port are ignored; if a symbol appears twice, the
            // later value wins.
            for (const auto& s : settings) {
                if (s.first == symbol) {
                    storage.value = s.second;
                }
            }
        } else if (lilv_port_is_a(plugin, port, atomClass)) {
            storage.events.assign(kEventBytes / 8, 0);
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(storage.events.data());
            if (input) {
                // The size covers only the sequence body, so the plug-in reads no events.
                seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
                seq->atom.type = sequenceType;
            } else {
                // Output sequences get their capacity in run, before each call.
                peer->eventOut.push_back(p);
            }
        } else if (!lilv_port_has_property(plugin, port, optionalProperty)) {
            // The loop goes on, so error names the last unsupported port.
            ok = false;
            error = std::string("unsupported port ") + symbol;
        }
    }
    lilv_node_free(audioClass);
    lilv_node_free(controlClass);
    lilv_node_free(inputClass);
    lilv_node_free(atomClass);
    lilv_node_free(optionalProperty);
    if (!ok) {
        return nullptr;
    }
    // Fewer than two audio inputs or outputs cannot carry the stereo buffers.
    if (peer->audioIn.size() < 2 || peer->audioOut.size() < 2) {
        error = "not a stereo plug-in";
        return nullptr;
    }
    peer->instance = lilv_plugin_instantiate(plugin, sampleRate, h.features);
    if (peer->instance == nullptr) {
        error = "instantiation failed";
        return nullptr;
    }
    for (std::uint32_t p = 0; p < count; ++p) {
        Port& storage = peer->ports[p];
        // Audio ports get the value slot here too; run connects the real buffers before each call.
        lilv_instance_connect_port(peer->instance, p,
                                   storage.events.empty() ? static_cast<void*>(&storage.value)
                                                          : static_cast<void*>(storage.events.data()));
    }
    lilv_instance_activate(peer->instance);
    return peer;
}

void Lv2Peer::run(const float* inLeft, const float* inRight, float* outLeft, float* outRight, std::uint32_t n) {
    // Connected on every call, since the caller's buffer pointers move from block to block.
    lilv_instance_connect_port(instance, audioIn[0], const_cast<float*>(inLeft));
    lilv_instance_connect_port(instance, audioIn[1], const_cast<float*>(inRight));
    lilv_instance_connect_port(instance, audioOut[0], outLeft);
    lilv_instance_connect_port(instance, audioOut[1], outRight);
    for (std::uint32_t p : eventOut) {
        auto* atom = reinterpret_cast<LV2_Atom*>(ports[p].events.data());
        // Atom convention: the host offers an output port as a Chunk whose size is the free space,
        // 16384 - 8 = 16376 bytes, and the plug-in writes its sequence there.
        atom->size = kEventBytes - sizeof(LV2_Atom);
        atom->type = chunkUrid;
    }
    // n must not exceed the maxBlock given in the options.
    lilv_instance_run(instance, n);
}
