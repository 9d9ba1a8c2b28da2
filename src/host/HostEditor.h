// What the host interface needs of an editor: the editor protocol the
// dispatcher routes to and the two update requests the effect posts. The
// editor classes implement it; the effect owns the editor through it.
#pragma once

#include <cstdint>

#include "host/VstInterface.h"

class EffectBaseEx;

class HostEditor {
  public:
    // Editor's owner (the effect's destructor), any thread the host destroys plug-ins on.
    virtual ~HostEditor() = default;
    // GUI thread: effEditGetRect; stores a pointer to the editor rectangle (or null) in *out.
    virtual std::int32_t getRect(ERect** out) = 0;
    // GUI thread: effEditOpen with the host's parent window.
    virtual std::int32_t open(void* parentWindow) = 0;
    // GUI thread: effEditClose.
    virtual void close() = 0;
    // GUI thread: effEditIdle.
    virtual void idle() = 0;
    virtual void update() = 0;
    // Any thread: only raises a flag.
    virtual void postUpdate() = 0;
    virtual void updateSpectrum() = 0;
    // Audio thread: only raises a flag.
    virtual void postSpectrumUpdate() = 0;
    virtual void updateMeters() = 0;
    // Audio thread: only raises a flag.
    virtual void postMetersUpdate() = 0;
    // GUI thread: effEditKeyDown / effEditKeyUp; -1 means nobody used the key.
    virtual std::int32_t onKeyDown(VstKeyCode& key) = 0;
    virtual std::int32_t onKeyUp(VstKeyCode& key) = 0;
    // GUI thread: effSetEditKnobMode.
    virtual std::int32_t setKnobMode(std::int32_t mode) = 0;
    virtual bool onWheel(float distance) = 0;
    // Thread that sets the parameter (may be the audio thread): the effect took
    // a new value; the editor's controls should follow. Bitmap editors override it.
    virtual void setParameter(std::int32_t index, float value) {
        (void)index;
        (void)value;
    }
};

// The editor of a new effect, built by the plug-in module: the effect knows
// its editor only through HostEditor, the module alone knows the concrete
// class. The editor registers itself with the effect (effFlagsHasEditor).
// Host's loading thread, inside the effect's constructor; null when the
// editor cannot be allocated.
HostEditor* createHostEditor(EffectBaseEx& effect);
