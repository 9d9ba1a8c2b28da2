/*
 * Implements the maximizer's host-facing side: it clamps parameter values, stores them in the
 * current program, and derives from them the linear ceiling and make-up gains that LimiterLoop
 * reads. It also answers the host's text and program requests and routes meter peaks and spectrum
 * frames from the loop to the editor. Audio runs in LimiterLoop; the processing calls only forward
 * to it, and the loop calls back through LoopCallOuts, which feed MeterFeed and SpectrumFeed and
 * post editor updates. resetState clears both feeds and turns the analyser off; resume turns it
 * back on only when the spectrum parameter reads as on.
 */
#include "engine/MaximizerEffect.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/Subnormal.h"
#include "host/TextCopy.h"

using namespace maximizer;

namespace {

// Together with kLowestSampleRate this bounds setSampleRate, whose negated comparisons also reject
// NaN, since every comparison with NaN is false.
constexpr float kHighestSampleRate = 1.0e7f;
// Below 1 Hz the DC blockers' weight 1/sr exceeds 1 and their mean overshoots
// the input further every sample, up to infinity.
constexpr float kLowestSampleRate = 1.0f;

// Indexed by Parameter: the two gains carry the label dB, and the three switches have none, their
// state shown only by getParameterDisplay.
const char* const kParameterNames[kNumParams] = {"Out Ceiling", "Make Up", "Spectrum", "Meters", "Mode"};
const char* const kParameterLabels[kNumParams] = {"dB", "dB", "", "", ""};

// The unsigned cast turns a negative index into a huge one, so one comparison rejects both ends:
// -1 and 5 are both refused.
bool isParameter(std::int32_t index) {
    return static_cast<std::uint32_t>(index) < static_cast<std::uint32_t>(kNumParams);
}

// The texts show the unity zone's edge as the single-precision value nearest
// it, widened: a value that shows "-0.1" is no unity gain.
constexpr double kUnityZoneText = static_cast<double>(static_cast<float>(kUnityZoneDb));

// 10^(dB / 20), with a zero or subnormal result stored as 0.
double decibelsToGain(double decibels) { return flushSubnormal(std::pow(10.0, decibels * 0.05)); }

} // namespace

// This relies on the header's member order: the gains, metersParam, spectrumOff, meters, spectrum
// and loopCallOuts are declared before loop, so each is constructed before loop receives it.
MaximizerEffect::MaximizerEffect(audioMasterCallback hostCallback)
    : EffectBaseEx(hostCallback, kNumPrograms, kNumParams), programs(), ceilingParam(0.0f), makeUpParam(0.0f),
      modeParam(0.0f), ceilingGain(1.0), makeUpGain(1.0), spectrum(), spectrumParam(0.0f), spectrumOff(0.0f),
      metersParam(0.0f), meters(), sampleRateMHz(kReferenceSampleRateMHz), loopCallOuts(*this),
      loop(LimiterLoop::Controls{makeUpGain, ceilingGain, metersParam, spectrumOff}, meters, spectrum, loopCallOuts) {
    // This is the latency with true-peak off; setTruePeak adds TruePeakDetector::kExtraLatency
    // when the mode is switched on.
    setInitialDelay(kLatencySamples);
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueId(fourCharCode('W', 'n', '4', 'r'));
    setCanMono(true);
    setCanReplacing(true);

    initPrograms();
    // curProgram must be 0 before the loop below, because setParameter writes every value back
    // into the current program; replaying program 0 fills the gains, mode and switches from it.
    curProgram.store(0, std::memory_order_relaxed);
    for (std::int32_t i = 0; i < kNumParams; ++i) {
        setParameter(i, programs[0].value(i));
    }
    buildSmootherKernel();
}

MaximizerEffect::~MaximizerEffect() = default;

// --- parameters and programs -------------------------------------------------

void MaximizerEffect::initPrograms() {
    // Every program starts at a 0 dB ceiling (value 1), no make-up, and spectrum and meters on (0
    // is below the switch threshold). Only program 1 is smooth.
    static const char* const names[kNumPrograms] = {"Aggressive set", "Smooth set", "- your kitty here -",
                                                    "- your kitty here -", "- your kitty here -"};
    for (std::int32_t p = 0; p < kNumPrograms; ++p) {
        programs[p].setName(names[p]);
        programs[p].setValue(kCeiling, 1.0f);
        programs[p].setValue(kMakeUp, 0.0f);
        programs[p].setValue(kSpectrum, 0.0f);
        programs[p].setValue(kMeters, 0.0f);
        programs[p].setValue(kMode, p == 1 ? 1.0f : 0.0f);
    }
}

