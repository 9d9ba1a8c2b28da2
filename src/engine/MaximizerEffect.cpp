#include "engine/MaximizerEffect.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/Branchless.h"
#include "engine/Subnormal.h"
#include "host/TextCopy.h"

using namespace maximizer;

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr float kHighestSampleRate = 1.0e7f;
// Below 1 Hz the DC blockers' weight 1/sr exceeds 1 and their mean overshoots
// the input further every sample, up to infinity.
constexpr float kLowestSampleRate = 1.0f;

const char* const kParameterNames[kNumParams] = {"Out Ceiling", "Make Up", "Spectrum", "Meters", "Mode"};
const char* const kParameterLabels[kNumParams] = {"dB", "dB", "", "", ""};

bool isParameter(std::int32_t index) {
    return static_cast<std::uint32_t>(index) < static_cast<std::uint32_t>(kNumParams);
}

// 10^(dB / 20), with a zero or subnormal result stored as 0.
double decibelsToGain(double decibels) { return flushSubnormal(std::pow(10.0, decibels * 0.05)); }

} // namespace

MaximizerEffect::MaximizerEffect(audioMasterCallback hostCallback)
    : EffectBaseEx(hostCallback, kNumPrograms, kNumParams), programs(), dcBlockLeft(), dcBlockRight(), peakHold(),
      peakHoldSmoothed(), delayWritePos(0), delayLeft(), delayRight(), ceilingParam(0.0f), makeUpParam(0.0f),
      modeParam(0.0f), ceilingGain(1.0), makeUpGain(1.0), smoother(), fadeInCount(0), fadeInRamp(), spectrum(),
      spectrumParam(0.0f), spectrumOff(0.0f), metersParam(0.0f), meters(), silenceCount(0), signalActive(0),
      silenceResetDone(0), sampleRateMHz(kReferenceSampleRateMHz), fastLimiter(), fastLive(false), delayZeros(0),
      settleFrames(0), exactOnly(false), fastFrames(0) {
    // The ramp is computed once so that the audio thread calls no sin.
    for (std::int32_t n = 0; n <= kFadeInLength; ++n) {
        fadeInRamp[n] = std::sin(n * 0.05 * kHalfPi);
    }
    setInitialDelay(kLatencySamples);
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueId(fourCharCode('W', 'n', '4', 'r'));
    setCanMono(true);
    setCanReplacing(true);

    initPrograms();
    curProgram.store(0, std::memory_order_relaxed);
    for (std::int32_t i = 0; i < kNumParams; ++i) {
        setParameter(i, programs[0].value(i));
    }
    buildSmootherKernel();
}

MaximizerEffect::~MaximizerEffect() = default;

// --- parameters and programs -------------------------------------------------

