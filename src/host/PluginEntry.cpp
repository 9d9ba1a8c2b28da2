// The library entry: the only functions a host looks up. Compiled into the
// plug-in module itself so that the export can never be dropped by the linker.
#include "host/EffectBase.h"
#include "host/EffectFactory.h"
#include "host/ModuleInstance.h"
#include "host/VstInterface.h"

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE moduleHandle, DWORD, LPVOID) {
    moduleInstance = moduleHandle;
    return TRUE;
}
#define ORVANTA_EXPORT
#else
#define ORVANTA_EXPORT __attribute__((visibility("default")))
#endif

// Host's loading thread. Answers the record of a new instance, or null when the
// host gives no callback, does not answer audioMasterVersion, or the instance
// (with its editor) cannot be built. A failure affects only this instantiation.
extern "C" ORVANTA_EXPORT AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback hostCallback) {
    if (hostCallback == nullptr) {
        return nullptr;
    }
    if (hostCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
        return nullptr;
    }
    EffectBase* effect = createPluginEffect(hostCallback);
    return effect != nullptr ? effect->getRecord() : nullptr;
}

#if !defined(_WIN32)
// Linux hosts look for "main" as well; C++ reserves the name, so the symbol is
// given to a differently named function.
extern "C" ORVANTA_EXPORT AEffect* pluginMainAlias(audioMasterCallback hostCallback) __asm__("main");
extern "C" AEffect* pluginMainAlias(audioMasterCallback hostCallback) { return VSTPluginMain(hostCallback); }
#endif
