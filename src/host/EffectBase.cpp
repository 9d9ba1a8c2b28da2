/*
 * Implements the effect base. It fills the AEffect record the host receives with entry points that
 * find the owning object through the record's object field and forward to its virtual methods. The
 * host drives everything through dispatcher, which routes the VST 1 opcodes to overridable
 * defaults that do nothing or answer 0 or empty text. callHost goes the other way and passes this
 * instance's record to the host callback. The closing opcode is the one call that ends the
 * object's life, because the entry point deletes the object after dispatching. The format helpers
 * turn values into short display text for parameter readouts.
 */
#include "host/EffectBase.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/TextCopy.h"

namespace {

// Every entry point goes through this, so it relies on the constructor having stored the object in
// the record's object field.
EffectBase* objectOf(AEffect* record) { return EffectBase::fromRecord(record); }

VstIntPtr VSTCALLBACK dispatcherEntry(AEffect* record, std::int32_t opcode, std::int32_t index, VstIntPtr value,
                                      void* ptr, float opt) {
    EffectBase* effect = objectOf(record);
    // effClose is handled here rather than in dispatcher because the object must be destroyed.
    // dispatcher runs close() first, then the effect is deleted, and its editor with it through
    // the destructor. 1 is returned without touching the record again, since the record lives
    // inside the deleted object.
    if (opcode == effClose) {
        effect->dispatcher(opcode, index, value, ptr, opt);
        delete effect;
        return 1;
    }
    // A negative 32-bit answer reaches a 64-bit host sign-extended.
    return static_cast<VstIntPtr>(effect->dispatcher(opcode, index, value, ptr, opt));
}

// The processing and parameter entry points forward unchanged to the virtual methods, so a derived
// effect's overrides are what run.
void VSTCALLBACK processEntry(AEffect* record, float** inputs, float** outputs, std::int32_t sampleFrames) {
    objectOf(record)->process(inputs, outputs, sampleFrames);
}

void VSTCALLBACK setParameterEntry(AEffect* record, std::int32_t index, float value) {
    objectOf(record)->setParameter(index, value);
}

float VSTCALLBACK getParameterEntry(AEffect* record, std::int32_t index) {
    return objectOf(record)->getParameter(index);
}

void VSTCALLBACK processReplacingEntry(AEffect* record, float** inputs, float** outputs, std::int32_t sampleFrames) {
    objectOf(record)->processReplacing(inputs, outputs, sampleFrames);
}

} // namespace

EffectBase::EffectBase(audioMasterCallback callback, std::int32_t programs, std::int32_t params)
    : sampleRate(44100.0f), editor(nullptr), hostCallback(callback), numPrograms(programs), numParams(params),
      curProgram(0), blockSize(1024), effectRecord() {
    // The record is zeroed first, so every field not set below, flags included, starts at 0, and
    // setFlag later toggles single bits from that start.
    std::memset(&effectRecord, 0, sizeof(effectRecord));
    effectRecord.magic = kEffectMagic;
    effectRecord.dispatcher = dispatcherEntry;
    effectRecord.process = processEntry;
    effectRecord.setParameter = setParameterEntry;
    effectRecord.getParameter = getParameterEntry;
    effectRecord.numPrograms = programs;
    effectRecord.numParams = params;
    // The default layout is one input and two outputs until setNumInputs or setNumOutputs changes
    // it.
    effectRecord.numInputs = 1;
    effectRecord.numOutputs = 2;
    effectRecord.ioRatio = 1.0f;
    // fromRecord reads this back, which is how every entry point finds the instance.
    effectRecord.object = this;
    effectRecord.uniqueID = fourCharCode('N', 'o', 'E', 'f');
    effectRecord.version = 1;
    // The replacing entry is always installed, but the effFlagsCanReplacing bit stays clear until
    // setCanReplacing sets it.
    effectRecord.processReplacing = processReplacingEntry;
}

// The effect owns the attached editor, so destroying the effect destroys the editor too.
EffectBase::~EffectBase() { delete editor; }

void EffectBase::attachEditor(HostEditor* newEditor) {
    editor = newEditor;
    setFlag(effFlagsHasEditor, newEditor != nullptr);
}

// These defaults do nothing or answer 0 or null, so a derived effect overrides only what it
// supports.
void EffectBase::setDisplayBuffer(std::int32_t, VstIntPtr) {}
void EffectBase::setDisplayValue(std::int32_t, float) {}
void EffectBase::setParameter(std::int32_t, float) {}
void* EffectBase::getDisplayBuffer(std::int32_t) { return nullptr; }
float EffectBase::getDisplayValue(std::int32_t) { return 0.0f; }
float EffectBase::getParameter(std::int32_t) { return 0.0f; }