void MaximizerEffect::initPrograms() {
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

void MaximizerEffect::buildSmootherKernel() { smoother.buildKernel(); }

void MaximizerEffect::setParameter(std::int32_t index, float value) {
    // Hosts send anything: a value outside 0..1 is taken as the nearer end
    // (unbounded make-up would overflow to an infinite gain), NaN is ignored.
    if (!isParameter(index) || std::isnan(value)) {
        return;
    }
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
    const double decibels = ceilingDecibels(static_cast<double>(value));
    ceilingGain.store(decibels <= -0.1 ? decibelsToGain(decibels) : 1.0, std::memory_order_relaxed);
}

float MaximizerEffect::getCeiling() { return ceilingParam.load(std::memory_order_relaxed); }

void MaximizerEffect::setMakeUp(float value) {
    makeUpParam.store(value, std::memory_order_relaxed);
    const double decibels = makeUpDecibels(static_cast<double>(value));
    makeUpGain.store(decibels >= 0.1 ? decibelsToGain(decibels) : 1.0, std::memory_order_relaxed);
}

float MaximizerEffect::getMakeUp() { return makeUpParam.load(std::memory_order_relaxed); }

void MaximizerEffect::setMode(float value) {
    modeParam.store(value, std::memory_order_relaxed);
    // Aggressive: 35.3 ms attack of the slow follower; smooth: 5.9 ms.
    peakHoldSmoothed.setAttackAmount(value < kSwitchThreshold ? 0.7f : 0.1f);
}

float MaximizerEffect::getMode() { return modeParam.load(std::memory_order_relaxed); }

void MaximizerEffect::setSpectrumOff(float value) { spectrumOff.store(value, std::memory_order_relaxed); }

float MaximizerEffect::getSpectrumOff() { return spectrumOff.load(std::memory_order_relaxed); }

void MaximizerEffect::setProgram(std::int32_t program) {
    if (static_cast<std::uint32_t>(program) >= static_cast<std::uint32_t>(kNumPrograms)) {
        return;
    }
    curProgram.store(program, std::memory_order_relaxed);
    for (std::int32_t i = 0; i < kNumParams; ++i) {
        setParameter(i, programs[program].value(i));
    }
}

void MaximizerEffect::setProgramName(char* name) { programs[curProgram.load(std::memory_order_relaxed)].setName(name); }

void MaximizerEffect::getProgramName(char* name) { programs[curProgram.load(std::memory_order_relaxed)].getName(name); }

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
    if (decibels <= static_cast<double>(-0.1f)) {
        std::snprintf(buffer, sizeof buffer, "%.1f", decibels);
    } else {
        copyText(buffer, "0.0", sizeof buffer);
    }
    copyText(text, buffer, kParamTextCapacity);
}

