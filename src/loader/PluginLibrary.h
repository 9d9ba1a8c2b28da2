// The host side of the plug-in interface: loads a VST 2 plug-in binary and
// instantiates it through its exported entry, as a host does. Used by the
// tools and the tests that drive the real module; not part of the plug-in.
#pragma once

#include <string>

#include "host/VstInterface.h"

class PluginLibrary {
  public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Loads the module and finds its entry ("VSTPluginMain", else "main").
    // On failure answers false and leaves a one-line reason in error().
    bool load(const std::string& path);
    // Calls the entry; null when the plug-in refuses (or nothing is loaded).
    AEffect* instantiate(audioMasterCallback callback) const;
    // Entry points by name, for tests that check the exports.
    void* symbol(const char* name) const;
    const std::string& error() const { return lastError; }
    bool loaded() const { return handle != nullptr; }

  private:
    void* handle = nullptr;
    void* entry = nullptr;
    std::string lastError;
};
