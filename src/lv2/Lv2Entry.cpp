// The DSP binary's entry: the LV2 descriptor a host finds through
// lv2_descriptor. Compiled into the module itself so that the export stays.
#include <lv2/core/lv2.h>

#include <new>

#include "lv2/Lv2Maximizer.h"

namespace {

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const*) {
    // The effect refuses rates outside 1 Hz..10 MHz and keeps 44100; so does the instance.
    return new (std::nothrow) Lv2Maximizer(sampleRate);
}

void connectPort(LV2_Handle instance, uint32_t port, void* data) {
    static_cast<Lv2Maximizer*>(instance)->connect(port, data);
}

void activate(LV2_Handle instance) { static_cast<Lv2Maximizer*>(instance)->activate(); }

void run(LV2_Handle instance, uint32_t frames) { static_cast<Lv2Maximizer*>(instance)->run(frames); }

void deactivate(LV2_Handle instance) { static_cast<Lv2Maximizer*>(instance)->deactivate(); }

void cleanup(LV2_Handle instance) { delete static_cast<Lv2Maximizer*>(instance); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor descriptor = {ORVANTA_LV2_URI, instantiate, connectPort,  activate, run,
                                   deactivate,      cleanup,     extensionData};

} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &descriptor : nullptr; }