void MaximizerEffect::formatMakeUp(float value, char* text) {
    const double decibels = makeUpDecibels(static_cast<double>(value));
    char buffer[64];
    if (decibels >= static_cast<double>(0.1f)) {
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

// --- the editor's side channel ------------------------------------------------

void MaximizerEffect::setDisplayValue(std::int32_t index, float value) {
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
    if (index == kSpectrumLeft) {
        return spectrum.takeNewestLeft();
    }
    if (index == kSpectrumRight) {
        return spectrum.takenRight();
    }
    return nullptr;
}

void MaximizerEffect::deliverSpectrum(std::int32_t index, const float* left, const float* right) {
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
    leaveFastPath();
    sampleRateMHz.store(sr * 1e-6f, std::memory_order_relaxed);
    EffectBaseEx::setSampleRate(sr);
    spectrum.setSampleRate(sr);
    dcBlockLeft.setSampleRate(sr);
    dcBlockRight.setSampleRate(sr);
    peakHold.setSampleRate(sr);
    peakHoldSmoothed.setSampleRate(sr);
    for (std::int32_t i = 0; i < kDelayLength; ++i) {
        delayLeft[i] = 0.0;
        delayRight[i] = 0.0;
    }
    delayWritePos = 0;
    fadeInCount = 0;
    silenceResetDone = 0;
    smoother.clearUnityRun();
    // The slow follower's history was cleared under a running hold or
    // release, so it no longer holds the last magnitudes that the fast path
    // keeps: a hold finishes and a release rewrites all 39 within 78 frames.
    settleFrames = 2 * HoldRelease::kHistoryLength + 2;
}

void MaximizerEffect::suspend() { resetState(); }

void MaximizerEffect::resume() {
    resetState();
    if (spectrumParam.load(std::memory_order_relaxed) < kSwitchThreshold) {
        spectrumOff.store(0.0f, std::memory_order_relaxed);
    }
}

void MaximizerEffect::resetState() {
    leaveFastPath();
    silenceCount = 0;
    signalActive = 0;
    spectrumOff.store(1.0f, std::memory_order_relaxed);
    // The editor sees an empty spectrum and silent meters.
    spectrum.clear();
    meters.clear();
    delayWritePos = 0;
    for (std::int32_t i = 0; i < kDelayLength; ++i) {
        delayLeft[i] = 0.0;
        delayRight[i] = 0.0;
    }
    smoother.reset();
    fadeInCount = 0;
    dcBlockLeft.clear();
    dcBlockRight.clear();
    peakHold.clear();
    peakHoldSmoothed.clear();
    silenceResetDone = 0;
}

// --- the audio loop ----------------------------------------------------------

void MaximizerEffect::processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) {
    runBlock<false>(inputs, outputs, sampleFrames);
}

void MaximizerEffect::process(float** inputs, float** outputs, std::int32_t sampleFrames) {
    runBlock<true>(inputs, outputs, sampleFrames);
}

void MaximizerEffect::meterReport() noexcept {
    meters.report();
    setDisplayValue(kMeterLeft, static_cast<float>(meters.getPeakLeft()));
    meters.restart();
}

void MaximizerEffect::spectrumFrameEnd() noexcept {
    // The sample after a full frame is not captured.
    if (spectrum.isCapturing()) {
        deliverSpectrum(kSpectrumLeft, spectrum.capturedLeft(), spectrum.capturedRight());
    }
    spectrum.advanceCycle();
}

// Legend of the loop's state (all counted in samples):
//  fadeInCount      fade-in steps used; the ramp runs while it is at most 20
//                   and advances on the way in and again on the way out
//  silenceCount     consecutive silent inputs (|L|, |R| < 1e-5), parked at 50
//  signalActive     a non-silent sample came since the last silent stretch
//  silenceResetDone the silent path has cleared the detector state already
//  delayWritePos    next write position of the 40-entry delay lines; reading
//                   one past it gives the sample written 39 samples earlier
//  metered          samples since the last meter report (a report every 4097)
//  meterPeak        running output peaks since that report, linear
//  captured         position in the current 2048-sample spectrum frame
//  capturing        that frame is captured, not skipped
// These live in locals for the block and go back to the fields (the last four
// to MeterFeed and SpectrumFeed, whose inline steps work on the locals) at its
// end and before every call out of the loop. Both channels travel as one SSE2
// register (lane 0 left, lane 1 right), as do the DC means and meter peaks.
template <bool Accumulate>
void MaximizerEffect::runExact(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                               std::int32_t frames) noexcept {
    using namespace branchless;
    delayZeros = 0;

    const __m128d zero = _mm_setzero_pd();
    const __m128d silence = _mm_set1_pd(kSilence);
    const __m128d limit = _mm_set1_pd(kLimit);
    const __m128d negativeLimit = _mm_set1_pd(-kLimit);
    const __m128d dcCoeff = _mm_set_pd(dcBlockRight.getCoeff(), dcBlockLeft.getCoeff());
    __m128d dcMean = _mm_set_pd(dcBlockRight.getMean(), dcBlockLeft.getMean());
    std::int32_t fade = fadeInCount;
    std::int32_t silentRun = silenceCount;
    std::int32_t activeSignal = signalActive;
    std::int32_t resetDone = silenceResetDone;
    std::int32_t writePos = delayWritePos;
    __m128d meterPeak = meters.getPeaks();
    std::int32_t metered = meters.getCount();
    std::int32_t captured = spectrum.getPosition();
    bool capturing = spectrum.isCapturing();

    const auto storeState = [&] {
        fadeInCount = fade;
        silenceCount = silentRun;
        signalActive = activeSignal;
        silenceResetDone = resetDone;
        delayWritePos = writePos;
        meters.store(meterPeak, metered);
        spectrum.setPosition(captured);
        dcBlockLeft.setMean(_mm_cvtsd_f64(dcMean));
        dcBlockRight.setMean(_mm_cvtsd_f64(_mm_unpackhi_pd(dcMean, dcMean)));
    };
    const auto report = [&] {
        storeState();
        meterReport();
        meterPeak = meters.getPeaks();
        metered = meters.getCount();
    };
    const auto frameEnd = [&] {
        storeState();
        spectrumFrameEnd();
        captured = spectrum.getPosition();
        capturing = spectrum.isCapturing();
    };

    for (std::int32_t n = 0; n < frames; ++n) {
        __m128d x = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(&inLeft[n]), _mm_load_ss(&inRight[n])));
        // A NaN or infinity (x - x is not 0) would poison every running state
        // for good: it counts as 0.
        x = _mm_and_pd(x, _mm_cmpeq_pd(_mm_sub_pd(x, x), zero));
        if (fade <= kFadeInLength) {
            x = _mm_mul_pd(x, _mm_set1_pd(fadeInRamp[fade]));
            ++fade;
        }

        bool active;
        if (_mm_movemask_pd(_mm_cmplt_pd(absolute(x), silence)) == 3) {
            ++silentRun;
            if (silentRun > kSilenceRun) {
                silentRun = 50;
                activeSignal = 0;
                active = false;
            } else {
                active = activeSignal != 0;
            }
        } else {
            silentRun = 0;
            activeSignal = 1;
            active = true;
        }

        // Masks rather than branches: a wrap every 40 samples defeats predictors.
        writePos &= -static_cast<std::int32_t>(writePos < kDelayLength);
        const std::int32_t readPos = (writePos + 1) & -static_cast<std::int32_t>(writePos + 1 < kDelayLength);

        if (!active) {
            if (resetDone == 0) {
                smoother.reset();
                peakHold.clear();
                peakHoldSmoothed.clear();
                resetDone = 1;
                dcMean = zero;
            }
            MeterFeed::skip(metered, report);
            spectrum.captureSilence(captured, capturing, frameEnd);
            delayLeft[writePos] = 0.0;
            delayRight[writePos] = 0.0;
            ++writePos;
            if (!Accumulate) {
                outLeft[n] = 0.0f;
                outRight[n] = 0.0f;
            }
            continue;
        }

        resetDone = 0;
        // DC removal: the input minus the mean as it stood before this sample.
        const __m128d dcFree = flushSubnormalRarely(_mm_sub_pd(x, dcMean));
        dcMean = flushSubnormalRarely(_mm_add_pd(dcMean, _mm_mul_pd(dcCoeff, dcFree)));
        const __m128d gained = _mm_mul_pd(dcFree, _mm_set1_pd(makeUpGain.load(std::memory_order_relaxed)));
        _mm_storel_pd(&delayLeft[writePos], gained);
        _mm_storeh_pd(&delayRight[writePos], gained);
        ++writePos;

        // The louder channel's magnitude (the followers ignore the sign).
        const __m128d magnitude = absolute(gained);
        const double detector = _mm_cvtsd_f64(_mm_max_sd(magnitude, _mm_unpackhi_pd(magnitude, magnitude)));
        const double fast = peakHold.followerStep(detector);
        const double slow = peakHoldSmoothed.followerStep(detector);
        const double envelope = fast > slow ? fast : slow;

        const double target = envelope >= kLimit ? kLimit / envelope : 1.0;
        const __m128d gain = _mm_min_sd(_mm_set_sd(smoothGain(target)), _mm_set_sd(1.0));
        const __m128d delayed = _mm_loadh_pd(_mm_load_sd(&delayLeft[readPos]), &delayRight[readPos]);
        __m128d out = flushSubnormalRarely(_mm_mul_pd(delayed, _mm_unpacklo_pd(gain, gain)));
        out = _mm_min_pd(_mm_max_pd(out, negativeLimit), limit);
        out = _mm_mul_pd(out, _mm_set1_pd(ceilingGain.load(std::memory_order_relaxed)));

        MeterFeed::add(metered, meterPeak, out, metersParam, report);
        spectrum.capture(captured, capturing, out, spectrumOff, frameEnd);

        if (fade <= kFadeInLength) {
            out = _mm_mul_pd(out, _mm_set1_pd(fadeInRamp[fade]));
            ++fade;
        }
        __m128 result = _mm_cvtpd_ps(out);
        if (Accumulate) {
            result = _mm_add_ps(result, _mm_unpacklo_ps(_mm_load_ss(&outLeft[n]), _mm_load_ss(&outRight[n])));
        }
        _mm_store_ss(&outLeft[n], result);
        _mm_store_ss(&outRight[n], _mm_shuffle_ps(result, result, 1));
    }
    storeState();
}

