/*
 * Extends the effect base with the VST 2 side of the interface. Its dispatcher handles the later
 * opcodes, turns each bool answer into 1 or 0, and hands every opcode it does not name to
 * EffectBase::dispatcher, so the two routers together cover the opcode range. The plug-in-side
 * methods default to refusing or answering 0, and the host-side wrappers pack their arguments into
 * callHost's index, value, ptr and opt slots. The speaker-arrangement helpers manage
 * variable-length blocks with malloc and free: allocateArrangement sizes and zeroes one,
 * deallocateArrangement frees it, and matchArrangement rebuilds a holder as a copy of another
 * arrangement.
 */
#include "host/EffectBaseEx.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Speaker records follow the 8-byte header, as many as the count says; the
// record's declared array length does not bound them.
VstSpeakerProperties* speakerAt(VstSpeakerArrangement* arrangement, std::int32_t index) {
    // The offset is counted in bytes, so index 2 lands at the header size plus two speaker record
    // sizes from the start; callers must keep the index below the block's numChannels.
    auto* bytes = reinterpret_cast<unsigned char*>(arrangement);
    return reinterpret_cast<VstSpeakerProperties*>(bytes + kSpeakerArrangementHeaderBytes +
                                                   sizeof(VstSpeakerProperties) * static_cast<std::size_t>(index));
}

// The low byte of a float truncated toward zero. A float of magnitude 2^31 or
// more is a multiple of 256 (low byte 0), and so are NaN and the infinities
// here: converting those to an integer directly would be undefined.
std::int32_t truncatedLowByte(float value) {
    // The test is written as not-less-than so that NaN fails it too. For example, 258.7 truncates
    // to 258 with low byte 2, and -1.0 gives -1 with low byte 255.
    if (!(std::fabs(value) < 2147483648.0f)) {
        return 0;
    }
    return static_cast<std::int32_t>(value) & 0xFF;
}

} // namespace

EffectBaseEx::EffectBaseEx(audioMasterCallback callback, std::int32_t programs, std::int32_t params)
    : EffectBase(callback, programs, params) {}

