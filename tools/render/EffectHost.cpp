/*
 * Hosts one VST 2 effect record. open instantiates it through the library, checks the record,
 * registers it so the static host callback can find this instance, and sends effOpen, the sample
 * rate and the block size. Parameter, program and text queries go straight to the record's
 * functions or its dispatcher. resume and suspend keep a flag so their calls pair up, and close
 * suspends, sends effClose and unregisters, once. process chooses a processing entry and maps two
 * channels onto the effect's channel count; processInterleaved splits and rejoins frames through
 * planar scratch buffers.
 */
#include "EffectHost.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "engine/MaximizerContract.h"
#include "loader/PluginLibrary.h"

namespace {

// The host callback receives only the effect record, so each instance is
// found through this table. While the entry runs the record does not exist
// yet; the instance being created is then the one of the calling thread.
std::mutex registryMutex;
// Filled by open and emptied by close; guarded by registryMutex because instances on other threads
// share it.
std::unordered_map<const AEffect*, const EffectHost*> registry;
// Set only around the library's entry call, and only on the calling thread.
thread_local const EffectHost* instanceBeingCreated = nullptr;

// A null or unknown record falls back to the instance being created on this thread, which answers
// callbacks made from inside the entry. Outside the entry this is null, and the callback answers
// 0.
const EffectHost* lookUp(const AEffect* effect) {
    if (effect != nullptr) {
        std::lock_guard<std::mutex> lock(registryMutex);
        const auto found = registry.find(effect);
        if (found != registry.end()) {
            return found->second;
        }
    }
    return instanceBeingCreated;
}

constexpr VstIntPtr kHostVstVersion = 2400;
// Text buffers handed to the effect: far larger than the published sizes,
// as effects often write more than they should.
constexpr std::size_t kTextBufferBytes = 256;

} // namespace

EffectHost::EffectHost(double sampleRate, int blockSize) : rate(sampleRate), maxFrames(blockSize) {}

EffectHost::~EffectHost() { close(); }

VstIntPtr VSTCALLBACK EffectHost::hostCallback(AEffect* effect, std::int32_t opcode, std::int32_t, VstIntPtr, void*,
                                               float) {
    // Answered without needing an instance, so an effect that asks before it is registered still
    // gets the version.
    if (opcode == audioMasterVersion) {
        return kHostVstVersion;
    }
    const EffectHost* host = lookUp(effect);
    return host != nullptr ? host->answer(opcode) : 0;
}

VstIntPtr EffectHost::answer(std::int32_t opcode) const {
    switch (opcode) {
    case audioMasterGetSampleRate:
        // Truncated to whole hertz: 44100.0 gives 44100.
        return static_cast<VstIntPtr>(rate);
    case audioMasterGetBlockSize:
        return maxFrames;
    default:
        return 0;
    }
}

