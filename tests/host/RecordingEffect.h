// Test doubles for the host interface: an effect and an editor that write every
// virtual operation they receive, with its arguments, into a shared call log
// (the host callback that records what the effect asks is RecordingHost).
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "RecordingHost.h"
#include "host/EffectBaseEx.h"

// Pointers a test hands to the dispatcher; the log names them instead of
// printing addresses.
struct PointerNames {
    const void* ptr = nullptr;   // shown as "P"
    const void* value = nullptr; // shown as "V" (a pointer carried in value)
};

// Formats one call as a line: the name, then each argument after a space, appended to the log. For
// example, write("setParameter", 2, 0.75f) adds "setParameter 2 0.75".
class CallWriter {
  public:
    // Keeps references only, so the log and the names must outlive the writer.
    CallWriter(CallLog& log, const PointerNames& names) : log(log), names(names) {}

    // The fold expression calls put for each argument in order. An argument must already be one of
    // the overloads' types, as the callers arrange by casting VstIntPtr to long long and key
    // fields to std::int32_t.
    template <typename... Args> void operator()(const char* name, Args... args) {
        std::ostringstream line;
        line << name;
        (put(line, args), ...);
        log.push_back(line.str());
    }

  private:
    void put(std::ostringstream& line, bool b) { line << ' ' << (b ? "true" : "false"); }
    void put(std::ostringstream& line, std::int32_t i) { line << ' ' << i; }
    void put(std::ostringstream& line, long long i) { line << ' ' << i; }
    // Uses the stream's default formatting: 0.75f prints "0.75", 1.0f prints "1" and 48000.0f
    // prints "48000", which is the text the tests compare.
    void put(std::ostringstream& line, float f) { line << ' ' << f; }
    // Addresses are never printed, so a log reads the same on every run. ptr is checked before
    // value, so a pointer registered as both shows as "P".
    void put(std::ostringstream& line, const void* p) {
        line << ' ' << (p == nullptr ? "null" : p == names.ptr ? "P" : p == names.value ? "V" : "other");
    }
    CallLog& log;
    const PointerNames& names;
};

// Editor double: each call is logged with its arguments, and the integer operations return the
// adjustable answers below.
class RecordingEditor : public HostEditor {
  public:
    RecordingEditor(CallLog& log, const PointerNames& names) : write(log, names) {}
    // The "~editor" entry lets a test see in the log whether, and in what order, the editor is
    // destroyed.
    ~RecordingEditor() override { write("~editor"); }

    // The comma operator logs first and then returns answer; *out is left untouched.
    std::int32_t getRect(ERect** out) override { return write("getRect", static_cast<const void*>(out)), answer; }
    std::int32_t open(void* parent) override { return write("editor.open", static_cast<const void*>(parent)), answer; }
    void close() override { write("editor.close"); }
    void idle() override { write("editor.idle"); }
    void update() override { write("editor.update"); }
    void postUpdate() override { write("postUpdate"); }
    void updateSpectrum() override { write("updateSpectrum"); }
    void postSpectrumUpdate() override { write("postSpectrumUpdate"); }
    void updateMeters() override { write("updateMeters"); }
    void postMetersUpdate() override { write("postMetersUpdate"); }
    // A key is logged as its character, virt and modifier, each printed as an integer.
    std::int32_t onKeyDown(VstKeyCode& key) override { return logKey("onKeyDown", key), keyAnswer; }
    std::int32_t onKeyUp(VstKeyCode& key) override { return logKey("onKeyUp", key), keyAnswer; }
    std::int32_t setKnobMode(std::int32_t mode) override { return write("setKnobMode", mode), answer; }
    // The wheel is logged but never reported as handled.
    bool onWheel(float distance) override { return write("onWheel", distance), false; }

    // Public so a test can change what getRect, open and setKnobMode return; 9 is easy to tell
    // apart from 0 or 1.
    std::int32_t answer = 9;
    // Shared answer of both key handlers, adjustable by a test.
    std::int32_t keyAnswer = 1;

  private:
    void logKey(const char* name, const VstKeyCode& key) {
        write(name, key.character, static_cast<std::int32_t>(key.virt), static_cast<std::int32_t>(key.modifier));
    }
    CallWriter write;
};

// Every operation the dispatcher or an entry function can reach is recorded;
// integer operations answer intAnswer, boolean ones boolAnswer.
class RecordingEffect : public EffectBaseEx {
  public:
    // The callback defaults to null, so a test can build an effect that has no host at all.
    explicit RecordingEffect(CallLog& log, audioMasterCallback callback = nullptr)
        : EffectBaseEx(callback, 5, 3), write(log, names) {}
    // Logging "~effect" lets a test check the order of destruction against "~editor".
    ~RecordingEffect() override { write("~effect"); }

