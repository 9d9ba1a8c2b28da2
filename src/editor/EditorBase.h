// The host-facing editor protocol: the rectangle the host asks for, the parent
// window it hands over, and three pending-update flags through which the
// effect asks for display work without drawing anything itself.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/HostEditor.h"

class EffectBaseEx;

class EditorBase : public HostEditor {
  public:
    // Host's loading thread (inside the effect's constructor): registers this
    // editor with the effect, which takes ownership and sets effFlagsHasEditor.
    explicit EditorBase(EffectBaseEx* effect);
    EditorBase(const EditorBase&) = delete;
    EditorBase& operator=(const EditorBase&) = delete;

    // Thread that destroys the effect.
    ~EditorBase() override;
    // GUI thread: no rectangle at this level (null, 0).
    std::int32_t getRect(ERect** out) override;
    // GUI thread: keeps the parent window.
    std::int32_t open(void* parentWindow) override;
    // GUI thread.
    void close() override;
    // GUI thread: services the pending flags in a fixed order.
    void idle() override;
    // GUI thread (from idle): hook for a general update.
    void update() override;
    // Any thread: raises the general-update flag.
    void postUpdate() override;
    // GUI thread (from idle): hook for a spectrum redraw.
    void updateSpectrum() override;
    // Audio thread: raises the spectrum flag.
    void postSpectrumUpdate() override;
    // GUI thread (from idle): hook for a meter redraw.
    void updateMeters() override;
    // Audio thread: raises the meter flag.
    void postMetersUpdate() override;
    // GUI thread: -1, nobody used the key.
    std::int32_t onKeyDown(VstKeyCode& key) override;
    // GUI thread: -1, nobody used the key.
    std::int32_t onKeyUp(VstKeyCode& key) override;
    // GUI thread: knob modes are not supported at this level (0).
    std::int32_t setKnobMode(std::int32_t mode) override;
    // GUI thread: false, nobody used the wheel.
    bool onWheel(float distance) override;

    // Any thread: the effect this editor belongs to.
    EffectBaseEx* getEffect() const { return effect; }
    // GUI thread: the window given to the last open, or null.
    void* getSystemWindow() const { return systemWindow; }

  protected:
    // Services the three flags: each is cleared before its hook runs, so a
    // request that arrives while the hook runs stays raised for the next idle.
    void servicePending();

    EffectBaseEx* effect;
    void* systemWindow;
    // Producer (audio or any thread) stores 1; the GUI thread's idle exchanges
    // it back to 0. No ordering with the displayed data is needed: the hooks
    // read the newest values when they run, a later value is shown a frame later.
    std::atomic<std::int32_t> updatePending;
    std::atomic<std::int32_t> spectrumPending;
    std::atomic<std::int32_t> metersPending;
    ERect rect;
};