std::int32_t EffectBaseEx::dispatcher(std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr, float opt) {
    // flag turns the bool answers of the overridable methods into the 1 or 0 that the host
    // receives.
    const auto flag = [](bool b) -> std::int32_t { return b ? 1 : 0; };
    // The 32-bit copy keeps only the low half of value on 64-bit hosts and is used wherever the
    // method takes an int32.
    const auto value32 = static_cast<std::int32_t>(value);
    switch (opcode) {
    case effProcessEvents:
        return processEvents(static_cast<VstEvents*>(ptr));
    case effCanBeAutomated:
        return flag(canBeAutomated(index));
    case effString2Parameter:
        return flag(string2Parameter(index, static_cast<char*>(ptr)));
    case effGetNumProgramCategories:
        return getNumProgramCategories();
    case effGetProgramNameIndexed:
        return flag(getProgramNameIndexed(value32, index, static_cast<char*>(ptr)));
    case effCopyProgram:
        return flag(copyProgram(index));
    case effConnectInput:
        inputConnected(index, value != 0);
        // The connection notices always answer 1, whatever the override does; a non-zero value
        // means connected.
        return 1;
    case effConnectOutput:
        outputConnected(index, value != 0);
        return 1;
    case effGetInputProperties:
        return flag(getInputProperties(index, static_cast<VstPinProperties*>(ptr)));
    case effGetOutputProperties:
        return flag(getOutputProperties(index, static_cast<VstPinProperties*>(ptr)));
    case effGetPlugCategory:
        return getPlugCategory();
    case effGetCurrentPosition:
        return reportCurrentPosition();
    case effGetDestinationBuffer:
        // The 32-bit interface answers a pointer in the result.
        return static_cast<std::int32_t>(reinterpret_cast<VstIntPtr>(reportDestinationBuffer()));
    case effOfflineNotify:
        return flag(offlineNotify(static_cast<VstAudioFile*>(ptr), value32, index != 0));
    case effOfflinePrepare:
        return flag(offlinePrepare(static_cast<VstOfflineTask*>(ptr), value32));
    case effOfflineRun:
        return flag(offlineRun(static_cast<VstOfflineTask*>(ptr), value32));
    case effProcessVarIo:
        return flag(processVariableIo(static_cast<VstVariableIo*>(ptr)));
    case effSetSpeakerArrangement:
        // Here value carries the input arrangement pointer and ptr carries the output one.
        return flag(setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                          static_cast<VstSpeakerArrangement*>(ptr)));
    case effSetBlockSizeAndSampleRate:
        // The block size travels in value and the sample rate in opt, and both are stored in one
        // step.
        setBlockSizeAndSampleRate(value32, opt);
        return 1;
    case effSetBypass:
        return flag(setBypass(value != 0));
    case effGetEffectName:
        return flag(getEffectName(static_cast<char*>(ptr)));
    case effGetErrorText:
        return flag(getErrorText(static_cast<char*>(ptr)));
    case effGetVendorString:
        return flag(getVendorString(static_cast<char*>(ptr)));
    case effGetProductString:
        return flag(getProductString(static_cast<char*>(ptr)));
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        // The pointer-sized answer of vendorSpecific is cut to the dispatcher's 32-bit return
        // type.
        return static_cast<std::int32_t>(vendorSpecific(index, value, ptr, opt));
    case effCanDo:
        return canDo(static_cast<char*>(ptr));
    case effGetTailSize:
        return getTailSize();
    case effIdle:
        return idle();
    case effGetIcon:
        return static_cast<std::int32_t>(reinterpret_cast<VstIntPtr>(getIcon()));
    case effSetViewPosition:
        return flag(setViewPosition(index, value32));
    case effGetParameterProperties:
        return flag(getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)));
    case effKeysRequired:
        // The answer is inverted: 1 when the effect does not require keys, and 0 when it does.
        return keysRequired() ? 0 : 1;
    case effGetVstVersion:
        return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp: {
        // Without an editor no key is taken, so the answer is 0.
        if (editor == nullptr) {
            return 0;
        }
        VstKeyCode key{};
        // index carries the character, the low byte of value carries the virtual key, and the low
        // byte of opt carries the modifier bits; for example, opt 3.0 gives modifier 3.
        key.character = index;
        key.virt = static_cast<unsigned char>(value & 0xFF);
        key.modifier = static_cast<unsigned char>(truncatedLowByte(opt));
        // Key down and key up share the same packing and differ only in the editor method that is
        // called.
        const std::int32_t used = opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key);
        // -1 means that no view took the key; hosts read any non-zero answer as "used".
        return used == -1 ? 0 : 1;
    }
    case effSetEditKnobMode:
        // The knob mode goes to the editor in value, and the answer is 0 when there is no editor.
        return editor != nullptr ? editor->setKnobMode(value32) : 0;
    case effGetMidiProgramName:
        return getMidiProgramName(index, static_cast<MidiProgramName*>(ptr));
    case effGetCurrentMidiProgram:
        return getCurrentMidiProgram(index, static_cast<MidiProgramName*>(ptr));
    case effGetMidiProgramCategory:
        return getMidiProgramCategory(index, static_cast<MidiProgramCategory*>(ptr));
    case effHasMidiProgramsChanged:
        return flag(hasMidiProgramsChanged(index));
    case effGetMidiKeyName:
        return flag(getMidiKeyName(index, static_cast<MidiKeyName*>(ptr)));
    case effBeginSetProgram:
        return flag(beginSetProgram());
    case effEndSetProgram:
        return flag(endSetProgram());
    case effGetSpeakerArrangement:
        // Both arguments are holders that the override fills: value for the input arrangement and
        // ptr for the output.
        return flag(getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                          static_cast<VstSpeakerArrangement**>(ptr)));
    case effShellGetNextPlugin:
        return getNextShellPlugin(static_cast<char*>(ptr));
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    case effSetTotalSampleToProcess:
        return setTotalSampleToProcess(value32);
    case effSetPanLaw:
        return flag(setPanLaw(value32, opt));
    case effBeginLoadBank:
        return beginLoadBank(static_cast<VstPatchChunkInfo*>(ptr));
    case effBeginLoadProgram:
        return beginLoadProgram(static_cast<VstPatchChunkInfo*>(ptr));
    default:
        // Every other opcode, the VST 1 ones included, goes to the base router, which answers 0
        // for opcodes it does not know.
        return EffectBase::dispatcher(opcode, index, value, ptr, opt);
    }
}

