// A small VST 2 effect for the render tool's tests, independent of the
// Orvanta3 engine: it delays both channels by kLatency samples (and reports
// that latency), applies "Make Up" and "Out Ceiling" gains with the same
// mappings as Orvanta3, and hard-clips at the "Clip" level before the
// ceiling, so that how much it limits is known exactly; "Slow" above 0.5
// makes every processing call take a millisecond longer. Built as several
// modules: RENDER_TEST_NULL makes the entry answer null, and
// RENDER_TEST_NO_ENTRY exports it under a name no host looks for.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "host/VstInterface.h"

namespace {

// Each sample leaves processReplacing this many frames after it enters, and initialDelay reports
// the same count so a host can compensate for it.
constexpr int kLatency = 39;
constexpr int kParameters = 5;
constexpr int kPrograms = 3;
// The order here fixes the parameter indices: 0 ceiling, 1 make-up, 2 mode, 3 clip, 4 slow.
// Setting index 3, as in "--param 3=0.05", moves the clip level.
const char* const kNames[kParameters] = {"Out Ceiling", "Make Up", "Mode", "Clip", "Slow"};
const char* const kProgramNames[kPrograms] = {"First", "Second", "Third"};

// Anything within 0.1 dB of zero maps to exactly unity. Otherwise 10^(dB/20); for example, +6 dB
// gives about 1.995.
double gainOfDb(double db) { return std::fabs(db) >= 0.1 ? std::pow(10.0, db * 0.05) : 1.0; }

struct TestEffect {
    AEffect record{};
    // The defaults are ceiling 1.0 (0 dB), make-up 0 (0 dB) and clip 1.0 (full scale), so a fresh
    // instance only delays.
    float values[kParameters] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    int program = 0;
    float delay[2][kLatency] = {};
    int position = 0;

    // The ceiling maps 0..1 to -24..0 dB (0.875 gives -3 dB); make-up maps 0..1 to 0..+24 dB (0.25
    // gives +6 dB).
    double ceiling() const { return gainOfDb(values[0] * 24.0 - 24.0); }
    double makeUp() const { return gainOfDb(values[1] * 24.0); }
};

TestEffect* self(AEffect* effect) { return static_cast<TestEffect*>(effect->object); }

// At most 31 characters and a terminator are written into the host's buffer.
void copyText(void* ptr, const char* text) { std::snprintf(static_cast<char*>(ptr), 32, "%s", text); }

[[maybe_unused]] VstIntPtr VSTCALLBACK dispatcher(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                                  VstIntPtr value, void* ptr, float) {
    TestEffect* e = self(effect);
    switch (opcode) {
    // The TestEffect owns record, so the AEffect pointer is dangling after this.
    case effClose:
        delete e;
        return 0;
    case effSetProgram:
        // An out-of-range program number leaves the current program unchanged.
        if (value >= 0 && value < kPrograms) {
            e->program = static_cast<int>(value);
        }
        return 0;
    case effGetProgram:
        return e->program;
    case effGetProgramName:
        copyText(ptr, kProgramNames[e->program]);
        return 0;
    case effGetParamName:
        if (index >= 0 && index < kParameters) {
            copyText(ptr, kNames[index]);
        }
        return 0;
    case effGetParamLabel:
        // Only the two gain parameters are labelled in dB.
        copyText(ptr, index == 0 || index == 1 ? "dB" : "");
        return 0;
    case effGetParamDisplay: {
        char text[32] = "";
        if (index == 0) {
            // The same mapping as ceiling(), so the display matches the applied gain.
            std::snprintf(text, sizeof text, "%.1f", e->values[0] * 24.0 - 24.0);
        } else if (index == 1) {
            std::snprintf(text, sizeof text, "%.1f", e->values[1] * 24.0);
        } else if (index == 2) {
            std::snprintf(text, sizeof text, "%s", e->values[2] < 0.5f ? "aggressive" : "smooth");
        } else if (index == 3) {
            std::snprintf(text, sizeof text, "%.3f", e->values[3]);
        }
        copyText(ptr, text);
        return 0;
    }
    case effMainsChanged:
        // Only a resume (nonzero value) clears the delay line and rewinds it, so each run starts
        // from silence.
        if (value != 0) {
            std::memset(e->delay, 0, sizeof e->delay);
            e->position = 0;
        }
        return 0;
    default:
        return 0;
    }
}

[[maybe_unused]] void VSTCALLBACK processReplacing(AEffect* effect, float** inputs, float** outputs,
                                                   std::int32_t frames) {
    TestEffect* e = self(effect);
    const double makeUp = e->makeUp();
    const double ceiling = e->ceiling();
    const double clip = e->values[3];
    // The sleep happens once per call, not per frame, so the added time grows with the number of
    // blocks.
    if (e->values[4] > 0.5f) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::int32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            // The oldest sample is read before the slot is overwritten. Because position cycles
            // through 0..38, input at frame n comes out at n+39.
            const float delayed = e->delay[c][e->position];
            e->delay[c][e->position] = inputs[c][i];
            // Make-up, then clip, then ceiling. For example, 0.5 times +6 dB is about 1.0; clipped
            // at 0.7 it is 0.7; after a -3 dB ceiling it is about 0.495.
            const double limited = std::clamp(delayed * makeUp, -clip, clip);
            outputs[c][i] = static_cast<float>(limited * ceiling);
        }
        // One position serves both channels and advances once per frame.
        e->position = (e->position + 1) % kLatency;
    }
}

[[maybe_unused]] void VSTCALLBACK setParameter(AEffect* effect, std::int32_t index, float value) {
    // An out-of-range index is ignored, and the value is stored unclamped.
    if (index >= 0 && index < kParameters) {
        self(effect)->values[index] = value;
    }
}

[[maybe_unused]] float VSTCALLBACK getParameter(AEffect* effect, std::int32_t index) {
    return index >= 0 && index < kParameters ? self(effect)->values[index] : 0.0f;
}

} // namespace

#if defined(RENDER_TEST_NO_ENTRY)
#define ENTRY_NAME notAPluginEntry
#else
#define ENTRY_NAME VSTPluginMain
#endif

extern "C" __attribute__((visibility("default"))) AEffect* ENTRY_NAME(audioMasterCallback host) {
#if defined(RENDER_TEST_NULL)
    (void)host;
    return nullptr;
#else
    // The entry returns null unless the host answers version 2400 and a positive block size.
    if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) != 2400 ||
        host(nullptr, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f) <= 0) {
        return nullptr;
    }
    // A nothrow allocation makes a failure return null instead of throwing out of the C entry
    // point.
    auto* e = new (std::nothrow) TestEffect;
    if (e == nullptr) {
        return nullptr;
    }
    AEffect& r = e->record;
    r.magic = kEffectMagic;
    r.dispatcher = dispatcher;
    r.setParameter = setParameter;
    r.getParameter = getParameter;
    r.processReplacing = processReplacing;
    r.numPrograms = kPrograms;
    r.numParams = kParameters;
    r.numInputs = 2;
    r.numOutputs = 2;
    r.flags = effFlagsCanReplacing;
    r.initialDelay = kLatency;
    r.ioRatio = 1.0f;
    // This links the record back to its TestEffect, which is what self() casts.
    r.object = e;
    r.uniqueID = fourCharCode('r', 'T', 's', 't');
    r.version = 1;
    return &r;
#endif
}