    // Gives the effect an editor that logs into the same log.
    RecordingEditor* addEditor(CallLog& log) {
        // The editor shares this effect's names, so pointers in the editor's lines are named
        // exactly as in the effect's.
        auto* e = new RecordingEditor(log, names);
        // The editor is handed to the base; the returned pointer lets the test adjust its answers.
        attachEditor(e);
        return e;
    }

    // Set by a test before it dispatches, so its pointers show as "P" or "V" in the log.
    PointerNames names;
    // Distinctive defaults let a test tell the effect's own answer from a value the dispatcher
    // might make up.
    std::int32_t intAnswer = 7;
    bool boolAnswer = true;
    float vuAnswer = 0.0f;

    // EffectBase.
    void setParameter(std::int32_t index, float value) override { write("setParameter", index, value); }
    // A fixed 0.25 lets a test recognise the effect's value after it passes through the entry
    // functions.
    float getParameter(std::int32_t index) override { return write("getParameter", index), 0.25f; }
    // Buffers are logged through p, so they print as P, V, null or other rather than as addresses.
    void process(float** in, float** out, std::int32_t frames) override { write("process", p(in), p(out), frames); }
    void processReplacing(float** in, float** out, std::int32_t frames) override {
        write("processReplacing", p(in), p(out), frames);
    }
    void open() override { write("open"); }
    void close() override { write("close"); }
    std::int32_t getProgram() override { return write("getProgram"), intAnswer; }
    // Logs, then forwards to the base, so curProgram still changes and stays readable through the
    // using declaration below.
    void setProgram(std::int32_t program) override { write("setProgram", program), EffectBaseEx::setProgram(program); }
    void setProgramName(char* name) override { write("setProgramName", p(name)); }
    void getProgramName(char* name) override { write("getProgramName", p(name)); }
    void getParameterLabel(std::int32_t index, char* text) override { write("getParameterLabel", index, p(text)); }
    void getParameterDisplay(std::int32_t index, char* text) override { write("getParameterDisplay", index, p(text)); }
    void getParameterName(std::int32_t index, char* text) override { write("getParameterName", index, p(text)); }
    float getVu() override { return write("getVu"), vuAnswer; }
    std::int32_t getChunk(void** data, bool isPreset) override {
        return write("getChunk", p(data), isPreset), intAnswer;
    }
    std::int32_t setChunk(void* data, std::int32_t size, bool isPreset) override {
        return write("setChunk", p(data), size, isPreset), intAnswer;
    }
    // Forwarding keeps the base's stored rate current; updateSampleRate without a host depends on
    // this to return 22050 in the tests.
    void setSampleRate(float rate) override { write("setSampleRate", rate), EffectBaseEx::setSampleRate(rate); }
    // Forwards for the same reason, keeping blockSize readable after the call.
    void setBlockSize(std::int32_t size) override { write("setBlockSize", size), EffectBaseEx::setBlockSize(size); }
    void suspend() override { write("suspend"); }
    void resume() override { write("resume"); }