HostEditor* EffectBaseEx::getEditor() { return editor; }
std::int32_t EffectBaseEx::wantEvents(std::int32_t filter) {
    // The filter travels in value, as it does for the time and tempo queries that follow.
    return static_cast<std::int32_t>(callHost(audioMasterWantMidi, 0, filter));
}
VstTimeInfo* EffectBaseEx::getTimeInfo(std::int32_t filter) {
    // The host's answer is read as the address of its time record, so a missing callback gives
    // null.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}
std::int32_t EffectBaseEx::tempoAt(std::int32_t samplePosition) {
    return static_cast<std::int32_t>(callHost(audioMasterTempoAt, 0, samplePosition));
}
std::int32_t EffectBaseEx::processEvents(VstEvents*) { return 0; }
std::int32_t EffectBaseEx::getNumAutomatableParameters() {
    return static_cast<std::int32_t>(callHost(audioMasterGetNumAutomatableParameters));
}
std::int32_t EffectBaseEx::getParameterQuantization() {
    return static_cast<std::int32_t>(callHost(audioMasterGetParameterQuantization));
}
// By default every parameter is reported as automatable.
bool EffectBaseEx::canBeAutomated(std::int32_t) { return true; }
bool EffectBaseEx::string2Parameter(std::int32_t, char*) { return false; }
float EffectBaseEx::reservedFloatQuery(std::int32_t, std::int32_t) { return 0.0f; }
std::int32_t EffectBaseEx::getNumProgramCategories() { return 1; }
bool EffectBaseEx::getProgramNameIndexed(std::int32_t, std::int32_t, char*) { return false; }
bool EffectBaseEx::copyProgram(std::int32_t) { return false; }

// These notifications answer true only when the host returns non-zero.
bool EffectBaseEx::ioChanged() { return callHost(audioMasterIOChanged) != 0; }
bool EffectBaseEx::needIdle() { return callHost(audioMasterNeedIdle) != 0; }
bool EffectBaseEx::sizeWindow(std::int32_t width, std::int32_t height) {
    // The width travels in index and the height in value.
    return callHost(audioMasterSizeWindow, width, height) != 0;
}
float EffectBaseEx::updateSampleRate() {
    const VstIntPtr answer = callHost(audioMasterGetSampleRate);
    // Only a positive answer replaces the stored rate, so without a callback (answer 0) the
    // current value, such as the constructor's 44100, is kept and returned.
    if (answer > 0) {
        sampleRate = static_cast<float>(answer);
    }
    return sampleRate;
}
std::int32_t EffectBaseEx::updateBlockSize() {
    const VstIntPtr answer = callHost(audioMasterGetBlockSize);
    // Block size follows the same rule: the constructor's 1024 stays until the host answers a
    // positive size.
    if (answer > 0) {
        blockSize = static_cast<std::int32_t>(answer);
    }
    return blockSize;
}
std::int32_t EffectBaseEx::getInputLatency() { return static_cast<std::int32_t>(callHost(audioMasterGetInputLatency)); }
std::int32_t EffectBaseEx::getOutputLatency() {
    return static_cast<std::int32_t>(callHost(audioMasterGetOutputLatency));
}
// The pin travels in value, as the published interface has it.
AEffect* EffectBaseEx::getPreviousPlug(std::int32_t pin) {
    return reinterpret_cast<AEffect*>(callHost(audioMasterGetPreviousPlug, 0, pin));
}
AEffect* EffectBaseEx::getNextPlug(std::int32_t pin) {
    return reinterpret_cast<AEffect*>(callHost(audioMasterGetNextPlug, 0, pin));
}

void EffectBaseEx::inputConnected(std::int32_t, bool) {}
void EffectBaseEx::outputConnected(std::int32_t, bool) {}
bool EffectBaseEx::getInputProperties(std::int32_t, VstPinProperties*) { return false; }
bool EffectBaseEx::getOutputProperties(std::int32_t, VstPinProperties*) { return false; }
std::int32_t EffectBaseEx::getPlugCategory() {
    // The category follows the synth flag set by setIsSynth: kPlugCategSynth when it is set,
    // otherwise kPlugCategUnknown.
    return (effectRecord.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}

std::int32_t EffectBaseEx::willReplaceOrAccumulate() {
    return static_cast<std::int32_t>(callHost(audioMasterWillReplaceOrAccumulate));
}
std::int32_t EffectBaseEx::getCurrentProcessLevel() {
    return static_cast<std::int32_t>(callHost(audioMasterGetCurrentProcessLevel));
}
std::int32_t EffectBaseEx::getAutomationState() {
    return static_cast<std::int32_t>(callHost(audioMasterGetAutomationState));
}
void EffectBaseEx::setExtIsAsync(bool state) { setFlag(effFlagsExtIsAsync, state); }
void EffectBaseEx::setExtHasBuffer(bool state) { setFlag(effFlagsExtHasBuffer, state); }
std::int32_t EffectBaseEx::reportCurrentPosition() { return 0; }
float* EffectBaseEx::reportDestinationBuffer() { return nullptr; }
bool EffectBaseEx::offlineRead(VstOfflineTask* task, std::int32_t option, bool readSource) {
    // readSource goes in index as 1 or 0, the option in value and the task in ptr.
    return callHost(audioMasterOfflineRead, readSource ? 1 : 0, option, task) != 0;
}
bool EffectBaseEx::offlineWrite(VstOfflineTask* task, std::int32_t option) {
    return callHost(audioMasterOfflineWrite, 0, option, task) != 0;
}
bool EffectBaseEx::offlineStart(VstAudioFile* audioFiles, std::int32_t numAudioFiles, std::int32_t numNewAudioFiles) {
    // The count of new files travels in index and the count of existing files in value.
    return callHost(audioMasterOfflineStart, numNewAudioFiles, numAudioFiles, audioFiles) != 0;
}
bool EffectBaseEx::offlineGetCurrentPass() { return callHost(audioMasterOfflineGetCurrentPass) != 0; }
bool EffectBaseEx::offlineGetCurrentMetaPass() { return callHost(audioMasterOfflineGetCurrentMetaPass) != 0; }
bool EffectBaseEx::offlineNotify(VstAudioFile*, std::int32_t, bool) { return false; }
bool EffectBaseEx::offlinePrepare(VstOfflineTask*, std::int32_t) { return false; }
bool EffectBaseEx::offlineRun(VstOfflineTask*, std::int32_t) { return false; }
std::int32_t EffectBaseEx::reservedQueryA() { return 0; }
std::int32_t EffectBaseEx::reservedQueryB() { return 0; }

std::int32_t EffectBaseEx::setOutputSampleRate(float rate) {
    // The rate travels in opt, the call's only float slot.
    return static_cast<std::int32_t>(callHost(audioMasterSetOutputSampleRate, 0, 0, nullptr, rate));
}
VstSpeakerArrangement* EffectBaseEx::getInputSpeakerArrangement() {
    return reinterpret_cast<VstSpeakerArrangement*>(callHost(audioMasterGetInputSpeakerArrangement));
}
VstSpeakerArrangement* EffectBaseEx::getOutputSpeakerArrangement() {
    return reinterpret_cast<VstSpeakerArrangement*>(callHost(audioMasterGetSpeakerArrangement));
}
bool EffectBaseEx::getHostVendorString(char* text) { return callHost(audioMasterGetVendorString, 0, 0, text) != 0; }
bool EffectBaseEx::getHostProductString(char* text) { return callHost(audioMasterGetProductString, 0, 0, text) != 0; }
std::int32_t EffectBaseEx::getHostVendorVersion() {
    return static_cast<std::int32_t>(callHost(audioMasterGetVendorVersion));
}
VstIntPtr EffectBaseEx::hostVendorSpecific(std::int32_t index, VstIntPtr value, void* ptr, float opt) {
    return callHost(audioMasterVendorSpecific, index, value, ptr, opt);
}
bool EffectBaseEx::canHostDo(char* text) { return callHost(audioMasterCanDo, 0, 0, text) != 0; }

void EffectBaseEx::setIsSynth(bool state) { setFlag(effFlagsIsSynth, state); }
void EffectBaseEx::setNoSoundInStop(bool state) { setFlag(effFlagsNoSoundInStop, state); }
std::int32_t EffectBaseEx::getHostLanguage() { return static_cast<std::int32_t>(callHost(audioMasterGetLanguage)); }
void* EffectBaseEx::openWindow(VstWindow* window) {
    // The host's answer is turned back into a pointer, so an answer of 0 becomes null.
    return reinterpret_cast<void*>(callHost(audioMasterOpenWindow, 0, 0, window));
}
bool EffectBaseEx::closeWindow(VstWindow* window) { return callHost(audioMasterCloseWindow, 0, 0, window) != 0; }
void* EffectBaseEx::getDirectory() { return reinterpret_cast<void*>(callHost(audioMasterGetDirectory)); }
bool EffectBaseEx::updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }
bool EffectBaseEx::processVariableIo(VstVariableIo*) { return false; }

bool EffectBaseEx::setSpeakerArrangement(VstSpeakerArrangement*, VstSpeakerArrangement*) { return false; }
bool EffectBaseEx::getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) {
    // The default reports no arrangement: each out-pointer it is given is cleared before it
    // answers false.
    if (input != nullptr) {
        *input = nullptr;
    }
    if (output != nullptr) {
        *output = nullptr;
    }
    return false;
}
void EffectBaseEx::setBlockSizeAndSampleRate(std::int32_t size, float rate) {
    // Both values are stored directly, without calling setBlockSize or setSampleRate, so overrides
    // of those two do not run for this opcode.
    blockSize = size;
    sampleRate = rate;
}
bool EffectBaseEx::setBypass(bool) { return false; }
bool EffectBaseEx::getEffectName(char*) { return false; }
bool EffectBaseEx::getErrorText(char*) { return false; }
bool EffectBaseEx::getVendorString(char*) { return false; }
bool EffectBaseEx::getProductString(char*) { return false; }
std::int32_t EffectBaseEx::getVendorVersion() { return 0; }
VstIntPtr EffectBaseEx::vendorSpecific(std::int32_t, VstIntPtr, void*, float) { return 0; }
std::int32_t EffectBaseEx::canDo(char*) { return 0; }
void* EffectBaseEx::getIcon() { return nullptr; }
bool EffectBaseEx::setViewPosition(std::int32_t, std::int32_t) { return false; }
std::int32_t EffectBaseEx::getTailSize() { return 0; }
std::int32_t EffectBaseEx::idle() { return 0; }
bool EffectBaseEx::getParameterProperties(std::int32_t, VstParameterProperties*) { return false; }
bool EffectBaseEx::keysRequired() { return false; }
std::int32_t EffectBaseEx::getVstVersion() { return 2300; }
std::int32_t EffectBaseEx::getMidiProgramName(std::int32_t, MidiProgramName*) { return 0; }
// Unlike the other MIDI program queries, this default answers -1 rather than 0.
std::int32_t EffectBaseEx::getCurrentMidiProgram(std::int32_t, MidiProgramName*) { return -1; }
std::int32_t EffectBaseEx::getMidiProgramCategory(std::int32_t, MidiProgramCategory*) { return 0; }
bool EffectBaseEx::hasMidiProgramsChanged(std::int32_t) { return false; }
bool EffectBaseEx::getMidiKeyName(std::int32_t, MidiKeyName*) { return false; }
bool EffectBaseEx::beginSetProgram() { return false; }
bool EffectBaseEx::endSetProgram() { return false; }

