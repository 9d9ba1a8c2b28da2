// A small CLAP host for the tests: loads a module by path, hands out its
// factory, and gives plug-ins a host record whose extensions (params, timer
// support, latency) and restart requests record what the plug-in asked for. Event lists for process and
// flush, filled by the test and read back from the plug-in.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>
#include <string>
#include <vector>

#include "clap/ClapInterface.h"

// Owns one loaded CLAP library. entry and factory stay null when loading, symbol lookup or
// entry->init fails, so callers must check factory before using it.
class ClapModule {
  public:
    // The same path goes to the loader and to entry->init.
    explicit ClapModule(const std::string& path) {
#if defined(_WIN32)
        handle = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
        if (handle != nullptr) {
            entry = reinterpret_cast<const clap_plugin_entry*>(
                reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), "clap_entry")));
        }
#else
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            entry = static_cast<const clap_plugin_entry*>(dlsym(handle, "clap_entry"));
        }
#endif
        // get_factory is asked only after init succeeded. initialised records that success so the
        // destructor calls deinit only then. factory can still be null if the module answers no
        // factory for this id.
        if (entry != nullptr && entry->init(path.c_str())) {
            initialised = true;
            factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        }
    }
    // deinit runs before the library is unloaded, because entry points into the library's own
    // memory.
    ~ClapModule() {
        if (initialised) {
            entry->deinit();
        }
#if defined(_WIN32)
        if (handle != nullptr) {
            FreeLibrary(static_cast<HMODULE>(handle));
        }
#else
        if (handle != nullptr) {
            dlclose(handle);
        }
#endif
    }
    // Copying is deleted: two copies would each deinit and unload the same handle.
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    const clap_plugin_entry* entry = nullptr;
    const clap_plugin_factory* factory = nullptr;

  private:
    void* handle = nullptr;
    bool initialised = false;
};

// What the plug-in asked of its host.
struct TestHost {
    // host_data in this record points back at this object, so a TestHost must stay at its address
    // for as long as a plug-in holds get().
    clap_host record;
    int flushRequests = 0;
    int rescans = 0;
    int restartRequests = 0;
    int latencyChanges = 0;
    // Ids handed out by register_timer and not yet removed by unregister_timer; the test fires
    // on_timer for each.
    std::vector<clap_id> timers; // registered, not yet unregistered
    // When false, extension answers null for timer support. It is read at each query, so it only
    // affects queries made after it is set.
    bool offerTimers = true;

    TestHost() {
        // Fields in order: CLAP version 1.1.0, host_data, name, vendor, an empty url, version "1",
        // get_extension, request_restart (counted), then request_process and request_callback,
        // both ignored.
        record = {{1, 1, 0},
                  this,
                  "Orvanta3 test host",
                  "tessfold",
                  "",
                  "1",
                  extension,
                  [](const clap_host* h) { ++of(h)->restartRequests; },
                  ignore,
                  ignore};
    }
    const clap_host* get() const { return &record; }
    // Recovers the TestHost from host_data; valid only for records built by this class.
    static TestHost* of(const clap_host* host) { return static_cast<TestHost*>(host->host_data); }

  private:
    static void ignore(const clap_host*) {}
    // The three tables are function-local statics shared by every TestHost; each callback reaches
    // per-host state through of(h), so counts land on the host passed in. Any other id yields
    // null.
    static const void* extension(const clap_host* host, const char* id) {
        // rescan and request_flush are counted; clear is accepted and ignored.
        static const clap_host_params params = {[](const clap_host* h, std::uint32_t) { ++of(h)->rescans; },
                                                [](const clap_host*, clap_id, std::uint32_t) {},
                                                [](const clap_host* h) { ++of(h)->flushRequests; }};
        // The new id is 100 plus the number currently registered; for example, the first two
        // registrations get 100 and 101. The period argument is ignored and registration always
        // succeeds.
        static const clap_host_timer_support timerSupport = {[](const clap_host* h, std::uint32_t, clap_id* id) {
                                                                 *id = clap_id(100 + of(h)->timers.size());
                                                                 of(h)->timers.push_back(*id);
                                                                 return true;
                                                             },
                                                             [](const clap_host* h, clap_id id) {
                                                                 // Removes the first matching id; answers false when
                                                                 // the id is not registered.
                                                                 auto& timers = of(h)->timers;
                                                                 for (auto it = timers.begin(); it != timers.end();
                                                                      ++it) {
                                                                     if (*it == id) {
                                                                         timers.erase(it);
                                                                         return true;
                                                                     }
                                                                 }
                                                                 return false;
                                                             }};
        static const clap_host_latency latency = {[](const clap_host* h) { ++of(h)->latencyChanges; }};
        if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) {
            return &latency;
        }
        if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) {
            return &params;
        }
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0 && of(host)->offerTimers) {
            return &timerSupport;
        }
        return nullptr;
    }
};

