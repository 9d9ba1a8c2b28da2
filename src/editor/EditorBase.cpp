/*
 * Keeps the parent window and three atomic request flags. Any thread raises a flag through a post
 * call, and idle clears the flags and runs the matching virtual hooks, which do nothing at this
 * level. The constructor registers the editor with its effect when one is given.
 */
#include "editor/EditorBase.h"

#include "host/EffectBaseEx.h"

EditorBase::EditorBase(EffectBaseEx* owner)
    : effect(owner), systemWindow(nullptr), updatePending(0), spectrumPending(0), metersPending(0), rect() {
    if (effect != nullptr) {
        effect->attachEditor(this);
    }
}

EditorBase::~EditorBase() = default;

std::int32_t EditorBase::getRect(ERect** out) {
    // A null rectangle together with the result 0 tells the host that this level has no size to
    // offer.
    if (out != nullptr) {
        *out = nullptr;
    }
    return 0;
}

std::int32_t EditorBase::open(void* parentWindow) {
    systemWindow = parentWindow;
    return 0;
}

void EditorBase::close() {}

void EditorBase::idle() { servicePending(); }

void EditorBase::servicePending() {
    // The hooks run in the order general update, spectrum, meters. Several posts before one idle
    // still run a hook only once.
    if (updatePending.exchange(0, std::memory_order_acq_rel) != 0) {
        update();
    }
    if (spectrumPending.exchange(0, std::memory_order_acq_rel) != 0) {
        updateSpectrum();
    }
    if (metersPending.exchange(0, std::memory_order_acq_rel) != 0) {
        updateMeters();
    }
}

void EditorBase::update() {}
void EditorBase::postUpdate() { updatePending.store(1, std::memory_order_release); }
void EditorBase::updateSpectrum() {}
void EditorBase::postSpectrumUpdate() { spectrumPending.store(1, std::memory_order_release); }
void EditorBase::updateMeters() {}
void EditorBase::postMetersUpdate() { metersPending.store(1, std::memory_order_release); }

std::int32_t EditorBase::onKeyDown(VstKeyCode&) { return -1; }
std::int32_t EditorBase::onKeyUp(VstKeyCode&) { return -1; }
std::int32_t EditorBase::setKnobMode(std::int32_t) { return 0; }
bool EditorBase::onWheel(float) { return false; }