void EffectBase::setParameterAutomated(std::int32_t index, float value) {
    // The value is applied locally before the host is told, so anything reading the parameter
    // during audioMasterAutomate sees the new value; the value travels in the opt slot.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void EffectBase::processReplacing(float**, float**, std::int32_t) {}

std::int32_t EffectBase::dispatcher(std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr, float opt) {
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 0;
    case effSetProgram:
        // Out-of-range program numbers are ignored rather than clamped, and with numPrograms 0
        // every request is dropped; getProgram keeps answering the last accepted program.
        if (value >= 0 && value < numPrograms) {
            setProgram(static_cast<std::int32_t>(value));
        }
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        setProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetProgramName:
        getProgramName(static_cast<char*>(ptr));
        return 0;
    case effGetParamLabel:
        getParameterLabel(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamDisplay:
        getParameterDisplay(index, static_cast<char*>(ptr));
        return 0;
    case effGetParamName:
        getParameterName(index, static_cast<char*>(ptr));
        return 0;
    case effGetVu:
        // The VU level is scaled and truncated, so 1.0 answers 32767 and 0.5 answers 16383.
        return static_cast<std::int32_t>(getVu() * 32767.0);
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<std::int32_t>(value));
        return 0;
    case effMainsChanged:
        // A value of zero calls suspend; any other value calls resume.
        if (value == 0) {
            suspend();
        } else {
            resume();
        }
        return 0;
    case effEditGetRect:
        // The editor opcodes answer 0 or do nothing while no editor is attached.
        return editor != nullptr ? editor->getRect(static_cast<ERect**>(ptr)) : 0;
    case effEditOpen:
        return editor != nullptr ? editor->open(ptr) : 0;
    case effEditClose:
        if (editor != nullptr) {
            editor->close();
        }
        return 0;
    case effEditIdle:
        if (editor != nullptr) {
            editor->idle();
        }
        return 0;
    case effIdentify:
        return fourCharCode('N', 'v', 'E', 'f');
    case effGetChunk:
        // A non-zero index is passed on as isPreset, and the override's result becomes the answer.
        return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
        return setChunk(ptr, static_cast<std::int32_t>(value), index != 0);
    default:
        return 0;
    }
}

void EffectBase::open() {}
void EffectBase::close() {}
// The atomic is used with relaxed ordering, since only the program number itself is shared and no
// other data is ordered by it.
std::int32_t EffectBase::getProgram() { return curProgram.load(std::memory_order_relaxed); }
void EffectBase::setProgram(std::int32_t program) { curProgram.store(program, std::memory_order_relaxed); }
// The text defaults write an empty string into the buffer they are given.
void EffectBase::setProgramName(char* name) { copyText(name, "", 1); }
void EffectBase::getProgramName(char* name) { copyText(name, "", 1); }
void EffectBase::getParameterLabel(std::int32_t, char* label) { copyText(label, "", 1); }
void EffectBase::getParameterDisplay(std::int32_t, char* text) { copyText(text, "", 1); }
void EffectBase::getParameterName(std::int32_t, char* text) { copyText(text, "", 1); }
float EffectBase::getVu() { return 0.0f; }
std::int32_t EffectBase::getChunk(void**, bool) { return 0; }
std::int32_t EffectBase::setChunk(void*, std::int32_t, bool) { return 0; }
// These only store the values; getSampleRate, getBlockSize and the format helpers read them back.
void EffectBase::setSampleRate(float rate) { sampleRate = rate; }
void EffectBase::setBlockSize(std::int32_t size) { blockSize = size; }

void EffectBase::suspend() {}
void EffectBase::resume() {}
void EffectBase::setUniqueId(std::int32_t id) { effectRecord.uniqueID = id; }
void EffectBase::setNumInputs(std::int32_t inputs) { effectRecord.numInputs = inputs; }
void EffectBase::setNumOutputs(std::int32_t outputs) { effectRecord.numOutputs = outputs; }

// Sets or clears just the given bits of the record's flags and leaves the other bits as they are.
void EffectBase::setFlag(std::int32_t flag, bool state) {
    if (state) {
        effectRecord.flags |= flag;
    } else {
        effectRecord.flags &= ~flag;
    }
}

void EffectBase::setHasVu(bool state) { setFlag(effFlagsHasVu, state); }
void EffectBase::setHasClip(bool state) { setFlag(effFlagsHasClip, state); }
void EffectBase::setCanMono(bool state) { setFlag(effFlagsCanMono, state); }
void EffectBase::setCanReplacing(bool state) { setFlag(effFlagsCanReplacing, state); }
void EffectBase::setProgramsAreChunks(bool state) { setFlag(effFlagsProgramChunks, state); }
void EffectBase::setRealQualities(std::int32_t qualities) { effectRecord.realQualities = qualities; }
void EffectBase::setOffQualities(std::int32_t qualities) { effectRecord.offQualities = qualities; }
void EffectBase::setInitialDelay(std::int32_t delaySamples) { effectRecord.initialDelay = delaySamples; }
float EffectBase::getSampleRate() { return sampleRate; }
std::int32_t EffectBase::getBlockSize() { return blockSize; }

VstIntPtr EffectBase::callHost(std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr, float opt) {
    // Without a callback every host query answers 0, and the wrappers below treat 0 as the host's
    // neutral answer.
    if (hostCallback == nullptr) {
        return 0;
    }
    // The record's address identifies this instance to the host.
    return hostCallback(&effectRecord, opcode, index, value, ptr, opt);
}

