// Helpers shared by the fuzz targets: a host callback that answers the version
// request, float values that hosts get wrong, and the failure report.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/VstInterface.h"

namespace fuzz {

// Stops the run with a message; libFuzzer keeps the input that led here.
[[noreturn]] inline void fail(const char* what, double a = 0.0, double b = 0.0) {
    std::fprintf(stderr, "invariant broken: %s (%.17g, %.17g)\n", what, a, b);
    std::abort();
}

inline void check(bool condition, const char* what, double a = 0.0, double b = 0.0) {
    if (!condition) {
        fail(what, a, b);
    }
}

// ORVANTA_FUZZ_TRACE set: the targets print what they do (for replaying a crash).
inline bool tracing() {
    static const bool on = std::getenv("ORVANTA_FUZZ_TRACE") != nullptr;
    return on;
}

__attribute__((format(printf, 1, 2))) inline void trace(const char* format, ...) {
    if (!tracing()) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

// Host callback: answers the version request and counts what the plug-in asks.
struct HostLog {
    std::int32_t automations = 0;
    std::int32_t beginEdits = 0;
    std::int32_t endEdits = 0;
    std::int32_t idles = 0;
    std::int32_t others = 0;
};
inline HostLog& hostLog() {
    static HostLog log;
    return log;
}

inline VstIntPtr VSTCALLBACK fuzzHost(AEffect*, std::int32_t opcode, std::int32_t, VstIntPtr, void*, float opt) {
    HostLog& log = hostLog();
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterAutomate:
        // The plug-in reports what it set: a parameter value in 0..1.
        check(opt >= 0.0f && opt <= 1.0f, "automated value outside 0..1", opt);
        ++log.automations;
        return 0;
    case audioMasterBeginEdit:
        ++log.beginEdits;
        return 0;
    case audioMasterEndEdit:
        ++log.endEdits;
        return 0;
    case audioMasterIdle:
        ++log.idles;
        return 0;
    default:
        ++log.others;
        return 0;
    }
}

// A float a host might send: one of the values that break careless code, or
// any bit pattern.
inline float consumeNastyFloat(FuzzedDataProvider& data) {
    static const float table[] = {0.0f,
                                  -0.0f,
                                  0.5f,
                                  1.0f,
                                  -1.0f,
                                  0.4999999f,
                                  1.0000001f,
                                  2.0f,
                                  1e-5f,
                                  -1e-5f,
                                  1e30f,
                                  -1e30f,
                                  std::numeric_limits<float>::max(),
                                  -std::numeric_limits<float>::max(),
                                  std::numeric_limits<float>::denorm_min(),
                                  -std::numeric_limits<float>::denorm_min(),
                                  std::numeric_limits<float>::min() / 2.0f,
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN(),
                                  -std::numeric_limits<float>::quiet_NaN(),
                                  44100.0f,
                                  96000.0f,
                                  8000.0f,
                                  1.0e7f};
    const auto pick = data.ConsumeIntegral<std::uint8_t>();
    if (pick < 2 * sizeof table / sizeof table[0]) {
        return table[pick % (sizeof table / sizeof table[0])];
    }
    const auto bits = data.ConsumeIntegral<std::uint32_t>();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// An index that is mostly near the interesting range, sometimes anything.
inline std::int32_t consumeIndex(FuzzedDataProvider& data) {
    if (data.ConsumeBool()) {
        return data.ConsumeIntegralInRange<std::int32_t>(-2, 12);
    }
    return data.ConsumeIntegral<std::int32_t>();
}

} // namespace fuzz