void MaximizerEffect::buildSmootherKernel() { loop.buildSmootherKernel(); }

void MaximizerEffect::setParameter(std::int32_t index, float value) {
    // Hosts send anything: a value outside 0..1 is taken as the nearer end
    // (unbounded make-up would overflow to an infinite gain), NaN is ignored.
    if (!isParameter(index) || std::isnan(value)) {
        return;
    }
    // The value is clamped before it is stored, so the program and the derived gains see the same
    // number: 1.7 is stored as 1, which is a 0 dB ceiling or +24 dB of make-up.
    value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    programs[curProgram.load(std::memory_order_relaxed)].setValue(index, value);
    switch (index) {
    case kCeiling:
        setCeiling(value);
        break;
    case kMakeUp:
        setMakeUp(value);
        break;
    case kSpectrum:
        spectrumParam.store(value, std::memory_order_relaxed);
        // The spectrum parameter also sets the analyser-off state directly, so switching it off
        // stops analysis at once. resume later derives that state again from spectrumParam.
        setSpectrumOff(value);
        break;
    case kMeters:
        metersParam.store(value, std::memory_order_relaxed);
        break;
    case kMode:
        setMode(value);
        break;
    default:
        break;
    }
}

float MaximizerEffect::getParameter(std::int32_t index) {
    switch (index) {
    case kCeiling:
        return ceilingParam.load(std::memory_order_relaxed);
    case kMakeUp:
        return makeUpParam.load(std::memory_order_relaxed);
    case kSpectrum:
        return spectrumParam.load(std::memory_order_relaxed);
    case kMeters:
        return metersParam.load(std::memory_order_relaxed);
    case kMode:
        return modeParam.load(std::memory_order_relaxed);
    // Indices 5 and 8 belong to the editor's side channel, not to the host parameters. Every other
    // index, including the display indices 6, 7, 9 and 10, reads as 0.
    case kSampleRateMHz:
        return sampleRateMHz.load(std::memory_order_relaxed);
    case kSpectrumOff:
        return getSpectrumOff();
    default:
        return 0.0f;
    }
}

void MaximizerEffect::setCeiling(float value) {
    ceilingParam.store(value, std::memory_order_relaxed);
    // Example: value 0.75 gives -6 dB and a gain of about 0.501. Any value above about 0.99583
    // (-0.1 dB) falls in the unity zone and gives a gain of exactly 1.
    ceilingGain.store(decibelsToGain(appliedCeilingDb(value)), std::memory_order_relaxed);
}

float MaximizerEffect::getCeiling() { return ceilingParam.load(std::memory_order_relaxed); }

void MaximizerEffect::setMakeUp(float value) {
    makeUpParam.store(value, std::memory_order_relaxed);
    // Example: value 0.5 gives +12 dB and a gain of about 3.98. Below about 0.00417 (+0.1 dB) the
    // gain is exactly 1.
    makeUpGain.store(decibelsToGain(appliedMakeUpDb(value)), std::memory_order_relaxed);
}

float MaximizerEffect::getMakeUp() { return makeUpParam.load(std::memory_order_relaxed); }

void MaximizerEffect::setMode(float value) {
    modeParam.store(value, std::memory_order_relaxed);
    // Aggressive: 35.3 ms attack of the slow follower; smooth: 5.9 ms.
    loop.setAttackAmount(value < kSwitchThreshold ? 0.7f : 0.1f);
}

float MaximizerEffect::getMode() { return modeParam.load(std::memory_order_relaxed); }

void MaximizerEffect::setSpectrumOff(float value) { spectrumOff.store(value, std::memory_order_relaxed); }

float MaximizerEffect::getSpectrumOff() { return spectrumOff.load(std::memory_order_relaxed); }

void MaximizerEffect::setProgram(std::int32_t program) {
    // The unsigned comparison rejects negative and too-large program numbers alike, and the
    // current program stays as it was.
    if (static_cast<std::uint32_t>(program) >= static_cast<std::uint32_t>(kNumPrograms)) {
        return;
    }
    curProgram.store(program, std::memory_order_relaxed);
    // Replaying each value through setParameter stores it back into the same program and updates
    // the gains, the mode and both switches.
    for (std::int32_t i = 0; i < kNumParams; ++i) {
        setParameter(i, programs[program].value(i));
    }
}