std::int32_t EffectBase::getMasterVersion() {
    const VstIntPtr answer = callHost(audioMasterVersion);
    // An answer of 0, which is also what a missing callback gives, is taken as version 1.
    return answer == 0 ? 1 : static_cast<std::int32_t>(answer);
}

std::int32_t EffectBase::getCurrentUniqueId() { return static_cast<std::int32_t>(callHost(audioMasterCurrentId)); }

VstIntPtr EffectBase::masterIdle() { return callHost(audioMasterIdle); }

bool EffectBase::isInputConnected(std::int32_t input) { return callHost(audioMasterPinConnected, input, 0) == 0; }

bool EffectBase::isOutputConnected(std::int32_t output) { return callHost(audioMasterPinConnected, output, 1) == 0; }

void EffectBase::formatDecibels(float value, char* text) {
    // Zero and negative amplitudes have no logarithm, so they are shown as -oo.
    if (value <= 0.0f) {
        copyText(text, "-oo", 9);
        return;
    }
    // For example, 0.5 gives 20 * log10(0.5) = -6.0206, which is shown as -6.02059 because
    // formatFloat truncates.
    formatFloat(static_cast<float>(20.0 * std::log10(static_cast<double>(value))), text);
}

void EffectBase::formatHertz(float samples, char* text) {
    // Zero samples would divide by zero, so 0 is shown instead. Otherwise 100 samples at 44100 Hz
    // give 441, which is shown as 441.0000.
    if (samples == 0.0f) {
        formatFloat(0.0f, text);
        return;
    }
    formatFloat(static_cast<float>(static_cast<double>(getSampleRate()) / static_cast<double>(samples)), text);
}

void EffectBase::formatMilliseconds(float samples, char* text) {
    // The sample count is converted at the current rate: 441 samples at 44100 Hz give 10, which is
    // shown as 10.00000.
    formatFloat(static_cast<float>((static_cast<double>(samples) * 1000.0) / static_cast<double>(getSampleRate())),
                text);
}

// Fixed-point text of exactly 8 characters; decimals are truncated, never
// rounded. Magnitudes beyond the field (and NaN) write nothing.
void EffectBase::formatFloat(float value, char* text) {
    double v = value;
    bool negative = false;
    int count = 0;
    double limit = 99999999.0;
    // The minus sign takes one of the 8 places, so a negative value is allowed one digit fewer
    // before the point.
    if (v < 0.0) {
        negative = true;
        v = -v;
        count = 1;
        limit = 9999999.0;
    }
    // The test is written as not-less-or-equal so that NaN, which fails every comparison, also
    // returns early.
    if (!(v <= limit)) {
        return;
    }
    // Integer part, built right to left in front of the point.
    char integerPart[16];
    int pos = 14;
    integerPart[15] = '\0';
    integerPart[pos--] = '.';
    const double whole = std::floor(v);
    integerPart[pos--] = static_cast<char>('0' + static_cast<int>(std::trunc(std::fmod(whole, 10.0))));
    // count now covers the first digit and the point, and each further digit adds one until all 8
    // places are used.
    count += 2;
    double x = whole * 0.1;
    while (x >= 1.0 && count < 8) {
        integerPart[pos--] = static_cast<char>('0' + static_cast<int>(std::trunc(std::fmod(x, 10.0))));
        x *= 0.1;
        ++count;
    }
    if (negative) {
        integerPart[pos--] = '-';
    }
    // Copying starts at pos + 1, the leftmost character written, because pos was decremented past
    // it.
    std::strcpy(text, &integerPart[pos + 1]);
    if (count >= 8) {
        return;
    }
    // The decimals fill whatever places remain. For 12.5 the text so far is "12." with count 3, so
    // 5 decimals follow and the result is 12.50000; -2.5 likewise becomes -2.50000.
    const int decimals = 8 - count;
    // The fraction is scaled to a whole number of decimal places, for example 0.5 * 10^5 = 50000,
    // and its digits are taken off from the right.
    double m = std::fmod(v, 1.0) * std::pow(10.0, decimals);
    char digits[9];
    digits[decimals] = '\0';
    for (int i = decimals - 1; i >= 0; --i) {
        // Once m reaches zero, the remaining higher places are padded with 0.
        if (m <= 0.0) {
            digits[i] = '0';
        } else {
            digits[i] = static_cast<char>('0' + static_cast<int>(std::trunc(std::fmod(m, 10.0))));
            m *= 0.1;
        }
    }
    std::strcat(text, digits);
}

void EffectBase::formatInteger(std::int32_t value, char* text) {
    // Values of 100000000 or more need nine digits, so they are shown as Huge! instead.
    if (value >= 100000000) {
        copyText(text, "Huge!", 9);
        return;
    }
    char scratch[16];
    // The value is right-aligned in 7 places, so 42 becomes five spaces followed by 42.
    std::snprintf(scratch, sizeof scratch, "%7d", static_cast<int>(value));
    copyText(text, scratch, 9);
}
