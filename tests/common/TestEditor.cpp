/*
 * Attaches a CountingEditor that records no parameters to the effect; returns null, attaching
 * nothing, when allocation fails.
 */
#include "TestEditor.h"

#include <new>

#include "host/EffectBaseEx.h"

HostEditor* createHostEditor(EffectBaseEx& effect) {
    auto* editor = new (std::nothrow) CountingEditor;
    if (editor != nullptr) {
        editor->recordParameters = false;
        effect.attachEditor(editor);
    }
    return editor;
}
