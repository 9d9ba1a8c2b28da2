#include "engine/MaximizerPlugin.h"

#include <new>

#if ORVANTA_EDITOR
#include "editor/MaximizerEditor.h"
#endif

MaximizerPlugin::MaximizerPlugin(audioMasterCallback hostCallback)
    : MaximizerEffect(hostCallback), editorMissing(false) {
    setUniqueId(fourCharCode('W', 'n', '4', 'r'));
    // The editor registers itself as this effect's editor (effFlagsHasEditor);
    // without one main gives the host no plug-in at all.
#if ORVANTA_EDITOR
    editorMissing = new (std::nothrow) MaximizerEditor(this) == nullptr;
#endif
}

MaximizerPlugin::~MaximizerPlugin() = default;

void MaximizerPlugin::setParameter(std::int32_t index, float value) {
    MaximizerEffect::setParameter(index, value);
    if (editor != nullptr) {
        editor->setParameter(index, value);
    }
}