// Input events as the plug-in reads them, in the order added.
class InputEvents {
  public:
    // ctx points at this object, so it must not move while a plug-in reads through get().
    InputEvents() { list = {this, size, get}; }
    void value(std::uint32_t time, clap_id id, double value) {
        clap_event_param_value event = {};
        // Header fields: event size, sample time, core space, param-value type, flags 0.
        event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        event.param_id = id;
        // -1 in note id, port, channel and key means the value is not tied to any note, port,
        // channel or key.
        event.note_id = -1;
        event.port_index = event.channel = event.key = -1;
        event.value = value;
        events.push_back(event);
    }
    // Called between process blocks so each block sees only the events added for it.
    void clear() { events.clear(); }
    const clap_input_events* get() const { return &list; }

  private:
    static std::uint32_t size(const clap_input_events* l) {
        return std::uint32_t(static_cast<const InputEvents*>(l->ctx)->events.size());
    }
    // An index past the end answers null rather than reading outside the vector.
    static const clap_event_header* get(const clap_input_events* l, std::uint32_t index) {
        const auto& events = static_cast<const InputEvents*>(l->ctx)->events;
        return index < events.size() ? &events[index].header : nullptr;
    }
    // Full param-value events are stored; get hands out the address of each header, and the
    // plug-in reads the rest by the header's type.
    std::vector<clap_event_param_value> events;
    clap_input_events list;
};

// Output events, copied as the plug-in pushes them.
struct OutputEvent {
    std::uint16_t type;
    clap_id id;
    double value;
    // Doubles compare exactly, so expected values must match what the plug-in emitted bit for bit.
    bool operator==(const OutputEvent& o) const { return type == o.type && id == o.id && value == o.value; }
};

class OutputEvents {
  public:
    OutputEvents() { list = {this, push}; }
    const clap_output_events* get() const { return &list; }
    std::vector<OutputEvent> events;

  private:
    // Param-value events keep their value. Every other type is read as a gesture event and stored
    // with value 0. Each push is accepted.
    static bool push(const clap_output_events* l, const clap_event_header* header) {
        auto& events = static_cast<OutputEvents*>(l->ctx)->events;
        if (header->type == CLAP_EVENT_PARAM_VALUE) {
            const auto* e = reinterpret_cast<const clap_event_param_value*>(header);
            events.push_back({header->type, e->param_id, e->value});
        } else {
            const auto* e = reinterpret_cast<const clap_event_param_gesture*>(header);
            events.push_back({header->type, e->param_id, 0.0});
        }
        return true;
    }
    clap_output_events list;
};

// One plug-in instance made and initialised through the module's factory.
class ClapInstance {
  public:
    // Builds the plug-in from the factory's first descriptor (index 0); the host must outlive the
    // instance. If init fails the plug-in is destroyed and plugin stays null, so tests check
    // plugin first.
    ClapInstance(const ClapModule& module, TestHost& host) {
        if (module.factory != nullptr) {
            const clap_plugin_descriptor* d = module.factory->get_plugin_descriptor(module.factory, 0);
            plugin = module.factory->create_plugin(module.factory, host.get(), d->id);
        }
        if (plugin != nullptr && !plugin->init(plugin)) {
            plugin->destroy(plugin);
            plugin = nullptr;
        }
    }
    // destroy runs at most once per plug-in; copying is deleted for the same reason.
    ~ClapInstance() {
        if (plugin != nullptr) {
            plugin->destroy(plugin);
        }
    }
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;
    // Requires a non-null plugin; the answer is null when the plug-in offers no such extension.
    template <typename T> const T* extension(const char* id) const {
        return static_cast<const T*>(plugin->get_extension(plugin, id));
    }
    const clap_plugin* plugin = nullptr;
};
