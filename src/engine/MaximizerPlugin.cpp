#include "engine/MaximizerPlugin.h"

#include <new>

#include "editor/MaximizerEditor.h"

MaximizerPlugin::MaximizerPlugin(audioMasterCallback hostCallback)
    : MaximizerEffect(hostCallback), editorMissing(false) {
    setUniqueId(fourCharCode('W', 'n', '4', 'r'));
    // The editor registers itself as this effect's editor (effFlagsHasEditor);
    // without one main gives the host no plug-in at all.
    editorMissing = new (std::nothrow) MaximizerEditor(this) == nullptr;
}

MaximizerPlugin::~MaximizerPlugin() = default;

void MaximizerPlugin::setParameter(std::int32_t index, float value) {
    MaximizerEffect::setParameter(index, value);
    if (editor != nullptr) {
        editor->setParameter(index, value);
    }
}