bool EffectBaseEx::beginEdit(std::int32_t index) { return callHost(audioMasterBeginEdit, index) != 0; }
bool EffectBaseEx::endEdit(std::int32_t index) { return callHost(audioMasterEndEdit, index) != 0; }
bool EffectBaseEx::openFileSelector(VstFileSelect* selector) {
    // A null selector is refused before the host is called.
    if (selector == nullptr) {
        return false;
    }
    return callHost(audioMasterOpenFileSelector, 0, 0, selector) != 0;
}

// The default accepts the host's total as given and answers it back unchanged.
std::int32_t EffectBaseEx::setTotalSampleToProcess(std::int32_t value) { return value; }
std::int32_t EffectBaseEx::getNextShellPlugin(char*) { return 0; }
std::int32_t EffectBaseEx::startProcess() { return 0; }
std::int32_t EffectBaseEx::stopProcess() { return 0; }
bool EffectBaseEx::setPanLaw(std::int32_t, float) { return false; }
std::int32_t EffectBaseEx::beginLoadBank(VstPatchChunkInfo*) { return 0; }
std::int32_t EffectBaseEx::beginLoadProgram(VstPatchChunkInfo*) { return 0; }

bool EffectBaseEx::allocateArrangement(VstSpeakerArrangement** holder, std::int32_t channels) {
    if (holder == nullptr) {
        return false;
    }
    // Any block already held is freed first, so after a refused or failed request the holder is
    // null rather than pointing at the old block.
    if (*holder != nullptr) {
        std::free(*holder);
        *holder = nullptr;
    }
    // A negative count, or one whose size does not fit, is refused.
    constexpr std::size_t speakerBytes = sizeof(VstSpeakerProperties);
    // The largest count allowed is (SIZE_MAX - header) / record size, so header + record size *
    // count cannot wrap around; a count of 0 gives a header-only block.
    if (channels < 0 || static_cast<std::size_t>(channels) >
                            (std::numeric_limits<std::size_t>::max() - kSpeakerArrangementHeaderBytes) / speakerBytes) {
        return false;
    }
    const std::size_t bytes = kSpeakerArrangementHeaderBytes + speakerBytes * static_cast<std::size_t>(channels);
    void* block = std::malloc(bytes);
    if (block == nullptr) {
        return false;
    }
    // Zeroing leaves the arrangement type and every speaker record at 0, and only numChannels is
    // set here.
    std::memset(block, 0, bytes);
    auto* arrangement = static_cast<VstSpeakerArrangement*>(block);
    arrangement->numChannels = channels;
    *holder = arrangement;
    // The caller owns the block and releases it with deallocateArrangement, whose free matches
    // this malloc.
    return true;
}