VstIntPtr EffectHost::dispatch(std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr, float opt) const {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

bool EffectHost::open(const PluginLibrary& library) {
    // Cleared as soon as the entry returns, so later callbacks on this thread with unknown records
    // do not reach this instance.
    instanceBeingCreated = this;
    AEffect* created = library.instantiate(hostCallback);
    instanceBeingCreated = nullptr;
    if (created == nullptr) {
        lastError = "the plug-in refused to start (its entry answered null)";
        return false;
    }
    if (created->magic != kEffectMagic || created->dispatcher == nullptr) {
        lastError = "the plug-in's entry did not answer a VST 2 effect record";
        return false;
    }
    if (created->processReplacing == nullptr && created->process == nullptr) {
        lastError = "the plug-in has no audio processing entry";
        return false;
    }
    // Zero inputs or outputs, or more than 64 of either, are refused. Counts in between are served
    // through the spare buffers.
    if (created->numInputs < 1 || created->numOutputs < 1 || created->numInputs > 64 || created->numOutputs > 64) {
        lastError = "the plug-in has " + std::to_string(created->numInputs) + " inputs and " +
                    std::to_string(created->numOutputs) + " outputs; an effect with 1 or 2 of each is needed";
        return false;
    }
    {
        // Registered before effOpen, so callbacks made during setup find this instance.
        std::lock_guard<std::mutex> lock(registryMutex);
        registry[created] = this;
    }
    effect = created;

    // Channels beyond the second get silence in and are ignored out.
    const int inputs = std::max(effect->numInputs, 2);
    const int outputs = std::max(effect->numOutputs, 2);
    // At least two pointers each, so process can always fill slots 0 and 1. Every slot starts on
    // its own zeroed buffer of maxFrames; for example, 1 input and 1 output gives 4 buffers. Slots
    // that process does not set stay on these buffers.
    spareBuffers.assign(static_cast<std::size_t>(inputs + outputs), std::vector<float>(maxFrames, 0.0f));
    inputPointers.resize(inputs);
    outputPointers.resize(outputs);
    for (int i = 0; i < inputs; ++i) {
        inputPointers[i] = spareBuffers[i].data();
    }
    for (int i = 0; i < outputs; ++i) {
        outputPointers[i] = spareBuffers[inputs + i].data();
    }

    // Four blocks laid end to end: left in, right in, left out, right out.
    planar.assign(static_cast<std::size_t>(4 * maxFrames), 0.0f);

    dispatch(effOpen);
    // The rate travels in the float argument and the block size in the value argument.
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    dispatch(effSetBlockSize, 0, maxFrames);
    return true;
}

void EffectHost::close() {
    // effect is null before a successful open and after close, so a second call, such as the
    // destructor's after an explicit close, does nothing.
    if (effect == nullptr) {
        return;
    }
    // Suspends first, so the effect is off before it receives effClose.
    suspend();
    dispatch(effClose);
    std::lock_guard<std::mutex> lock(registryMutex);
    registry.erase(effect);
    effect = nullptr;
}

std::string EffectHost::text(std::int32_t opcode, int index) const {
    // Zero-filled and terminated at its last byte. An effect that writes nothing gives an empty
    // string, and one that fills the whole buffer still gives a terminated one.
    char buffer[kTextBufferBytes] = {};
    dispatch(opcode, index, 0, buffer);
    buffer[kTextBufferBytes - 1] = '\0';
    return buffer;
}

std::string EffectHost::parameterName(int index) const { return text(effGetParamName, index); }
std::string EffectHost::parameterDisplay(int index) const { return text(effGetParamDisplay, index); }
std::string EffectHost::parameterLabel(int index) const { return text(effGetParamLabel, index); }

float EffectHost::parameter(int index) const {
    // An effect without a getParameter function reads as 0.
    return effect->getParameter != nullptr ? effect->getParameter(effect, index) : 0.0f;
}

void EffectHost::setParameter(int index, float value) {
    if (effect->setParameter != nullptr) {
        effect->setParameter(effect, index, value);
    }
}

int EffectHost::findParameter(const std::string& name) const {
    // Case folding is per byte with tolower, and the first matching index wins. Each call asks the
    // effect for every name in turn until one matches.
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    const std::string wanted = lower(name);
    for (int i = 0; i < parameterCount(); ++i) {
        if (lower(parameterName(i)) == wanted) {
            return i;
        }
    }
    return -1;
}

// The program index travels in the value argument.
void EffectHost::setProgram(int index) { dispatch(effSetProgram, 0, index); }
int EffectHost::program() const { return static_cast<int>(dispatch(effGetProgram)); }
std::string EffectHost::programName() const { return text(effGetProgramName, 0); }

int EffectHost::setTruePeakMode(bool on) const {
    // Answers whatever the effect returns for the vendor call; EffectSetup treats a positive
    // answer as meaning the mode exists.
    return static_cast<int>(
        dispatch(effVendorSpecific, maximizer::kVendorMagic, maximizer::kVendorTruePeak, nullptr, on ? 1.0f : 0.0f));
}

void EffectHost::resume() {
    // The flag keeps effMainsChanged from being sent twice in a row with the same state.
    if (!resumed) {
        dispatch(effMainsChanged, 0, 1);
        resumed = true;
    }
}

void EffectHost::suspend() {
    if (resumed) {
        dispatch(effMainsChanged, 0, 0);
        resumed = false;
    }
}

void EffectHost::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames) {
    // The effect may write its outputs while still reading its inputs, so
    // both are separate buffers; const is cast away only for the call.
    inputPointers[0] = const_cast<float*>(inLeft);
    // A mono-input effect reads only slot 0; slot 1 stays on its spare buffer.
    if (effect->numInputs >= 2) {
        inputPointers[1] = const_cast<float*>(inRight);
    }
    outputPointers[0] = outLeft;
    const bool stereoOut = effect->numOutputs >= 2;
    if (stereoOut) {
        outputPointers[1] = outRight;
    }
    // processReplacing is used when the effect flags support for it; otherwise the accumulating
    // process is used. If process is null as well, processReplacing is called anyway, and open
    // guarantees it exists in that case.
    if (effect->processReplacing != nullptr && (effect->flags & effFlagsCanReplacing) != 0) {
        effect->processReplacing(effect, inputPointers.data(), outputPointers.data(), frames);
    } else if (effect->process != nullptr) {
        // The accumulating entry adds to what the outputs hold.
        for (std::size_t i = 0; i < outputPointers.size(); ++i) {
            // Every output slot is zeroed, spare ones included, because process adds to what is
            // there.
            std::fill_n(outputPointers[i], frames, 0.0f);
        }
        effect->process(effect, inputPointers.data(), outputPointers.data(), frames);
    } else {
        effect->processReplacing(effect, inputPointers.data(), outputPointers.data(), frames);
    }
    if (!stereoOut) {
        // Copies a mono effect's left output to the right, so callers always receive two outputs.
        std::copy_n(outLeft, frames, outRight);
    }
}

// frames must not exceed the block size, which is the size of each planar block. Any channel count
// other than 1 is read as two interleaved channels.
void EffectHost::processInterleaved(const float* in, float* out, int frames, int channels) {
    float* inLeft = planar.data();
    float* inRight = inLeft + maxFrames;
    float* outLeft = inRight + maxFrames;
    float* outRight = outLeft + maxFrames;
    // Mono goes into both inputs, so a stereo effect sees the same signal on each side.
    if (channels == 1) {
        std::copy_n(in, frames, inLeft);
        std::copy_n(in, frames, inRight);
    } else {
        for (int i = 0; i < frames; ++i) {
            inLeft[i] = in[2 * i];
            inRight[i] = in[2 * i + 1];
        }
    }
    process(inLeft, inRight, outLeft, outRight, frames);
    if (channels == 1) {
        std::copy_n(outLeft, frames, out);
    } else {
        for (int i = 0; i < frames; ++i) {
            out[2 * i] = outLeft[i];
            out[2 * i + 1] = outRight[i];
        }
    }
}