    // EffectBaseEx.
    std::int32_t processEvents(VstEvents* events) override { return write("processEvents", p(events)), intAnswer; }
    bool canBeAutomated(std::int32_t index) override { return write("canBeAutomated", index), boolAnswer; }
    bool string2Parameter(std::int32_t index, char* text) override {
        return write("string2Parameter", index, p(text)), boolAnswer;
    }
    std::int32_t getNumProgramCategories() override { return write("getNumProgramCategories"), intAnswer; }
    bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text) override {
        return write("getProgramNameIndexed", category, index, p(text)), boolAnswer;
    }
    bool copyProgram(std::int32_t destination) override { return write("copyProgram", destination), boolAnswer; }
    void inputConnected(std::int32_t index, bool state) override { write("inputConnected", index, state); }
    void outputConnected(std::int32_t index, bool state) override { write("outputConnected", index, state); }
    bool getInputProperties(std::int32_t index, VstPinProperties* pin) override {
        return write("getInputProperties", index, p(pin)), boolAnswer;
    }
    bool getOutputProperties(std::int32_t index, VstPinProperties* pin) override {
        return write("getOutputProperties", index, p(pin)), boolAnswer;
    }
    std::int32_t getPlugCategory() override { return write("getPlugCategory"), intAnswer; }
    std::int32_t reportCurrentPosition() override { return write("reportCurrentPosition"), intAnswer; }
    // Always null, so only the log shows that the call was made.
    float* reportDestinationBuffer() override { return write("reportDestinationBuffer"), nullptr; }
    bool offlineNotify(VstAudioFile* file, std::int32_t count, bool start) override {
        return write("offlineNotify", p(file), count, start), boolAnswer;
    }
    bool offlinePrepare(VstOfflineTask* tasks, std::int32_t count) override {
        return write("offlinePrepare", p(tasks), count), boolAnswer;
    }
    bool offlineRun(VstOfflineTask* tasks, std::int32_t count) override {
        return write("offlineRun", p(tasks), count), boolAnswer;
    }
    bool processVariableIo(VstVariableIo* io) override { return write("processVariableIo", p(io)), boolAnswer; }
    bool setSpeakerArrangement(VstSpeakerArrangement* in, VstSpeakerArrangement* out) override {
        return write("setSpeakerArrangement", p(in), p(out)), boolAnswer;
    }
    void setBlockSizeAndSampleRate(std::int32_t size, float rate) override {
        // Logs once under the combined name and leaves the storing to the base.
        write("setBlockSizeAndSampleRate", size, rate), EffectBaseEx::setBlockSizeAndSampleRate(size, rate);
    }
    bool setBypass(bool state) override { return write("setBypass", state), boolAnswer; }
    bool getEffectName(char* text) override { return write("getEffectName", p(text)), boolAnswer; }
    bool getErrorText(char* text) override { return write("getErrorText", p(text)), boolAnswer; }
    bool getVendorString(char* text) override { return write("getVendorString", p(text)), boolAnswer; }
    bool getProductString(char* text) override { return write("getProductString", p(text)), boolAnswer; }
    std::int32_t getVendorVersion() override { return write("getVendorVersion"), intAnswer; }
    // value is cast to long long so it reaches put's integer overload.
    VstIntPtr vendorSpecific(std::int32_t index, VstIntPtr value, void* ptr, float opt) override {
        return write("vendorSpecific", index, static_cast<long long>(value), p(ptr), opt), intAnswer;
    }
    std::int32_t canDo(char* text) override { return write("canDo", p(text)), intAnswer; }
    void* getIcon() override { return write("getIcon"), nullptr; }
    bool setViewPosition(std::int32_t x, std::int32_t y) override { return write("setViewPosition", x, y), boolAnswer; }
    std::int32_t getTailSize() override { return write("getTailSize"), intAnswer; }
    std::int32_t idle() override { return write("idle"), intAnswer; }
    bool getParameterProperties(std::int32_t index, VstParameterProperties* properties) override {
        return write("getParameterProperties", index, p(properties)), boolAnswer;
    }
    bool keysRequired() override { return write("keysRequired"), boolAnswer; }
    std::int32_t getVstVersion() override { return write("getVstVersion"), intAnswer; }
    std::int32_t getMidiProgramName(std::int32_t channel, MidiProgramName* name) override {
        return write("getMidiProgramName", channel, p(name)), intAnswer;
    }
    std::int32_t getCurrentMidiProgram(std::int32_t channel, MidiProgramName* name) override {
        return write("getCurrentMidiProgram", channel, p(name)), intAnswer;
    }
    std::int32_t getMidiProgramCategory(std::int32_t channel, MidiProgramCategory* category) override {
        return write("getMidiProgramCategory", channel, p(category)), intAnswer;
    }
    bool hasMidiProgramsChanged(std::int32_t channel) override {
        return write("hasMidiProgramsChanged", channel), boolAnswer;
    }
    bool getMidiKeyName(std::int32_t channel, MidiKeyName* name) override {
        return write("getMidiKeyName", channel, p(name)), boolAnswer;
    }
    bool beginSetProgram() override { return write("beginSetProgram"), boolAnswer; }
    bool endSetProgram() override { return write("endSetProgram"), boolAnswer; }
    bool getSpeakerArrangement(VstSpeakerArrangement** in, VstSpeakerArrangement** out) override {
        return write("getSpeakerArrangement", p(in), p(out)), boolAnswer;
    }
    std::int32_t getNextShellPlugin(char* name) override { return write("getNextShellPlugin", p(name)), intAnswer; }
    std::int32_t startProcess() override { return write("startProcess"), intAnswer; }
    std::int32_t stopProcess() override { return write("stopProcess"), intAnswer; }
    std::int32_t setTotalSampleToProcess(std::int32_t value) override {
        return write("setTotalSampleToProcess", value), intAnswer;
    }
    bool setPanLaw(std::int32_t type, float gain) override { return write("setPanLaw", type, gain), boolAnswer; }
    std::int32_t beginLoadBank(VstPatchChunkInfo* info) override { return write("beginLoadBank", p(info)), intAnswer; }
    std::int32_t beginLoadProgram(VstPatchChunkInfo* info) override {
        return write("beginLoadProgram", p(info)), intAnswer;
    }

    using EffectBase::blockSize;
    using EffectBase::curProgram;
    using EffectBase::sampleRate;

  private:
    // Converts every pointer argument to const void*, so put names it instead of taking another
    // overload.
    static const void* p(const void* pointer) { return pointer; }
    // Declared after names, so names is built before the writer that refers to it.
    CallWriter write;
};
