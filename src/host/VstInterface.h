// The VST 2 plug-in interface as hosts see it: the effect record, the opcodes
// both sides exchange and the few records whose layout the plug-in touches.
// Written from the published interface; names follow it so that host authors
// recognise them. On 32-bit targets the record is the 144-byte layout; on
// 64-bit targets the same fields in the same order with pointer-sized
// pointers, reserved fields and dispatcher value/result.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// Only 32-bit Windows has several calling conventions for these callbacks; on other targets there
// is one convention, so the macro is empty.
#define VSTCALLBACK __cdecl
#else
#define VSTCALLBACK
#endif

// Declared ahead because every callback type below takes an AEffect pointer before the record is
// defined.
struct AEffect;

using VstIntPtr = std::intptr_t;

using audioMasterCallback = VstIntPtr(VSTCALLBACK*)(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                                    VstIntPtr value, void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr(VSTCALLBACK*)(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                                      VstIntPtr value, void* ptr, float opt);
using AEffectProcessProc = void(VSTCALLBACK*)(AEffect* effect, float** inputs, float** outputs,
                                              std::int32_t sampleFrames);
using AEffectSetParameterProc = void(VSTCALLBACK*)(AEffect* effect, std::int32_t index, float value);
using AEffectGetParameterProc = float(VSTCALLBACK*)(AEffect* effect, std::int32_t index);

// Four-character codes: first character in the most significant byte.
constexpr std::int32_t fourCharCode(char a, char b, char c, char d) {
    // Each char is first widened through unsigned char so that values above 127 do not sign-extend
    // into the upper bytes, and the shifts run on uint32_t so none overflows a signed int.
    // Example: fourCharCode('a','b','c','d') is 0x61626364.
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

// Value that AEffect::magic must hold for the host to accept the record.
constexpr std::int32_t kEffectMagic = fourCharCode('V', 's', 't', 'P');

// Field order and types are the binary contract with the host; the static_asserts below check
// where the fields fall. On 64-bit targets, 4 bytes of padding follow magic and 4 more follow
// flags, which puts resvd1 at 64 and gives a 192-byte record.
struct AEffect {
    std::int32_t magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    std::int32_t numPrograms;
    std::int32_t numParams;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    // Bit set of VstAEffectFlags values.
    std::int32_t flags;
    // Pointer-sized, so these two reserved fields grow on 64-bit targets and move every later
    // field.
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    std::int32_t initialDelay;
    std::int32_t realQualities;
    std::int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    std::int32_t uniqueID;
    std::int32_t version;
    AEffectProcessProc processReplacing;
    // Pads the 32-bit record from offset 84 to exactly 144 bytes.
    char future[60];
};

#if UINTPTR_MAX == 0xFFFFFFFFu
// A changed field type or order stops the build here instead of letting the host read fields at
// the wrong offsets.
static_assert(sizeof(AEffect) == 144, "the 32-bit effect record is 144 bytes");
static_assert(offsetof(AEffect, flags) == 36 && offsetof(AEffect, initialDelay) == 48 &&
                  offsetof(AEffect, object) == 64 && offsetof(AEffect, uniqueID) == 72 &&
                  offsetof(AEffect, processReplacing) == 80 && offsetof(AEffect, future) == 84,
              "32-bit effect record offsets");
#else
// Only offsets are checked here, not the total size.
static_assert(offsetof(AEffect, resvd1) == 64 && offsetof(AEffect, object) == 96 &&
                  offsetof(AEffect, uniqueID) == 112 && offsetof(AEffect, processReplacing) == 120,
              "64-bit effect record offsets");
#endif

// Bits 6 and 7 have no name in this list.
enum VstAEffectFlags : std::int32_t {
    // Set once an editor registers itself with the effect.
    effFlagsHasEditor = 1 << 0,
    effFlagsHasClip = 1 << 1,
    effFlagsHasVu = 1 << 2,
    effFlagsCanMono = 1 << 3,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsExtIsAsync = 1 << 10,
    effFlagsExtHasBuffer = 1 << 11,
};

// Values are implicit and count up from 0, so the position is the wire value: effProcessEvents is
// 25 and effBeginLoadProgram is 76. Inserting or removing one entry shifts every opcode after it.
enum AEffectOpcodes : std::int32_t {
    effOpen = 0,
    effClose,
    effSetProgram,
    effGetProgram,
    effSetProgramName,
    effGetProgramName,
    effGetParamLabel,
    effGetParamDisplay,
    effGetParamName,
    effGetVu,
    effSetSampleRate,
    effSetBlockSize,
    effMainsChanged,
    effEditGetRect,
    effEditOpen,
    effEditClose,
    effEditDraw,
    effEditMouse,
    effEditKey,
    effEditIdle,
    effEditTop,
    effEditSleep,
    effIdentify,
    effGetChunk,
    effSetChunk,
    effProcessEvents,
    effCanBeAutomated,
    effString2Parameter,
    effGetNumProgramCategories,
    effGetProgramNameIndexed,
    effCopyProgram,
    effConnectInput,
    effConnectOutput,
    effGetInputProperties,
    effGetOutputProperties,
    effGetPlugCategory,
    effGetCurrentPosition,
    effGetDestinationBuffer,
    effOfflineNotify,
    effOfflinePrepare,
    effOfflineRun,
    effProcessVarIo,
    effSetSpeakerArrangement,
    effSetBlockSizeAndSampleRate,
    effSetBypass,
    effGetEffectName,
    effGetErrorText,
    effGetVendorString,
    effGetProductString,
    effGetVendorVersion,
    effVendorSpecific,
    effCanDo,
    effGetTailSize,
    effIdle,
    effGetIcon,
    effSetViewPosition,
    effGetParameterProperties,
    effKeysRequired,
    effGetVstVersion,
    effEditKeyDown,
    effEditKeyUp,
    effSetEditKnobMode,
    effGetMidiProgramName,
    effGetCurrentMidiProgram,
    effGetMidiProgramCategory,
    effHasMidiProgramsChanged,
    effGetMidiKeyName,
    effBeginSetProgram,
    effEndSetProgram,
    effGetSpeakerArrangement,
    effShellGetNextPlugin,
    effStartProcess,
    effStopProcess,
    effSetTotalSampleToProcess,
    effSetPanLaw,
    effBeginLoadBank,
    effBeginLoadProgram,
};

// Implicit numbering as with the effect opcodes, except for the jump at audioMasterWantMidi.
enum AudioMasterOpcodes : std::int32_t {
    audioMasterAutomate = 0,
    // VSTPluginMain sends this with a null effect first and builds nothing when the answer is 0.
    audioMasterVersion,
    audioMasterCurrentId,
    audioMasterIdle,
    audioMasterPinConnected,
    // Value 5 has no name here; the explicit 6 keeps every later opcode at its host value, for
    // example audioMasterGetTime at 7 and audioMasterGetInputSpeakerArrangement at 49.
    audioMasterWantMidi = 6,
    audioMasterGetTime,
    audioMasterProcessEvents,
    audioMasterSetTime,
    audioMasterTempoAt,
    audioMasterGetNumAutomatableParameters,
    audioMasterGetParameterQuantization,
    audioMasterIOChanged,
    audioMasterNeedIdle,
    audioMasterSizeWindow,
    audioMasterGetSampleRate,
    audioMasterGetBlockSize,
    audioMasterGetInputLatency,
    audioMasterGetOutputLatency,
    audioMasterGetPreviousPlug,
    audioMasterGetNextPlug,
    audioMasterWillReplaceOrAccumulate,
    audioMasterGetCurrentProcessLevel,
    audioMasterGetAutomationState,
    audioMasterOfflineStart,
    audioMasterOfflineRead,
    audioMasterOfflineWrite,
    audioMasterOfflineGetCurrentPass,
    audioMasterOfflineGetCurrentMetaPass,
    audioMasterSetOutputSampleRate,
    audioMasterGetSpeakerArrangement,
    audioMasterGetVendorString,
    audioMasterGetProductString,
    audioMasterGetVendorVersion,
    audioMasterVendorSpecific,
    audioMasterSetIcon,
    audioMasterCanDo,
    audioMasterGetLanguage,
    audioMasterOpenWindow,
    audioMasterCloseWindow,
    audioMasterGetDirectory,
    audioMasterUpdateDisplay,
    audioMasterBeginEdit,
    audioMasterEndEdit,
    audioMasterOpenFileSelector,
    audioMasterCloseFileSelector,
    audioMasterEditFile,
    audioMasterGetChunkFile,
    audioMasterGetInputSpeakerArrangement,
};

enum VstPlugCategory : std::int32_t {
    kPlugCategUnknown = 0,
    kPlugCategEffect,
    kPlugCategSynth,
};

// Host text buffer sizes (characters, terminator not included).
constexpr int kVstMaxProgNameLen = 24;
constexpr int kVstMaxParamStrLen = 8;
// A buffer holding the full length needs one more byte; copyText with capacity kVstMaxVendorStrLen
// + 1 = 65 writes at most 64 characters and the terminator.
constexpr int kVstMaxVendorStrLen = 64;
constexpr int kVstMaxProductStrLen = 64;
// Effect name buffers hold 32 characters plus the terminator, 33 bytes.
constexpr int kVstMaxEffectNameLen = 32;
// Bound for the parameter texts this plug-in writes (longest: 11 characters).
// They are written in full, as hosts allocate far more than the published 9
// bytes and a cut "aggressi" would be a visible regression.
constexpr int kParamTextCapacity = 32;

// Coordinates are 16-bit, and the field order is top, left, bottom, right rather than x, y; for
// example, width is right - left, so left 0 and right 400 give 400.
struct ERect {
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;
};

struct VstKeyCode {
    std::int32_t character;
    unsigned char virt;
    unsigned char modifier;
};

// 4 floats (16 bytes) + name (64) + type (4) + future (28) = 112 bytes, which the static_assert
// below checks.
struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    std::int32_t type;
    char future[28];
};
static_assert(sizeof(VstSpeakerProperties) == 112, "speaker record is 112 bytes");

struct VstSpeakerArrangement {
    std::int32_t type;
    std::int32_t numChannels;
    // Declared with 8 entries, so sizeof covers at most 8 channels: 8 + 8 * 112 = 904 bytes.
    VstSpeakerProperties speakers[8]; // really numChannels entries
};
// Size of type plus numChannels before the first speaker; a record's true size is this plus
// numChannels * 112.
constexpr std::size_t kSpeakerArrangementHeaderBytes = 8;

// Records the plug-in only passes through by pointer.
struct VstEvents;
// These stay incomplete types, so any code here that tried to read one of their fields would fail
// to compile.
struct VstTimeInfo;
struct VstPinProperties;
struct VstVariableIo;
struct VstOfflineTask;
struct VstAudioFile;
struct VstParameterProperties;
struct MidiProgramName;
struct MidiProgramCategory;
struct MidiKeyName;
struct VstPatchChunkInfo;
struct VstFileSelect;
struct VstWindow;
