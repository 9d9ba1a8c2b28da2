// The plug-in's editor: a fixed 411 x 256 bitmap window with the spectrum
// display, the two output meters, value displays with invisible drag areas
// for the two gains, switches for spectrum, meters and mode, and a credits
// switch. Control gestures become automated parameter changes; parameter
// changes from the host move the controls.
#pragma once

#include <atomic>
#include <cstdint>

#include "editor/GuiEditorBase.h"
#include "engine/MaximizerContract.h"
#include "gui/ValueListener.h"

class Bitmap;
class Control;
class DrawingContext;
class MeterView;
class SpectrumView;
class ToggleButton;
class ValueDisplay;
class VerticalSlider;

class MaximizerEditor : public GuiEditorBase, public ValueListener {
  public:
    // Control tags: the parameter each control edits; the credits switch
    // never reaches the effect.
    enum Tag : std::int32_t {
        tagCeiling = maximizer::kCeiling,
        tagMakeUp = maximizer::kMakeUp,
        tagSpectrum = maximizer::kSpectrum,
        tagMeters = maximizer::kMeters,
        tagMode = maximizer::kMode,
        tagCredits = 11,
    };

    // Host's loading thread (the plug-in's constructor): sized from the background bitmap.
    explicit MaximizerEditor(EffectBaseEx* effect);
    // Thread that destroys the effect.
    ~MaximizerEditor() override;

    // GUI thread: builds the frame with fresh views and controls that start
    // from the effect's current values; 1. An open editor is closed first.
    std::int32_t open(void* parentWindow) override;
    // GUI thread: destroys the frame with every view and control in it.
    void close() override;
    // GUI thread (from idle): applies parameter changes that arrived on other threads.
    void update() override;
    // GUI thread (from idle): redraws the spectrum view while open.
    void updateSpectrum() override;
    // GUI thread (from idle): redraws the meter view while open.
    void updateMeters() override;
    // Any thread, after the effect took a new value: on the GUI thread the
    // controls follow at once; on any other thread the change is recorded
    // and the next idle applies it, so that only the GUI thread draws.
    void setParameter(std::int32_t index, float value) override;
    // GUI thread (a control gesture): tags 0-4 set the effect's parameter
    // and report it to the host; other tags end here.
    void valueChanged(DrawingContext* context, Control* control) override;

    // Any thread (pure): the display texts of the two gains, e.g. "+12.0" and "-12.0".
    static void makeUpText(float value, char* text);
    static void ceilingText(float value, char* text);

    // GUI thread: the views and controls while open (null while closed).
    SpectrumView* getSpectrumView() const { return spectrumView; }
    MeterView* getMeterView() const { return meterView; }
    ToggleButton* getSpectrumSwitch() const { return spectrumSwitch; }
    ToggleButton* getMetersSwitch() const { return metersSwitch; }
    ToggleButton* getModeSwitch() const { return modeSwitch; }
    VerticalSlider* getMakeUpSlider() const { return makeUpSlider; }
    VerticalSlider* getCeilingSlider() const { return ceilingSlider; }
    ValueDisplay* getMakeUpDisplay() const { return makeUpDisplay; }
    ValueDisplay* getCeilingDisplay() const { return ceilingDisplay; }
    ToggleButton* getCreditsSwitch() const { return creditsSwitch; }
    bool isOpen() const { return opened.load(std::memory_order_acquire); }

  private:
    // GUI thread: moves the controls of parameter `index` to the effect's
    // value and draws them at once.
    void followParameter(std::int32_t index);
    // The switch member of a toggle's tag.
    ToggleButton*& switchFor(std::int32_t tag);

    SpectrumView* spectrumView;
    MeterView* meterView;
    ToggleButton* spectrumSwitch;
    ToggleButton* metersSwitch;
    ToggleButton* modeSwitch;
    VerticalSlider* makeUpSlider;
    VerticalSlider* ceilingSlider;
    ValueDisplay* makeUpDisplay;
    ValueDisplay* ceilingDisplay;
    ToggleButton* creditsSwitch;
    Bitmap* background;
    // Written on the GUI thread by open and close, read by setParameter on any thread.
    std::atomic<bool> opened;
    // Bit i: parameter i changed on another thread since the last update.
    // Producers or bits in; the GUI thread's update exchanges the mask for 0.
    std::atomic<std::uint32_t> changedParameters;
};