void MaximizerEffect::leaveFastPath() noexcept {
    if (fastLive) {
        fastLimiter.leave(dcBlockLeft, dcBlockRight, peakHold, peakHoldSmoothed, smoother, delayLeft, delayRight,
                          delayWritePos);
        fastLive = false;
        delayZeros = 0;
    }
}

template <bool Accumulate>
bool MaximizerEffect::runSegment(float** outputs, std::int32_t begin, std::int32_t frames) noexcept {
    if (!fastLive) {
        if (!fastLimiter.enter(dcBlockLeft, dcBlockRight, peakHold, peakHoldSmoothed, smoother, delayLeft, delayRight,
                               delayWritePos)) {
            return false;
        }
        fastLive = true;
    } else if (!fastLimiter.meansInRange()) {
        return false;
    }
    // Parameters are read once per segment.
    const FastLimiter::Parameters parameters{
        makeUpGain.load(std::memory_order_relaxed), ceilingGain.load(std::memory_order_relaxed),
        peakHoldSmoothed.getAttackCoeff(), metersParam.load(std::memory_order_relaxed) < 0.5f,
        spectrumOff.load(std::memory_order_relaxed) < 0.5f};
    const __m128d peaks = meters.getPeaks();
    double peakLeft = _mm_cvtsd_f64(peaks);
    double peakRight = _mm_cvtsd_f64(_mm_unpackhi_pd(peaks, peaks));
    const FastLimiter::Outputs out{outputs[0] + begin,  outputs[1] + begin, spectrum.runLeft(),
                                   spectrum.runRight(), &peakLeft,          &peakRight};
    if (!fastLimiter.process<Accumulate>(frames, parameters, out)) {
        return false;
    }
    // Every frame was active and not silent, none reached a call out.
    silenceCount = 0;
    signalActive = 1;
    silenceResetDone = 0;
    meters.store(_mm_set_pd(peakRight, peakLeft), meters.getCount() + frames);
    spectrum.setPosition(spectrum.getPosition() + frames);
    fastFrames += frames;
    return true;
}

