// What the plug-in's editor sees of the effect inside the LV2 UI: a stand-in
// that answers the editor's reads from the port values the host reports, and
// turns the editor's gestures into port writes. The editor itself is the
// VST 2 build's MaximizerEditor, unchanged; this object owns it.
//
// The spectrum frames come from the DSP instance when the host grants
// instance access (the effect's triple buffer has this one reader); without
// it the analyser reads as off and the spectrum stays empty. The meters come
// from the meter output ports either way.
//
// Threads: everything here runs on the host's UI thread (instantiation,
// port events, idle, cleanup).
#pragma once

#include <lv2/ui/ui.h>

#include <cstdint>

#include "engine/MaximizerContract.h"
#include "host/EffectBaseEx.h"

class Lv2EditorEffect : public EffectBaseEx {
  public:
    // UI thread. dsp is the instance's effect (null when access was refused);
    // touch may be null.
    Lv2EditorEffect(LV2UI_Write_Function write, LV2UI_Controller controller, EffectBase* dsp, const LV2UI_Touch* touch);

    // UI thread: a port value from the host (parameters and meters).
    void portChanged(std::uint32_t port, float value);
    // UI thread (idle): asks the editor for a spectrum redraw when the DSP
    // finished a frame since the last call.
    void pollSpectrum();

    // Stores 0..1 values for indices 0..4 and lets the editor's controls follow.
    void setParameter(std::int32_t index, float value) override;
    // A gesture: the value goes to the editor and, as a port value, to the host.
    void setParameterAutomated(std::int32_t index, float value) override;
    float getParameter(std::int32_t index) override;
    void* getDisplayBuffer(std::int32_t index) override;
    float getDisplayValue(std::int32_t index) override;
    bool beginEdit(std::int32_t index) override;
    bool endEdit(std::int32_t index) override;
    // No audio passes through the stand-in.
    void process(float**, float**, std::int32_t) override {}

  private:
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    EffectBase* dsp;
    const LV2UI_Touch* touch;
    float values[maximizer::kNumParams]; // 0..1, as the effect holds them
    float meterLeft = 0;                 // linear, from the meter ports
    float meterRight = 0;
    void* lastFrame = nullptr; // the DSP's frame the editor last drew
};
