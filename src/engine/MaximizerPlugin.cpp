#include "engine/MaximizerPlugin.h"

#include "host/HostEditor.h"

MaximizerPlugin::MaximizerPlugin(audioMasterCallback hostCallback)
    : MaximizerEffect(hostCallback), editorMissing(false) {
    setUniqueId(fourCharCode('W', 'n', '4', 'r'));
    // The editor registers itself as this effect's editor (effFlagsHasEditor);
    // without one main gives the host no plug-in at all.
    editorMissing = createHostEditor(*this) == nullptr;
}

MaximizerPlugin::~MaximizerPlugin() {
    // A host that sends effClose with the editor still open: its window and
    // views go now, while the whole effect they read from still exists (the
    // base destructor deletes the editor only after this part is gone).
    if (editor != nullptr) {
        editor->close();
    }
}

void MaximizerPlugin::setParameter(std::int32_t index, float value) {
    MaximizerEffect::setParameter(index, value);
    if (editor != nullptr) {
        editor->setParameter(index, value);
    }
}