template <bool Accumulate>
void MaximizerEffect::runSilence(float** outputs, std::int32_t begin, std::int32_t frames) noexcept {
    if (!Accumulate) {
        std::memset(outputs[0] + begin, 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(outputs[1] + begin, 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    if (spectrum.isCapturing()) {
        std::memset(spectrum.runLeft(), 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(spectrum.runRight(), 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    spectrum.setPosition(spectrum.getPosition() + frames);
    meters.store(meters.getPeaks(), meters.getCount() + frames);
    fastFrames += frames;
    silenceCount = silenceCount + frames > kSilenceRun ? 50 : silenceCount + frames;
    // Zeros into the delay lines at the next `frames` positions, unless they
    // hold zeros only since the silent path last wrote all 40.
    const std::int32_t at = delayWritePos < kDelayLength ? delayWritePos : 0;
    if (delayZeros < kDelayLength) {
        if (frames >= kDelayLength) {
            std::memset(delayLeft, 0, sizeof delayLeft);
            std::memset(delayRight, 0, sizeof delayRight);
        } else {
            // Up to the end of the lines, then from their start.
            const std::int32_t first = frames < kDelayLength - at ? frames : kDelayLength - at;
            std::memset(delayLeft + at, 0, sizeof(double) * static_cast<std::size_t>(first));
            std::memset(delayRight + at, 0, sizeof(double) * static_cast<std::size_t>(first));
            std::memset(delayLeft, 0, sizeof(double) * static_cast<std::size_t>(frames - first));
            std::memset(delayRight, 0, sizeof(double) * static_cast<std::size_t>(frames - first));
        }
        delayZeros = delayZeros + frames < kDelayLength ? delayZeros + frames : kDelayLength;
    }
    delayWritePos = (at + frames - 1) % kDelayLength + 1;
}

// The block is cut into segments for the fast path, at most
// FastLimiter::kMaxSegment frames long, in which nothing unusual happens: no
// fade-in, no frame within the settling time after a sample-rate change, no
// meter report or spectrum frame end (the frames that call out), no silent or
// non-finite input frame. Every other frame goes through the per-sample loop;
// the state moves between the two forms only when the path changes. Long
// silence on the silent path is handled in one step per stretch.
//
// Parameters are read once per segment: a change between blocks applies from
// the next block's first frame, one made inside a call out (which always runs
// in the per-sample loop) from the next frame, and one from another thread
// during a block at the latest from the next segment.
template <bool Accumulate>
void MaximizerEffect::runBlock(float** inputs, float** outputs, std::int32_t sampleFrames) noexcept {
    std::int32_t n = 0;
    while (n < sampleFrames) {
        const std::int32_t remaining = sampleFrames - n;
        std::int32_t exact = remaining;
        if (!exactOnly && settleFrames == 0 && fadeInCount > kFadeInLength) {
            // Frames before the next meter report or spectrum frame end.
            std::int32_t room = remaining;
            const std::int32_t toReport = MeterFeed::kPeriod - meters.getCount();
            const std::int32_t toFrameEnd = kSpectrumFrameLength - spectrum.getPosition();
            room = room < toReport ? room : toReport;
            room = room < toFrameEnd ? room : toFrameEnd;
            if (room <= 0) {
                exact = 1;
            } else {
                // On the silent path silence is the likely answer, so it is
                // asked first; elsewhere a signal is.
                const bool silentPath = signalActive == 0 && silenceResetDone != 0;
                std::int32_t quiet = silentPath ? fastLimiter.scanSilence(inputs[0] + n, inputs[1] + n, room) : 0;
                if (quiet == 0) {
                    const std::int32_t good = fastLimiter.scan(inputs[0] + n, inputs[1] + n, room);
                    if (good > 0) {
                        if (!runSegment<Accumulate>(outputs, n, good)) {
                            // Redone from the scan's copy of the inputs: the
                            // segment may have written outputs already, and
                            // the outputs may be the inputs.
                            leaveFastPath();
                            fastLimiter.unpackInput(good);
                            runExact<Accumulate>(fastLimiter.inputLeft(), fastLimiter.inputRight(), outputs[0] + n,
                                                 outputs[1] + n, good);
                        }
                        n += good;
                        continue;
                    }
                    quiet = silentPath ? 0 : fastLimiter.scanSilence(inputs[0] + n, inputs[1] + n, room);
                }
                if (quiet > 0 && silentPath) {
                    leaveFastPath();
                    runSilence<Accumulate>(outputs, n, quiet);
                    n += quiet;
                    continue;
                }
                // A silent stretch reaches the silent path (and its reset)
                // within 41 frames; a non-finite sample beside a loud one
                // takes one frame.
                exact = quiet > 0 ? (quiet < kSilenceRun + 1 ? quiet : kSilenceRun + 1) : 1;
            }
        } else if (!exactOnly) {
            // The fade advances at least one step per frame.
            exact = fadeInCount <= kFadeInLength ? kFadeInLength + 1 - fadeInCount : settleFrames;
            exact = exact < remaining ? exact : remaining;
            settleFrames = settleFrames > exact ? settleFrames - exact : 0;
        }
        leaveFastPath();
        runExact<Accumulate>(inputs[0] + n, inputs[1] + n, outputs[0] + n, outputs[1] + n, exact);
        n += exact;
    }
}

template void MaximizerEffect::runBlock<false>(float**, float**, std::int32_t) noexcept;
template void MaximizerEffect::runBlock<true>(float**, float**, std::int32_t) noexcept;
