// The VST 2 extension of the base effect: opcodes 25 to 76, their neutral
// defaults, the VST 2 host-call wrappers and the speaker-arrangement helpers.
#pragma once

#include <cstdint>

#include "host/EffectBase.h"

// Derives publicly from EffectBase, so createPluginEffect can hand an instance back as an
// EffectBase pointer, while createHostEditor takes this class by reference. Every member added
// here is virtual, so a concrete effect replaces only the answers it changes.
class EffectBaseEx : public EffectBase {
  public:
    EffectBaseEx(audioMasterCallback hostCallback, std::int32_t numPrograms, std::int32_t numParams);

    // Narrower than AEffectDispatcherProc: the host side expects a VstIntPtr result, but this
    // returns std::int32_t, so on 64-bit targets every answer routed through it fits in 32 bits.
    // value and ptr still keep pointer width.
    std::int32_t dispatcher(std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr, float opt) override;

    // 50-62.
    virtual HostEditor* getEditor();
    virtual std::int32_t wantEvents(std::int32_t filter);
    virtual VstTimeInfo* getTimeInfo(std::int32_t filter);
    virtual std::int32_t tempoAt(std::int32_t samplePosition);
    virtual std::int32_t processEvents(VstEvents* events);
    virtual std::int32_t getNumAutomatableParameters();
    virtual std::int32_t getParameterQuantization();
    virtual bool canBeAutomated(std::int32_t index);
    virtual bool string2Parameter(std::int32_t index, char* text);
    virtual float reservedFloatQuery(std::int32_t a, std::int32_t b);
    virtual std::int32_t getNumProgramCategories();
    virtual bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text);
    virtual bool copyProgram(std::int32_t destination);
    // 63-71: host calls.
    virtual bool ioChanged();
    virtual bool needIdle();
    virtual bool sizeWindow(std::int32_t width, std::int32_t height);
    virtual float updateSampleRate();
    virtual std::int32_t updateBlockSize();
    virtual std::int32_t getInputLatency();
    virtual std::int32_t getOutputLatency();
    virtual AEffect* getPreviousPlug(std::int32_t pin);
    virtual AEffect* getNextPlug(std::int32_t pin);
    // 72-76.
    virtual void inputConnected(std::int32_t index, bool state);
    virtual void outputConnected(std::int32_t index, bool state);
    virtual bool getInputProperties(std::int32_t index, VstPinProperties* properties);
    virtual bool getOutputProperties(std::int32_t index, VstPinProperties* properties);
    virtual std::int32_t getPlugCategory();
    // 77-93.
    virtual std::int32_t willReplaceOrAccumulate();
    virtual std::int32_t getCurrentProcessLevel();
    virtual std::int32_t getAutomationState();
    virtual void setExtIsAsync(bool state);
    virtual void setExtHasBuffer(bool state);
    virtual std::int32_t reportCurrentPosition();
    virtual float* reportDestinationBuffer();
    virtual bool offlineRead(VstOfflineTask* task, std::int32_t option, bool readSource);
    virtual bool offlineWrite(VstOfflineTask* task, std::int32_t option);
    virtual bool offlineStart(VstAudioFile* audioFiles, std::int32_t numAudioFiles, std::int32_t numNewAudioFiles);
    virtual bool offlineGetCurrentPass();
    virtual bool offlineGetCurrentMetaPass();
    virtual bool offlineNotify(VstAudioFile* audioFile, std::int32_t count, bool start);
    virtual bool offlinePrepare(VstOfflineTask* tasks, std::int32_t count);
    virtual bool offlineRun(VstOfflineTask* tasks, std::int32_t count);
    virtual std::int32_t reservedQueryA();
    virtual std::int32_t reservedQueryB();
    // 94-101: host calls.
    virtual std::int32_t setOutputSampleRate(float rate);
    virtual VstSpeakerArrangement* getInputSpeakerArrangement();
    virtual VstSpeakerArrangement* getOutputSpeakerArrangement();
    // No capacity is passed. The bound is kVstMaxVendorStrLen, 64 characters plus the terminator,
    // so the buffer needs 65 bytes.
    virtual bool getHostVendorString(char* text);
    // Same rule with kVstMaxProductStrLen: 64 characters plus the terminator, 65 bytes.
    virtual bool getHostProductString(char* text);
    virtual std::int32_t getHostVendorVersion();
    // Takes the same index, value, ptr and opt list as the dispatcher, so vendor-specific data
    // passes through unchanged.
    virtual VstIntPtr hostVendorSpecific(std::int32_t index, VstIntPtr value, void* ptr, float opt);
    virtual bool canHostDo(char* text);
    // 102-109.
    virtual void setIsSynth(bool state);
    virtual void setNoSoundInStop(bool state);
    virtual std::int32_t getHostLanguage();
    virtual void* openWindow(VstWindow* window);
    virtual bool closeWindow(VstWindow* window);
    virtual void* getDirectory();
    virtual bool updateDisplay();
    virtual bool processVariableIo(VstVariableIo* variableIo);
    // 110-134.
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output);
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output);
    virtual void setBlockSizeAndSampleRate(std::int32_t size, float rate);
    virtual bool setBypass(bool onOff);
    // The bound is kVstMaxEffectNameLen, so with copyText the capacity is 32 + 1 = 33 bytes.
    virtual bool getEffectName(char* name);
    virtual bool getErrorText(char* text);
    // Bounded by kVstMaxVendorStrLen; copyText with capacity 65 fills at most 64 characters.
    virtual bool getVendorString(char* text);
    // Bounded by kVstMaxProductStrLen, 65 bytes with the terminator.
    virtual bool getProductString(char* text);
    virtual std::int32_t getVendorVersion();
    virtual VstIntPtr vendorSpecific(std::int32_t index, VstIntPtr value, void* ptr, float opt);
    // Returns an integer where canHostDo returns bool, matching the VST 2 convention of 1 for yes,
    // -1 for no and 0 for unknown.
    virtual std::int32_t canDo(char* text);
    virtual void* getIcon();
    virtual bool setViewPosition(std::int32_t x, std::int32_t y);
    virtual std::int32_t getTailSize();
    virtual std::int32_t idle();
    virtual bool getParameterProperties(std::int32_t index, VstParameterProperties* properties);
    virtual bool keysRequired();
    virtual std::int32_t getVstVersion();
    virtual std::int32_t getMidiProgramName(std::int32_t channel, MidiProgramName* name);
    virtual std::int32_t getCurrentMidiProgram(std::int32_t channel, MidiProgramName* current);
    virtual std::int32_t getMidiProgramCategory(std::int32_t channel, MidiProgramCategory* category);
    virtual bool hasMidiProgramsChanged(std::int32_t channel);
    virtual bool getMidiKeyName(std::int32_t channel, MidiKeyName* keyName);
    // beginSetProgram and endSetProgram are meant as a pair around a program change; a call to one
    // without the other leaves the bracket open.
    virtual bool beginSetProgram();
    virtual bool endSetProgram();
    // 135-137: host calls.
    virtual bool beginEdit(std::int32_t index);
    virtual bool endEdit(std::int32_t index);
    virtual bool openFileSelector(VstFileSelect* selector);
    // 138-148.
    virtual std::int32_t setTotalSampleToProcess(std::int32_t value);
    virtual std::int32_t getNextShellPlugin(char* name);
    virtual std::int32_t startProcess();
    virtual std::int32_t stopProcess();
    virtual bool setPanLaw(std::int32_t type, float value);
    virtual std::int32_t beginLoadBank(VstPatchChunkInfo* info);
    virtual std::int32_t beginLoadProgram(VstPatchChunkInfo* info);
    // holder is the address of the caller's arrangement pointer. A record for n channels takes
    // kSpeakerArrangementHeaderBytes + n * sizeof(VstSpeakerProperties) bytes; for example, 2
    // channels take 8 + 2 * 112 = 232 bytes.
    virtual bool allocateArrangement(VstSpeakerArrangement** holder, std::int32_t channels);
    // Takes the pointer's address, like allocateArrangement, so the caller's pointer itself can be
    // changed and not just the record it points at.
    virtual bool deallocateArrangement(VstSpeakerArrangement** holder);
    virtual bool copySpeaker(VstSpeakerProperties* destination, VstSpeakerProperties* source);
    // The pointer-to-pointer form allows *holder to be replaced by a record sized for source's
    // channel count.
    virtual bool matchArrangement(VstSpeakerArrangement** holder, VstSpeakerArrangement* source);
};
