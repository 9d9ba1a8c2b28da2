// The composition root: the one place that knows both the effect and its
// editor. It answers the library entry's and the effect's requests for them
// (host/EffectFactory.h, host/HostEditor.h) and hands the module handle that
// the library entry kept on to the toolkit.
#include <new>

#include "editor/MaximizerEditor.h"
#include "engine/MaximizerPlugin.h"
#include "gui/Platform.h"
#include "host/EffectFactory.h"
#include "host/HostEditor.h"
#include "host/ModuleInstance.h"

HostEditor* createHostEditor(EffectBaseEx& effect) { return new (std::nothrow) MaximizerEditor(&effect); }

EffectBase* createPluginEffect(audioMasterCallback hostCallback) {
    // Bitmaps and the window class are found through the module: before the
    // editor is built, the toolkit learns which module that is.
    platform::setModuleHandle(moduleInstance);
    auto* plugin = new (std::nothrow) MaximizerPlugin(hostCallback);
    if (plugin == nullptr) {
        return nullptr;
    }
    if (plugin->editorCreationFailed()) {
        delete plugin;
        return nullptr;
    }
    return plugin;
}
