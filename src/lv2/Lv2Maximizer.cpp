/*
 * Drives MaximizerEffect from LV2 ports. The constructor points the instance-access record at the
 * effect and sets its rate, and activate and deactivate map to resume and suspend. run() first
 * hands changed control values to the effect, then processes the block, then writes the latency,
 * meter and reduction outputs; applied[] keeps each parameter port's last value so that a change
 * reaches setParameter once.
 */
#include "lv2/Lv2Maximizer.h"

#include <cmath>
#include <limits>

static_assert(ORVANTA_TRUE_PEAK_LATENCY == maximizer::kLatencySamples + TruePeakDetector::kExtraLatency,
              "the bundle's latency port must reach the true-peak mode's latency");

Lv2Maximizer::Lv2Maximizer(double sampleRateHz) : maximizer(nullptr) {
    // An instance-access UI reads uiEffect at this instance's address; it points at the member
    // effect, so it stays valid as long as the instance does.
    uiEffect = &maximizer;
    maximizer.setSampleRate(static_cast<float>(sampleRateHz));
    // NaN compares unequal to every value, so the first run() hands each connected parameter
    // port's value to the effect.
    for (float& value : applied) {
        value = std::numeric_limits<float>::quiet_NaN();
    }
}

void Lv2Maximizer::connect(std::uint32_t port, void* data) noexcept {
    // Indices at or beyond count are dropped, so ports[] is never written out of range.
    if (port < lv2port::count) {
        ports[port] = static_cast<float*>(data);
    }
}

void Lv2Maximizer::activate() noexcept { maximizer.resume(); }

void Lv2Maximizer::deactivate() noexcept { maximizer.suspend(); }

void Lv2Maximizer::run(std::uint32_t frames) noexcept {
    for (std::int32_t parameter = 0; parameter < lv2port::parameterCount; ++parameter) {
        const float* port = ports[lv2port::firstParameterPort + std::uint32_t(parameter)];
        if (port == nullptr) {
            continue;
        }
        const float value = *port;
        // NaN never equals itself: an unchanged NaN is offered again, and ignored again.
        if (value != applied[parameter]) {
            applied[parameter] = value;
            maximizer.setParameter(parameter, lv2port::effectValue(parameter, value));
        }
    }
    // The true-peak switch between blocks restarts the limiter (as a resume
    // does) and changes the latency reported from this block on.
    if (ports[lv2port::truePeak] != nullptr) {
        // A value of 0.5 or above turns the mode on, so 0.49 reads as off.
        const bool on = *ports[lv2port::truePeak] >= 0.5f;
        if (on != maximizer.isTruePeak()) {
            maximizer.setTruePeak(on);
        }
    }
    if (ports[lv2port::latency] != nullptr) {
        *ports[lv2port::latency] = float(maximizer.getRecord()->initialDelay);
    }
    float* inputs[2] = {ports[lv2port::inLeft], ports[lv2port::inRight]};
    float* outputs[2] = {ports[lv2port::outLeft], ports[lv2port::outRight]};
    if (inputs[0] != nullptr && inputs[1] != nullptr && outputs[0] != nullptr && outputs[1] != nullptr && frames > 0) {
        // processReplacing takes a signed count; LV2 blocks are far below 2^31.
        const std::uint32_t limit = std::uint32_t(std::numeric_limits<std::int32_t>::max());
        maximizer.processReplacing(inputs, outputs, std::int32_t(frames < limit ? frames : limit));
    }
    if (ports[lv2port::meterLeft] != nullptr) {
        *ports[lv2port::meterLeft] = maximizer.getDisplayValue(maximizer::kMeterLeft);
    }
    if (ports[lv2port::meterRight] != nullptr) {
        *ports[lv2port::meterRight] = maximizer.getDisplayValue(maximizer::kMeterRight);
    }
    const double lowest = maximizer.takeLowestGain();
    if (ports[lv2port::reduction] != nullptr) {
        // A lowest gain of 0.5 gives -20·log10(0.5) ≈ 6.02 dB, and a gain of 1 or more gives 0. A
        // gain of 0 gives +infinity, which the next line caps at 60.
        const float reduction = lowest < 1.0 ? float(-20.0 * std::log10(lowest)) : 0.0f;
        *ports[lv2port::reduction] = reduction < lv2port::reductionCeilingDb ? reduction : lv2port::reductionCeilingDb;
    }
}
