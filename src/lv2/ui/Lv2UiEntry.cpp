// The UI binary's entry: an X11 UI (ui:X11UI) showing the plug-in's editor
// in the host's window through the toolkit's x11 window system. It talks to
// the DSP through ports, and through instance access for the spectrum frames
// when the host grants it.
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "editor/MaximizerEditor.h"
#include "gui/Frame.h"
#include "gui/platform/x11/X11Platform.h"
#include "lv2/Lv2InstanceAccess.h"
#include "lv2/ui/Lv2EditorEffect.h"

namespace {

const void* feature(const LV2_Feature* const* features, const char* uri) {
    for (; features != nullptr && *features != nullptr; ++features) {
        if (std::strcmp((*features)->URI, uri) == 0) {
            return (*features)->data != nullptr ? (*features)->data : *features;
        }
    }
    return nullptr;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
    const void* parent = feature(features, LV2_UI__parent);
    if (parent == nullptr || widget == nullptr) {
        return nullptr; // an embedded UI needs the host's window
    }
    if (feature(features, LV2_UI__idleInterface) == nullptr) {
        return nullptr; // and the idle calls: they alone read its events and paint it
    }
    const auto* instance = static_cast<const Lv2InstanceAccess*>(feature(features, LV2_INSTANCE_ACCESS_URI));
    const auto* touch = static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch));
    const auto* resize = static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize));

    auto* effect = new (std::nothrow)
        Lv2EditorEffect(write, controller, instance != nullptr ? instance->uiEffect : nullptr, touch);
    if (effect == nullptr) {
        return nullptr;
    }
    // The editor registers itself with the stand-in, which owns it from here.
    auto* editor = new (std::nothrow) MaximizerEditor(effect);
    ERect* rect = nullptr;
    if (editor == nullptr || editor->open(const_cast<void*>(parent)) != 1 || editor->getRect(&rect) != 1) {
        delete effect;
        return nullptr;
    }
    *widget =
        reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(x11::windowId(editor->getFrame()->getWindow())));
    if (resize != nullptr) {
        resize->ui_resize(resize->handle, rect->right - rect->left, rect->bottom - rect->top);
    }
    return effect;
}

void cleanup(LV2UI_Handle handle) {
    auto* effect = static_cast<Lv2EditorEffect*>(handle);
    if (HostEditor* editor = effect->editorPointer()) {
        editor->close();
    }
    delete effect; // and the editor with it
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (format == 0 && size == sizeof(float) && buffer != nullptr) {
        static_cast<Lv2EditorEffect*>(handle)->portChanged(port, *static_cast<const float*>(buffer));
    }
}

// The host's UI idle: the editor reads its window's events, redraws the
// displays whose data changed and repaints what its controls changed.
int idle(LV2UI_Handle handle) {
    auto* effect = static_cast<Lv2EditorEffect*>(handle);
    effect->pollSpectrum();
    if (HostEditor* editor = effect->editorPointer()) {
        editor->idle();
    }
    return 0;
}

const LV2UI_Idle_Interface idleInterface = {idle};

const void* extensionData(const char* uri) {
    return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
}

const LV2UI_Descriptor descriptor = {ORVANTA_LV2_UI_URI, instantiate, cleanup, portEvent, extensionData};

} // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &descriptor : nullptr;
}
