// The base of every effect: the fields and record of the published VST 2
// plug-in, the VST 1 opcodes 0 to 24, neutral defaults for every virtual
// operation, flag setters, host-call wrappers and value-to-text conversions.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/HostEditor.h"
#include "host/VstInterface.h"

class EffectBase {
  public:
    // Host's loading thread (through main).
    EffectBase(audioMasterCallback hostCallback, std::int32_t numPrograms, std::int32_t numParams);
    EffectBase(const EffectBase&) = delete;
    EffectBase& operator=(const EffectBase&) = delete;

    // 0: deletes the editor.
    virtual ~EffectBase();
    // 1-6: the effect/editor side channel and the parameters.
    virtual void setDisplayBuffer(std::int32_t index, VstIntPtr value);
    virtual void setDisplayValue(std::int32_t index, float value);
    virtual void setParameter(std::int32_t index, float value);
    virtual void* getDisplayBuffer(std::int32_t index);
    virtual float getDisplayValue(std::int32_t index);
    virtual float getParameter(std::int32_t index);
    // 7: GUI thread: sets the parameter, then reports it with audioMasterAutomate.
    virtual void setParameterAutomated(std::int32_t index, float value);
    // 8-9: audio thread.
    virtual void process(float** inputs, float** outputs, std::int32_t sampleFrames) = 0;
    virtual void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames);
    // 10: any thread; the router for every opcode.
    virtual std::int32_t dispatcher(std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr, float opt);
    // 11-24.
    virtual void open();
    virtual void close();
    virtual std::int32_t getProgram();
    virtual void setProgram(std::int32_t program);
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(std::int32_t index, char* label);
    virtual void getParameterDisplay(std::int32_t index, char* text);
    virtual void getParameterName(std::int32_t index, char* text);
    virtual float getVu();
    virtual std::int32_t getChunk(void** data, bool isPreset);
    virtual std::int32_t setChunk(void* data, std::int32_t byteSize, bool isPreset);
    virtual void setSampleRate(float sampleRate);
    virtual void setBlockSize(std::int32_t blockSize);
    // 25-39.
    virtual void suspend();
    virtual void resume();
    virtual void setUniqueId(std::int32_t id);
    virtual void setNumInputs(std::int32_t inputs);
    virtual void setNumOutputs(std::int32_t outputs);
    virtual void setHasVu(bool state);
    virtual void setHasClip(bool state);
    virtual void setCanMono(bool state);
    virtual void setCanReplacing(bool state);
    virtual void setProgramsAreChunks(bool state);
    virtual void setRealQualities(std::int32_t qualities);
    virtual void setOffQualities(std::int32_t qualities);
    virtual void setInitialDelay(std::int32_t delaySamples);
    virtual float getSampleRate();
    virtual std::int32_t getBlockSize();
    // 40-44: host calls.
    virtual std::int32_t getMasterVersion();
    virtual std::int32_t getCurrentUniqueId();
    virtual VstIntPtr masterIdle();
    virtual bool isInputConnected(std::int32_t input);
    virtual bool isOutputConnected(std::int32_t output);
    // 45-49: value-to-text; text holds at least 9 bytes.
    virtual void formatDecibels(float value, char* text);
    virtual void formatHertz(float samples, char* text);
    virtual void formatMilliseconds(float samples, char* text);
    virtual void formatFloat(float value, char* text);
    virtual void formatInteger(std::int32_t value, char* text);

    AEffect* getRecord() { return &effectRecord; }
    HostEditor* editorPointer() const { return editor; }
    // Editor's constructor, host's loading thread: the effect takes ownership
    // and announces an editor (effFlagsHasEditor); null clears both.
    void attachEditor(HostEditor* newEditor);
    audioMasterCallback getHostCallback() const { return hostCallback; }

    // Finds the effect object behind a record handed to the host.
    static EffectBase* fromRecord(AEffect* record) { return static_cast<EffectBase*>(record->object); }

  protected:
    // Calls the host with this instance's record; answers 0 without a callback.
    VstIntPtr callHost(std::int32_t opcode, std::int32_t index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);
    void setFlag(std::int32_t flag, bool state);

    float sampleRate;
    HostEditor* editor;
    audioMasterCallback hostCallback;
    std::int32_t numPrograms;
    std::int32_t numParams;
    // Written by setProgram on the dispatcher thread, read by setParameter on
    // any thread (hosts automate from the audio thread too).
    std::atomic<std::int32_t> curProgram;
    std::int32_t blockSize;
    AEffect effectRecord;
};
