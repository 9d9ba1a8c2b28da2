// The module's entry: clap_entry, the only symbol a CLAP host looks up, with
// the plug-in factory and the one plug-in's descriptor. Compiled into the
// module itself so that the export stays.
#include <cstring>
#include <new>

#include "clap/ClapInterface.h"
#include "clap/ClapMaximizer.h"
#include "host/ModuleInstance.h"

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE moduleHandle, DWORD, LPVOID) {
    moduleInstance = moduleHandle; // the bitmaps are resources of this module
    return TRUE;
}
#define ORVANTA_CLAP_EXPORT
#else
#define ORVANTA_CLAP_EXPORT __attribute__((visibility("default")))
#endif

namespace {

const char* const kFeatures[] = {"audio-effect", "stereo", "limiter", "mastering", nullptr};

const clap_plugin_descriptor kDescriptor = {
    CLAP_VERSION_WRITTEN,
    ORVANTA_CLAP_ID,
    "Orvanta3",
    "tessfold",
    "",
    "",
    "",
    ORVANTA_VERSION,
    "Stereo brick-wall look-ahead peak limiter",
    kFeatures,
};

// Factory calls may come on any thread.
std::uint32_t pluginCount(const clap_plugin_factory*) { return 1; }

const clap_plugin_descriptor* pluginDescriptor(const clap_plugin_factory*, std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}

// Main thread: a new instance, initialised later by the host (clap_plugin::init).
const clap_plugin* createPlugin(const clap_plugin_factory*, const clap_host* host, const char* id) {
    if (host == nullptr || id == nullptr || std::strcmp(id, kDescriptor.id) != 0) {
        return nullptr;
    }
    auto* instance = new (std::nothrow) ClapMaximizer(&kDescriptor, host);
    return instance != nullptr ? instance->record() : nullptr;
}

const clap_plugin_factory kFactory = {pluginCount, pluginDescriptor, createPlugin};

// Main thread. The module keeps no state of its own beyond the module handle.
bool entryInit(const char*) { return true; }
void entryDeinit() {}

const void* entryFactory(const char* id) {
    return id != nullptr && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

} // namespace

extern "C" ORVANTA_CLAP_EXPORT const clap_plugin_entry clap_entry = {CLAP_VERSION_WRITTEN, entryInit, entryDeinit,
                                                                     entryFactory};