void MaximizerEffect::setProgramName(char* name) { programs[curProgram.load(std::memory_order_relaxed)].setName(name); }

void MaximizerEffect::getProgramName(char* name) { programs[curProgram.load(std::memory_order_relaxed)].getName(name); }

// The category argument is ignored; index alone picks the program.
bool MaximizerEffect::getProgramNameIndexed(std::int32_t, std::int32_t index, char* text) {
    if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(kNumPrograms)) {
        return false;
    }
    programs[index].getName(text);
    return true;
}

// --- texts -------------------------------------------------------------------

void MaximizerEffect::getParameterName(std::int32_t index, char* text) {
    if (isParameter(index)) {
        copyText(text, kParameterNames[index], kParamTextCapacity);
    }
}

void MaximizerEffect::getParameterLabel(std::int32_t index, char* label) {
    if (isParameter(index)) {
        copyText(label, kParameterLabels[index], kParamTextCapacity);
    }
}

void MaximizerEffect::getParameterDisplay(std::int32_t index, char* text) {
    switch (index) {
    case kCeiling:
        formatCeiling(ceilingParam.load(std::memory_order_relaxed), text);
        break;
    case kMakeUp:
        formatMakeUp(makeUpParam.load(std::memory_order_relaxed), text);
        break;
    case kSpectrum:
        formatOnOff(spectrumParam.load(std::memory_order_relaxed), text);
        break;
    case kMeters:
        formatOnOff(metersParam.load(std::memory_order_relaxed), text);
        break;
    case kMode:
        formatMode(modeParam.load(std::memory_order_relaxed), text);
        break;
    default:
        break;
    }
}

void MaximizerEffect::formatCeiling(float value, char* text) {
    const double decibels = ceilingDecibels(static_cast<double>(value));
    char buffer[64];
    // The float nearest 0.1 lies slightly above 0.1. So any ceiling printed as a number also
    // passes appliedCeilingDb's test, and the effect really applies it rather than 0 dB.
    if (decibels <= -kUnityZoneText) {
        // For stored values 0..1 the text is at most "-24.0", far below the 64-byte buffer.
        // copyText then shortens it to kParamTextCapacity if needed.
        std::snprintf(buffer, sizeof buffer, "%.1f", decibels);
    } else {
        copyText(buffer, "0.0", sizeof buffer);
    }
    copyText(text, buffer, kParamTextCapacity);
}

void MaximizerEffect::formatMakeUp(float value, char* text) {
    const double decibels = makeUpDecibels(static_cast<double>(value));
    char buffer[64];
    // This mirrors formatCeiling: below the float-widened edge of the unity zone the text is
    // "0.0", matching the unity gain the effect applies there.
    if (decibels >= kUnityZoneText) {
        std::snprintf(buffer, sizeof buffer, "%.1f", decibels);
    } else {
        copyText(buffer, "0.0", sizeof buffer);
    }
    copyText(text, buffer, kParamTextCapacity);
}

void MaximizerEffect::formatMode(float value, char* text) {
    copyText(text, value < kSwitchThreshold ? "aggressive" : "smooth", kParamTextCapacity);
}

void MaximizerEffect::formatOnOff(float value, char* text) {
    // A stored 0 reads "on", because the spectrum and meters switches are active below 0.5, as
    // initPrograms sets them.
    copyText(text, value < kSwitchThreshold ? "on" : "off", kParamTextCapacity);
}

std::int32_t MaximizerEffect::getPlugCategory() { return kPlugCategEffect; }

bool MaximizerEffect::getEffectName(char* name) {
    copyText(name, "Orvanta3", kVstMaxEffectNameLen);
    return true;
}

bool MaximizerEffect::getVendorString(char* text) {
    copyText(text, "tessfold", kVstMaxVendorStrLen);
    return true;
}

bool MaximizerEffect::getProductString(char* text) {
    copyText(text, "Orvanta3", kVstMaxProductStrLen);
    return true;
}

std::int32_t MaximizerEffect::getVendorVersion() { return 1000; }

VstIntPtr MaximizerEffect::vendorSpecific(std::int32_t index, VstIntPtr value, void*, float opt) {
    // NaN is refused before the 0.5 test, which it would otherwise fail and so switch true-peak
    // off. Any other index and value pair answers 0.
    if (index != kVendorMagic || value != kVendorTruePeak || std::isnan(opt)) {
        return 0;
    }
    setTruePeak(opt >= 0.5f);
    // This answers the latency after the switch: 39 with true-peak off.
    return kLatencySamples + (isTruePeak() ? TruePeakDetector::kExtraLatency : 0);
}

