// The host callback of tests that need a host only to be created: it answers
// the version request (any other answer than 0 lets main build the effect)
// and nothing else.
#pragma once

#include <cstdint>

#include "host/VstInterface.h"

inline VstIntPtr VSTCALLBACK testHost(AEffect*, std::int32_t opcode, std::int32_t, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}
