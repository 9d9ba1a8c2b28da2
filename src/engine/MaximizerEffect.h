// The maximizer: a stereo brick-wall look-ahead peak limiter with make-up gain,
// an output ceiling and two limiting modes, plus two feeds for the editor
// (output level meters and a two-channel spectrum frame).
//
// The effect keeps the parameters and programs, the host texts, the editor's
// side channel and the sample rate; the audio itself runs in LimiterLoop
// (DC removal, make-up, two peak followers on the louder channel, a
// 39-sample look-ahead delay, a smoothed gain that keeps peaks at or below
// 0.999999, a clip and the output ceiling), which reports to the editor
// through this effect. The latency reported to the host is 39 samples.
//
// Threads and shared data (no locks anywhere; the audio thread never waits):
//  - Parameter copies (ceilingParam, makeUpParam, spectrumParam, metersParam,
//    modeParam), the gains derived from them, spectrumOff and sampleRateMHz
//    are relaxed atomics: written by whichever thread sets a parameter, read
//    by the audio loop (per frame, or once per segment) and by the editor.
//  - curProgram (EffectBase): a relaxed atomic written by setProgram on the
//    dispatcher thread, read by setParameter on any thread.
//  - The slow follower's attack coefficient: recomputed by a mode change on
//    any thread or by setSampleRate; PeakHoldSmoothed keeps it consistent.
//  - The meter values (MeterFeed): relaxed atomics written by the audio
//    thread at every meter report, read by the editor. The two may come from
//    neighbouring reports.
//  - Spectrum frames (SpectrumFeed): a lock-free triple buffer with the audio
//    thread as writer and the editor thread as its one reader:
//    getDisplayBuffer(6) takes the newest frame and answers its left channel,
//    getDisplayBuffer(7) the right channel of the frame the last index-6 call
//    took. A reader never sees a frame being replaced.
//  - setSampleRate, suspend, resume and resetState rewrite processing state
//    and must not overlap a processing call (the host guarantees that); they
//    publish their cleared spectrum through the same triple buffer.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/LimiterLoop.h"
#include "engine/MaximizerContract.h"
#include "engine/MaximizerProgram.h"
#include "engine/MeterFeed.h"
#include "engine/SpectrumFeed.h"
#include "host/EffectBaseEx.h"

class MaximizerEffect : public EffectBaseEx {
  public:
    static constexpr std::int32_t kNumPrograms = maximizer::kNumPrograms;

    // Host's loading thread.
    explicit MaximizerEffect(audioMasterCallback hostCallback);
    ~MaximizerEffect() override;

    // Audio thread (meter reports); stores index 9 or 10 and posts a meter update.
    void setDisplayValue(std::int32_t index, float value) override;
    // Any thread: stores the value, limited to 0..1, in the current program
    // and applies it; NaN is ignored.
    void setParameter(std::int32_t index, float value) override;
    // Editor thread: 6 takes the newest spectrum frame and answers its left
    // channel, 7 the right channel of that frame; null otherwise.
    void* getDisplayBuffer(std::int32_t index) override;
    // Editor thread: 9 and 10, the meter values.
    float getDisplayValue(std::int32_t index) override;
    // Any thread.
    float getParameter(std::int32_t index) override;
    // Audio thread: adds the result to the outputs; leaves them during silence.
    void process(float** inputs, float** outputs, std::int32_t sampleFrames) override;
    // Audio thread: writes every output sample; inputs may be the outputs.
    void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) override;
    // Host's UI thread (program and text requests).
    void setProgram(std::int32_t program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(std::int32_t index, char* label) override;
    void getParameterDisplay(std::int32_t index, char* text) override;
    void getParameterName(std::int32_t index, char* text) override;
    // Dispatcher thread, never during processing. Ignores a rate that is not
    // finite, below 1 Hz or above 10 MHz.
    void setSampleRate(float sr) override;
    // Dispatcher thread, never during processing.
    void suspend() override;
    void resume() override;
    // Host's UI thread.
    bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text) override;
    std::int32_t getPlugCategory() override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    std::int32_t getVendorVersion() override;
    // Dispatcher thread, never during processing: the true-peak switch
    // (kVendorMagic, kVendorTruePeak; opt at or above 0.5 is on), which
    // answers the latency it leaves; 0 to anything else.
    VstIntPtr vendorSpecific(std::int32_t index, VstIntPtr value, void* ptr, float opt) override;

    // Dispatcher thread, never during processing, or the audio thread between
    // blocks: the true-peak mode on or off. A change restarts the limiter as
    // resume() does (the next samples fade in) and sets the latency to
    // kLatencySamples, plus TruePeakDetector::kExtraLatency while it is on.
    void setTruePeak(bool on);
    bool isTruePeak() const noexcept { return loop.isTruePeak(); }
    // Audio thread, between blocks: the smallest gain the limiter applied
    // since the last call (1.0 when it applied none below unity).
    double takeLowestGain() noexcept { return loop.takeLowestGain(); }

    // Host's loading thread: the five stored programs.
    virtual void initPrograms();
    // Host's loading thread: the gain smoother's weights.
    virtual void buildSmootherKernel();
    // Dispatcher thread, never during processing: back to the state after
    // construction (parameters, programs and gains kept), analyser off.
    virtual void resetState();
    // Any thread: the parameter setters and getters (values 0..1).
    virtual void setCeiling(float value);
    virtual float getCeiling();
    virtual void setMakeUp(float value);
    virtual float getMakeUp();
    virtual void setMode(float value);
    virtual float getMode();
    virtual void setSpectrumOff(float value);
    virtual float getSpectrumOff();
    // Host's UI thread: display texts of the stored values.
    virtual void formatMakeUp(float value, char* text);
    virtual void formatCeiling(float value, char* text);
    virtual void formatMode(float value, char* text);
    virtual void formatOnOff(float value, char* text);
    // Audio thread: index 6 publishes the first 2048 floats of left and right
    // as the newest spectrum frame; every index posts a spectrum update.
    virtual void deliverSpectrum(std::int32_t index, const float* left, const float* right);

  protected:
    // The loop's calls out, on the audio thread.
    class LoopCallOuts final : public LimiterLoop::CallOuts {
      public:
        explicit LoopCallOuts(MaximizerEffect& owner) noexcept : effect(owner) {}
        // The running peaks become the meter values and the editor is told.
        void meterReport() noexcept override;
        // The sample after a full frame: delivers it when capturing, advances the cycle.
        void spectrumFrameEnd() noexcept override;

      private:
        MaximizerEffect& effect;
    };

    MaximizerProgram programs[kNumPrograms];
    std::atomic<float> ceilingParam;
    std::atomic<float> makeUpParam;
    std::atomic<float> modeParam;
    std::atomic<double> ceilingGain; // linear, from ceilingParam
    std::atomic<double> makeUpGain;  // linear, from makeUpParam
    SpectrumFeed spectrum;           // capture, frame cycle and the editor's triple buffer
    std::atomic<float> spectrumParam;
    std::atomic<float> spectrumOff; // analyser-off state; below 0.5 it runs
    std::atomic<float> metersParam;
    MeterFeed meters; // running peaks and the reported meter values
    std::atomic<float> sampleRateMHz;
    LoopCallOuts loopCallOuts;
    LimiterLoop loop; // the audio: processing state, per-sample loop, segment and silent paths
};