bool EffectBaseEx::deallocateArrangement(VstSpeakerArrangement** holder) {
    if (holder == nullptr) {
        return false;
    }
    if (*holder != nullptr) {
        // The holder is nulled even when it was already empty, so a second call does no harm; the
        // answer is false only for a null holder.
        std::free(*holder);
    }
    *holder = nullptr;
    return true;
}

bool EffectBaseEx::copySpeaker(VstSpeakerProperties* destination, VstSpeakerProperties* source) {
    if (destination == nullptr || source == nullptr) {
        return false;
    }
    // The name up to and including its terminator, bounded by the field.
    std::size_t length = 0;
    // The loop stops at the first terminator or one short of the field's size, so a source name
    // that fills the whole field without a terminator loses its last character and still ends
    // terminated.
    while (length < sizeof source->name - 1 && source->name[length] != '\0') {
        ++length;
    }
    std::memcpy(destination->name, source->name, length);
    destination->name[length] = '\0';
    destination->type = source->type;
    destination->azimuth = source->azimuth;
    destination->elevation = source->elevation;
    destination->radius = source->radius;
    destination->reserved = source->reserved;
    // The future bytes are copied whole.
    std::memcpy(destination->future, source->future, sizeof destination->future);
    return true;
}

bool EffectBaseEx::matchArrangement(VstSpeakerArrangement** holder, VstSpeakerArrangement* source) {
    if (source == nullptr) {
        return false;
    }
    // Releasing first means a failed allocation leaves the holder null, and a null holder makes
    // allocateArrangement refuse, so the answer is false.
    deallocateArrangement(holder);
    if (!allocateArrangement(holder, source->numChannels)) {
        return false;
    }
    (*holder)->type = source->type;
    // numChannels was already set by allocateArrangement, so only the type is copied before this
    // loop; each speaker record is then copied by index through speakerAt, exactly
    // source->numChannels of them.
    for (std::int32_t i = 0; i < source->numChannels; ++i) {
        if (!copySpeaker(speakerAt(*holder, i), speakerAt(source, i))) {
            return false;
        }
    }
    return true;
}
