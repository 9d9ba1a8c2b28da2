/*
 * Loads a VST 2 plug-in library from a path and finds its entry function, so a caller can build
 * effect instances from it. openModule, findSymbol and closeModule wrap LoadLibraryA,
 * GetProcAddress and FreeLibrary on Windows, and dlopen, dlsym and dlclose elsewhere; the class
 * methods use only these three. load must succeed before instantiate answers anything but null.
 * Each load first releases any module held before, and the destructor releases the last one.
 */
#include "loader/PluginLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using EntryProc = AEffect*(VSTCALLBACK*)(audioMasterCallback);

#if defined(_WIN32)
void* openModule(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    }
    return reinterpret_cast<void*>(module);
}
void* findSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void closeModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
#else
void* openModule(const std::string& path, std::string& error) {
    // A path without a slash would be searched for; make it relative instead.
    const std::string resolved = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves every symbol at load time, so a library with a missing dependency fails
    // here and not in the middle of a later call; RTLD_LOCAL keeps its symbols from resolving
    // references in libraries opened afterwards.
    void* module = dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        // dlerror can return null, so a fixed message built from the path takes its place.
        error = reason != nullptr ? reason : ("cannot load " + path);
    }
    return module;
}
void* findSymbol(void* module, const char* name) { return dlsym(module, name); }
void closeModule(void* module) { dlclose(module); }
#endif

} // namespace

PluginLibrary::~PluginLibrary() {
    if (handle != nullptr) {
        closeModule(handle);
    }
}

bool PluginLibrary::load(const std::string& path) {
    if (handle != nullptr) {
        closeModule(handle);
        handle = nullptr;
        // entry is cleared together with handle; otherwise a failed reload would leave a pointer
        // into the module just freed, and instantiate would call it.
        entry = nullptr;
    }
    handle = openModule(path, lastError);
    if (handle == nullptr) {
        return false;
    }
    // VSTPluginMain is tried first and "main" second, the two names PluginEntry.cpp exports.
    entry = findSymbol(handle, "VSTPluginMain");
    if (entry == nullptr) {
        entry = findSymbol(handle, "main");
    }
    if (entry == nullptr) {
        lastError = path + " is not a VST 2 plug-in (no VSTPluginMain or main export)";
        closeModule(handle);
        // entry is already null on this path, so after any failed load both members are null and
        // lastError holds the reason.
        handle = nullptr;
        return false;
    }
    return true;
}

AEffect* PluginLibrary::instantiate(audioMasterCallback callback) const {
    if (entry == nullptr) {
        return nullptr;
    }
    // The callback goes to the plug-in unchanged; the plug-in side's VSTPluginMain answers null
    // when it is null or when the host does not answer audioMasterVersion.
    return reinterpret_cast<EntryProc>(entry)(callback);
}

void* PluginLibrary::symbol(const char* name) const { return handle != nullptr ? findSymbol(handle, name) : nullptr; }
