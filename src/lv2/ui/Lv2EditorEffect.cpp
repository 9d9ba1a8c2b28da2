#include "lv2/ui/Lv2EditorEffect.h"

#include <cmath>

#include "lv2/Lv2Ports.h"

Lv2EditorEffect::Lv2EditorEffect(LV2UI_Write_Function writeFunction, LV2UI_Controller hostController,
                                 EffectBase* dspEffect, const LV2UI_Touch* touchFeature)
    : EffectBaseEx(nullptr, maximizer::kNumPrograms, maximizer::kNumParams), write(writeFunction),
      controller(hostController), dsp(dspEffect), touch(touchFeature) {
    // The ports' defaults until the host reports their values.
    for (std::int32_t i = 0; i < lv2port::parameterCount; ++i) {
        values[i] = i == maximizer::kCeiling ? 1.0f : 0.0f;
    }
}

void Lv2EditorEffect::portChanged(std::uint32_t port, float value) {
    if (port >= lv2port::firstParameterPort && port < lv2port::firstParameterPort + lv2port::parameterCount) {
        const std::int32_t index = std::int32_t(port - lv2port::firstParameterPort);
        setParameter(index, lv2port::effectValue(index, value));
    } else if (port == lv2port::meterLeft || port == lv2port::meterRight) {
        (port == lv2port::meterLeft ? meterLeft : meterRight) = std::isfinite(value) ? value : 0.0f;
        if (editor != nullptr) {
            editor->postMetersUpdate();
        }
    }
}

void Lv2EditorEffect::pollSpectrum() {
    if (dsp == nullptr || editor == nullptr) {
        return;
    }
    // Taking the newest frame swaps it in as the reader's frame, another
    // buffer than before: a new address means a new frame since the last
    // idle. The editor redraws once for it, as for the effect's own request.
    void* frame = dsp->getDisplayBuffer(maximizer::kSpectrumLeft);
    if (frame != lastFrame) {
        lastFrame = frame;
        editor->postSpectrumUpdate();
    }
}

void Lv2EditorEffect::setParameter(std::int32_t index, float value) {
    if (index < 0 || index >= lv2port::parameterCount || std::isnan(value)) {
        return;
    }
    values[index] = std::fmin(std::fmax(value, 0.0f), 1.0f);
    if (editor != nullptr) {
        editor->setParameter(index, values[index]);
    }
}

void Lv2EditorEffect::setParameterAutomated(std::int32_t index, float value) {
    if (index < 0 || index >= lv2port::parameterCount || std::isnan(value)) {
        return;
    }
    // The editor shows what the DSP makes of the port value: a ceiling
    // dragged into the unity zone reads -0.1 dB, as the DSP applies it.
    const float port = lv2port::portValue(index, std::fmin(std::fmax(value, 0.0f), 1.0f));
    setParameter(index, lv2port::effectValue(index, port));
    if (write != nullptr) {
        write(controller, lv2port::firstParameterPort + std::uint32_t(index), sizeof(float), 0, &port);
    }
}

float Lv2EditorEffect::getParameter(std::int32_t index) {
    if (index >= 0 && index < lv2port::parameterCount) {
        return values[index];
    }
    if (index == maximizer::kSampleRateMHz) {
        return dsp != nullptr ? dsp->getParameter(index) : maximizer::kReferenceSampleRateMHz;
    }
    if (index == maximizer::kSpectrumOff) {
        return dsp != nullptr ? dsp->getParameter(index) : 1.0f; // no frames: the analyser reads as off
    }
    return 0.0f;
}

void* Lv2EditorEffect::getDisplayBuffer(std::int32_t index) {
    return dsp != nullptr ? dsp->getDisplayBuffer(index) : nullptr;
}

float Lv2EditorEffect::getDisplayValue(std::int32_t index) {
    if (index == maximizer::kMeterLeft) {
        return meterLeft;
    }
    return index == maximizer::kMeterRight ? meterRight : 0.0f;
}

bool Lv2EditorEffect::beginEdit(std::int32_t index) {
    if (touch == nullptr || index < 0 || index >= lv2port::parameterCount) {
        return false;
    }
    touch->touch(touch->handle, lv2port::firstParameterPort + std::uint32_t(index), true);
    return true;
}

bool Lv2EditorEffect::endEdit(std::int32_t index) {
    if (touch == nullptr || index < 0 || index >= lv2port::parameterCount) {
        return false;
    }
    touch->touch(touch->handle, lv2port::firstParameterPort + std::uint32_t(index), false);
    return true;
}