void MaximizerEffect::setTruePeak(bool on) {
    // An unchanged request returns here, so it neither restarts the limiter nor changes the
    // reported latency.
    if (on == isTruePeak()) {
        return;
    }
    loop.setTruePeak(on);
    setInitialDelay(kLatencySamples + (on ? TruePeakDetector::kExtraLatency : 0));
    // resume rather than resetState alone, so the analyser comes back on when the spectrum
    // parameter reads on.
    resume();
}

// --- the editor's side channel ------------------------------------------------

void MaximizerEffect::setDisplayValue(std::int32_t index, float value) {
    // Only the two meter indices are stored, but the editor is notified for any index.
    if (index == kMeterLeft) {
        meters.setLeft(value);
    } else if (index == kMeterRight) {
        meters.setRight(value);
    }
    if (editor != nullptr) {
        editor->postMetersUpdate();
    }
}

float MaximizerEffect::getDisplayValue(std::int32_t index) {
    if (index == kMeterLeft) {
        return static_cast<float>(meters.getLeft());
    }
    if (index == kMeterRight) {
        return static_cast<float>(meters.getRight());
    }
    return 0.0f;
}

void* MaximizerEffect::getDisplayBuffer(std::int32_t index) {
    // Index 6 must be read before 7: 6 takes a new frame from the triple buffer, and 7 only
    // answers the right channel of the frame already taken.
    if (index == kSpectrumLeft) {
        return spectrum.takeNewestLeft();
    }
    if (index == kSpectrumRight) {
        return spectrum.takenRight();
    }
    return nullptr;
}

void MaximizerEffect::deliverSpectrum(std::int32_t index, const float* left, const float* right) {
    // Both channels go in one publish, so the editor's reads of 6 and then 7 belong to the same
    // frame.
    if (index == kSpectrumLeft) {
        spectrum.publish(left, right);
    }
    if (editor != nullptr) {
        editor->postSpectrumUpdate();
    }
}

// --- sample rate and reset ---------------------------------------------------

void MaximizerEffect::setSampleRate(float sr) {
    // A rate the components cannot work with, or an absurd one, is ignored.
    if (!(sr >= kLowestSampleRate) || !(sr <= kHighestSampleRate)) {
        return;
    }
    // Example: 48000 Hz is stored as 0.048, which the editor reads through getParameter(5).
    sampleRateMHz.store(sr * 1e-6f, std::memory_order_relaxed);
    EffectBaseEx::setSampleRate(sr);
    spectrum.setSampleRate(sr);
    loop.setSampleRate(sr);
}

// The analyser stays off until the next resume.
void MaximizerEffect::suspend() { resetState(); }

void MaximizerEffect::resume() {
    resetState();
    // resetState has just set the analyser off. It goes back on only when the spectrum parameter
    // is below the threshold, which is its on state.
    if (spectrumParam.load(std::memory_order_relaxed) < kSwitchThreshold) {
        spectrumOff.store(0.0f, std::memory_order_relaxed);
    }
}

void MaximizerEffect::resetState() {
    loop.reset();
    spectrumOff.store(1.0f, std::memory_order_relaxed);
    // The editor sees an empty spectrum and silent meters.
    spectrum.clear();
    meters.clear();
}

// --- the audio loop ----------------------------------------------------------

void MaximizerEffect::processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) {
    // The template argument picks the overwriting path (false); process passes true for the path
    // that adds to the outputs.
    loop.process<false>(inputs, outputs, sampleFrames);
}

void MaximizerEffect::process(float** inputs, float** outputs, std::int32_t sampleFrames) {
    loop.process<true>(inputs, outputs, sampleFrames);
}

// The order matters: report turns the running peaks into the meter values, setDisplayValue stores
// the left peak and posts the editor update, and restart begins new running peaks.
void MaximizerEffect::LoopCallOuts::meterReport() noexcept {
    effect.meters.report();
    effect.setDisplayValue(kMeterLeft, static_cast<float>(effect.meters.getPeakLeft()));
    effect.meters.restart();
}

void MaximizerEffect::LoopCallOuts::spectrumFrameEnd() noexcept {
    // The sample after a full frame is not captured.
    if (effect.spectrum.isCapturing()) {
        effect.deliverSpectrum(kSpectrumLeft, effect.spectrum.capturedLeft(), effect.spectrum.capturedRight());
    }
    // The cycle advances whether or not a frame was delivered.
    effect.spectrum.advanceCycle();
}
