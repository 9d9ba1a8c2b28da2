// Proves that the record's dispatcher entry turns each host opcode into exactly
// one virtual operation with the right arguments and converts its answer as
// the host expects, for both opcode tables, and that the base classes answer
// the neutral defaults when nothing is overridden.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "RecordingEffect.h"

namespace {

// One dispatcher call per row: its arguments, the single log line it must produce and the answer
// expected under each of two effect behaviours.
struct RouteCase {
    const char* label;
    std::int32_t opcode;
    std::int32_t index;
    VstIntPtr value;
    bool valueIsPointer; // the value carries the "V" pointer instead of the number
    bool passPtr;        // ptr is the "P" pointer, else null
    float opt;
    const char* call;         // the one logged operation, or "" for none
    VstIntPtr result;         // when the effect answers 7 and true
    VstIntPtr resultNegative; // when the effect answers -3 and false
};

constexpr VstIntPtr kIdentify = 0x4E764566; // "NvEf"

// Worked rows: MainsOnAnyNonZero sends -7 and still expects resume; ConnectOutput sends 5 and logs
// true; KeysRequiredInverted answers 0 when the effect says true and 1 when it says false;
// ConnectInput, ConnectOutput and SetBlockSizeAndSampleRate answer 1 in both runs.
const RouteCase kRoutes[] = {
    // Opcodes 0 to 24.
    {"Open", effOpen, 0, 0, false, false, 0.0f, "open", 0, 0},
    {"SetProgram", effSetProgram, 0, 4, false, false, 0.0f, "setProgram 4", 0, 0},
    {"GetProgram", effGetProgram, 0, 0, false, false, 0.0f, "getProgram", 7, -3},
    {"SetProgramName", effSetProgramName, 0, 0, false, true, 0.0f, "setProgramName P", 0, 0},
    {"GetProgramName", effGetProgramName, 0, 0, false, true, 0.0f, "getProgramName P", 0, 0},
    {"GetParamLabel", effGetParamLabel, 2, 0, false, true, 0.0f, "getParameterLabel 2 P", 0, 0},
    {"GetParamDisplay", effGetParamDisplay, 1, 0, false, true, 0.0f, "getParameterDisplay 1 P", 0, 0},
    {"GetParamName", effGetParamName, 4, 0, false, true, 0.0f, "getParameterName 4 P", 0, 0},
    {"GetVu", effGetVu, 0, 0, false, false, 0.0f, "getVu", 0, 0},
    {"SetSampleRate", effSetSampleRate, 0, 0, false, false, 48000.0f, "setSampleRate 48000", 0, 0},
    {"SetBlockSize", effSetBlockSize, 0, 256, false, false, 0.0f, "setBlockSize 256", 0, 0},
    {"MainsOff", effMainsChanged, 0, 0, false, false, 0.0f, "suspend", 0, 0},
    {"MainsOn", effMainsChanged, 0, 1, false, false, 0.0f, "resume", 0, 0},
    {"MainsOnAnyNonZero", effMainsChanged, 0, -7, false, false, 0.0f, "resume", 0, 0},
    {"EditGetRectNoEditor", effEditGetRect, 0, 0, false, true, 0.0f, "", 0, 0},
    {"EditOpenNoEditor", effEditOpen, 0, 0, false, true, 0.0f, "", 0, 0},
    {"EditCloseNoEditor", effEditClose, 0, 0, false, false, 0.0f, "", 0, 0},
    {"EditDraw", effEditDraw, 0, 0, false, true, 0.0f, "", 0, 0},
    {"EditMouse", effEditMouse, 1, 2, false, false, 0.0f, "", 0, 0},
    {"EditKey", effEditKey, 1, 2, false, false, 0.0f, "", 0, 0},
    {"EditIdleNoEditor", effEditIdle, 0, 0, false, false, 0.0f, "", 0, 0},
    {"EditTop", effEditTop, 0, 0, false, false, 0.0f, "", 0, 0},
    {"EditSleep", effEditSleep, 0, 0, false, false, 0.0f, "", 0, 0},
    {"Identify", effIdentify, 0, 0, false, false, 0.0f, "", kIdentify, kIdentify},
    {"GetChunkPreset", effGetChunk, 1, 0, false, true, 0.0f, "getChunk P true", 7, -3},
    {"GetChunkBank", effGetChunk, 0, 0, false, true, 0.0f, "getChunk P false", 7, -3},
    {"SetChunk", effSetChunk, 0, 100, false, true, 0.0f, "setChunk P 100 false", 7, -3},
    // Opcodes 25 to 76.
    {"ProcessEvents", effProcessEvents, 0, 0, false, true, 0.0f, "processEvents P", 7, -3},
    {"CanBeAutomated", effCanBeAutomated, 3, 0, false, false, 0.0f, "canBeAutomated 3", 1, 0},
    {"String2Parameter", effString2Parameter, 2, 0, false, true, 0.0f, "string2Parameter 2 P", 1, 0},
    {"GetNumProgramCategories", effGetNumProgramCategories, 0, 0, false, false, 0.0f, "getNumProgramCategories", 7, -3},
    {"GetProgramNameIndexed", effGetProgramNameIndexed, 3, 2, false, true, 0.0f, "getProgramNameIndexed 2 3 P", 1, 0},
    {"CopyProgram", effCopyProgram, 4, 0, false, false, 0.0f, "copyProgram 4", 1, 0},
    {"ConnectInput", effConnectInput, 1, 0, false, false, 0.0f, "inputConnected 1 false", 1, 1},
    {"ConnectOutput", effConnectOutput, 0, 5, false, false, 0.0f, "outputConnected 0 true", 1, 1},
    {"GetInputProperties", effGetInputProperties, 1, 0, false, true, 0.0f, "getInputProperties 1 P", 1, 0},
    {"GetOutputProperties", effGetOutputProperties, 0, 0, false, true, 0.0f, "getOutputProperties 0 P", 1, 0},
    {"GetPlugCategory", effGetPlugCategory, 0, 0, false, false, 0.0f, "getPlugCategory", 7, -3},
    {"GetCurrentPosition", effGetCurrentPosition, 0, 0, false, false, 0.0f, "reportCurrentPosition", 7, -3},
    {"GetDestinationBuffer", effGetDestinationBuffer, 0, 0, false, false, 0.0f, "reportDestinationBuffer", 0, 0},
    {"OfflineNotify", effOfflineNotify, 1, 3, false, true, 0.0f, "offlineNotify P 3 true", 1, 0},
    {"OfflinePrepare", effOfflinePrepare, 0, 2, false, true, 0.0f, "offlinePrepare P 2", 1, 0},
    {"OfflineRun", effOfflineRun, 0, 2, false, true, 0.0f, "offlineRun P 2", 1, 0},
    {"ProcessVarIo", effProcessVarIo, 0, 0, false, true, 0.0f, "processVariableIo P", 1, 0},
    {"SetSpeakerArrangement", effSetSpeakerArrangement, 0, 0, true, true, 0.0f, "setSpeakerArrangement V P", 1, 0},
    {"SetBlockSizeAndSampleRate", effSetBlockSizeAndSampleRate, 0, 512, false, false, 96000.0f,
     "setBlockSizeAndSampleRate 512 96000", 1, 1},
    {"SetBypassOn", effSetBypass, 0, 1, false, false, 0.0f, "setBypass true", 1, 0},
    {"SetBypassOff", effSetBypass, 0, 0, false, false, 0.0f, "setBypass false", 1, 0},
    {"GetEffectName", effGetEffectName, 0, 0, false, true, 0.0f, "getEffectName P", 1, 0},
    {"GetErrorText", effGetErrorText, 0, 0, false, true, 0.0f, "getErrorText P", 1, 0},
    {"GetVendorString", effGetVendorString, 0, 0, false, true, 0.0f, "getVendorString P", 1, 0},
    {"GetProductString", effGetProductString, 0, 0, false, true, 0.0f, "getProductString P", 1, 0},
    {"GetVendorVersion", effGetVendorVersion, 0, 0, false, false, 0.0f, "getVendorVersion", 7, -3},
    {"VendorSpecific", effVendorSpecific, 5, 6, false, true, 0.5f, "vendorSpecific 5 6 P 0.5", 7, -3},
    {"CanDo", effCanDo, 0, 0, false, true, 0.0f, "canDo P", 7, -3},
    {"GetTailSize", effGetTailSize, 0, 0, false, false, 0.0f, "getTailSize", 7, -3},
    {"Idle", effIdle, 0, 0, false, false, 0.0f, "idle", 7, -3},
    {"GetIcon", effGetIcon, 0, 0, false, false, 0.0f, "getIcon", 0, 0},
    {"SetViewPosition", effSetViewPosition, 10, 20, false, false, 0.0f, "setViewPosition 10 20", 1, 0},
    {"GetParameterProperties", effGetParameterProperties, 2, 0, false, true, 0.0f, "getParameterProperties 2 P", 1, 0},
    {"KeysRequiredInverted", effKeysRequired, 0, 0, false, false, 0.0f, "keysRequired", 0, 1},
    {"GetVstVersion", effGetVstVersion, 0, 0, false, false, 0.0f, "getVstVersion", 7, -3},
    {"EditKeyDownNoEditor", effEditKeyDown, 65, 1, false, false, 0.0f, "", 0, 0},
    {"EditKeyUpNoEditor", effEditKeyUp, 65, 1, false, false, 0.0f, "", 0, 0},
    {"SetEditKnobModeNoEditor", effSetEditKnobMode, 0, 2, false, false, 0.0f, "", 0, 0},
    {"GetMidiProgramName", effGetMidiProgramName, 3, 0, false, true, 0.0f, "getMidiProgramName 3 P", 7, -3},
    {"GetCurrentMidiProgram", effGetCurrentMidiProgram, 3, 0, false, true, 0.0f, "getCurrentMidiProgram 3 P", 7, -3},
    {"GetMidiProgramCategory", effGetMidiProgramCategory, 3, 0, false, true, 0.0f, "getMidiProgramCategory 3 P", 7, -3},
    {"HasMidiProgramsChanged", effHasMidiProgramsChanged, 2, 0, false, false, 0.0f, "hasMidiProgramsChanged 2", 1, 0},
    {"GetMidiKeyName", effGetMidiKeyName, 2, 0, false, true, 0.0f, "getMidiKeyName 2 P", 1, 0},
    {"BeginSetProgram", effBeginSetProgram, 0, 0, false, false, 0.0f, "beginSetProgram", 1, 0},
    {"EndSetProgram", effEndSetProgram, 0, 0, false, false, 0.0f, "endSetProgram", 1, 0},
    {"GetSpeakerArrangement", effGetSpeakerArrangement, 0, 0, true, true, 0.0f, "getSpeakerArrangement V P", 1, 0},
    {"ShellGetNextPlugin", effShellGetNextPlugin, 0, 0, false, true, 0.0f, "getNextShellPlugin P", 7, -3},
    {"StartProcess", effStartProcess, 0, 0, false, false, 0.0f, "startProcess", 7, -3},
    {"StopProcess", effStopProcess, 0, 0, false, false, 0.0f, "stopProcess", 7, -3},
    {"SetTotalSampleToProcess", effSetTotalSampleToProcess, 0, 1234, false, false, 0.0f, "setTotalSampleToProcess 1234",
     7, -3},
    {"SetPanLaw", effSetPanLaw, 0, 1, false, false, 0.5f, "setPanLaw 1 0.5", 1, 0},
    {"BeginLoadBank", effBeginLoadBank, 0, 0, false, true, 0.0f, "beginLoadBank P", 7, -3},
    {"BeginLoadProgram", effBeginLoadProgram, 0, 0, false, true, 0.0f, "beginLoadProgram P", 7, -3},
    // Outside both tables: nothing is called.
    {"Opcode77", 77, 1, 1, false, true, 1.0f, "", 0, 0},
    {"Opcode1000", 1000, 0, 0, false, true, 0.0f, "", 0, 0},
    {"NegativeOpcode", -1, 0, 0, false, true, 0.0f, "", 0, 0},
};

// Each row is sent through a real record of a RecordingEffect that logs the operation it receives.
class Routing : public ::testing::TestWithParam<RouteCase> {
  protected:
    // Registers scratch and valueTarget with the effect first, so any pointer argument that
    // reaches an operation is logged as P or V and a wrong pointer shows up as a different log
    // text.
    VstIntPtr send(RecordingEffect& effect, const RouteCase& c) {
        effect.names.ptr = scratch;
        effect.names.value = valueTarget;
        // For the speaker-arrangement rows the value slot carries valueTarget's address instead of
        // a number, which is why those log lines read V P.
        const VstIntPtr value = c.valueIsPointer ? reinterpret_cast<VstIntPtr>(valueTarget) : c.value;
        AEffect* record = effect.getRecord();
        return record->dispatcher(record, c.opcode, c.index, value, c.passPtr ? scratch : nullptr, c.opt);
    }
    // Shared by both sends of one row; the test clears it between them.
    CallLog log;
    char scratch[64] = {};
    char valueTarget[64] = {};
};

// Sends the same row twice, first with the effect answering 7 and true, then -3 and false, so a
// dispatcher that ignores or mangles the operation's answer fails one of the two runs.
TEST_P(Routing, CallsOneOperationAndConvertsItsAnswer) {
    const RouteCase& c = GetParam();
    // An empty call string means the log must stay empty: nothing at all may be called for that
    // opcode.
    const CallLog expected = *c.call != '\0' ? CallLog{c.call} : CallLog{};
    {
        // The effect lives only inside this block, so its destruction comes after both log
        // comparisons.
        RecordingEffect effect(log);
        EXPECT_EQ(send(effect, c), c.result);
        EXPECT_EQ(log, expected);
        log.clear();
        // Switching the answers after the first send checks that the conversion follows the
        // effect's answer, not a fixed value.
        effect.intAnswer = -3;
        effect.boolAnswer = false;
        EXPECT_EQ(send(effect, c), c.resultNegative);
        EXPECT_EQ(log, expected);
    }
}

// The label names each generated test, so labels must be unique and contain only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(BothTables, Routing, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<RouteCase>& info) { return info.param.label; });

// Only process is supplied; everything else is the base classes' behaviour.
class PlainEffect : public EffectBaseEx {
  public:
    PlainEffect() : EffectBaseEx(nullptr, 5, 5) {}
    // An empty process keeps the class concrete; every other answer comes from the base classes.
    void process(float**, float**, std::int32_t) override {}
};

TEST(BaseAnswers, EveryOpcodeAnswersTheNeutralDefault) {
    // Opcodes absent from this map must answer 0.
    const std::map<std::int32_t, VstIntPtr> nonZero = {
        {effIdentify, kIdentify},
        {effCanBeAutomated, 1},
        {effGetNumProgramCategories, 1},
        {effConnectInput, 1},
        {effConnectOutput, 1},
        {effSetBlockSizeAndSampleRate, 1},
        {effKeysRequired, 1},
        {effGetVstVersion, 2300},
        {effGetCurrentMidiProgram, -1}, // sign-extended on 64-bit hosts
    };
    // Runs from -2 to 90, past both ends of the opcode tables, so opcodes no table knows are
    // checked too.
    for (std::int32_t opcode = -2; opcode <= 90; ++opcode) {
        if (opcode == effClose) {
            continue; // destroys the instance; see the entry tests
        }
        // A new effect for each opcode keeps state set by one opcode, such as the program or the
        // bypass, from changing the next one's answer.
        PlainEffect effect;
        // A zeroed, aligned buffer large enough for every opcode that writes through ptr, so base
        // writes stay inside it.
        alignas(16) unsigned char scratch[512] = {};
        AEffect* record = effect.getRecord();
        // Only effSetBlockSizeAndSampleRate and effSetSampleRate get nonzero arguments; every
        // other opcode sees value 0 and opt 0.
        const VstIntPtr value = opcode == effSetBlockSizeAndSampleRate ? 1024 : 0;
        const float opt = opcode == effSetBlockSizeAndSampleRate || opcode == effSetSampleRate ? 44100.0f : 0.0f;
        const auto found = nonZero.find(opcode);
        const VstIntPtr expected = found != nonZero.end() ? found->second : 0;
        EXPECT_EQ(record->dispatcher(record, opcode, 0, value, scratch, opt), expected) << "opcode " << opcode;
    }
}

// The buffer starts as "untouched", so the check sees whether the base really wrote an empty
// string; even effSetProgramName clears the text it is given.
TEST(BaseAnswers, TextOperationsWriteEmptyStrings) {
    for (std::int32_t opcode :
         {effGetProgramName, effSetProgramName, effGetParamLabel, effGetParamDisplay, effGetParamName}) {
        PlainEffect effect;
        char text[32] = "untouched";
        AEffect* record = effect.getRecord();
        record->dispatcher(record, opcode, 0, 0, text, 0.0f);
        EXPECT_STREQ(text, "") << "opcode " << opcode;
    }
}

// The category answer follows the flag: unknown by default, synth once setIsSynth(true) has set
// effFlagsIsSynth on the record.
TEST(BaseAnswers, PlugCategoryFollowsTheSynthFlag) {
    PlainEffect effect;
    AEffect* record = effect.getRecord();
    EXPECT_EQ(record->dispatcher(record, effGetPlugCategory, 0, 0, nullptr, 0.0f), kPlugCategUnknown);
    effect.setIsSynth(true);
    EXPECT_EQ(record->flags & effFlagsIsSynth, effFlagsIsSynth);
    EXPECT_EQ(record->dispatcher(record, effGetPlugCategory, 0, 0, nullptr, 0.0f), kPlugCategSynth);
}

// Both holders point at a dummy first, so the check sees that the base set each one to null; value
// carries the input holder's address and ptr the output holder's.
TEST(BaseAnswers, SpeakerArrangementQueryClearsBothHolders) {
    PlainEffect effect;
    VstSpeakerArrangement dummy{};
    VstSpeakerArrangement* input = &dummy;
    VstSpeakerArrangement* output = &dummy;
    AEffect* record = effect.getRecord();
    EXPECT_EQ(
        record->dispatcher(record, effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&input), &output, 0.0f), 0);
    EXPECT_EQ(input, nullptr);
    EXPECT_EQ(output, nullptr);
}

// Every case starts from program 2; in-range requests 4 and 0 move there, while 5, -1 and 1000
// leave program 2 selected, and effSetProgram answers 0 either way.
TEST(BaseAnswers, ProgramSelectionStaysWithinTheProgramCount) {
    struct Case {
        VstIntPtr requested;
        std::int32_t current;
    };
    for (const Case& c : {Case{4, 4}, Case{0, 0}, Case{5, 2}, Case{-1, 2}, Case{1000, 2}}) {
        PlainEffect effect;
        AEffect* record = effect.getRecord();
        record->dispatcher(record, effSetProgram, 0, 2, nullptr, 0.0f);
        EXPECT_EQ(record->dispatcher(record, effSetProgram, 0, c.requested, nullptr, 0.0f), 0);
        EXPECT_EQ(record->dispatcher(record, effGetProgram, 0, 0, nullptr, 0.0f), c.current)
            << "requested " << c.requested;
    }
}

// The answer is vu * 32767 truncated: 0.5 gives 16383.5 and answers 16383, 0.25 gives 8191.75 and
// answers 8191.
TEST(Dispatcher, VuIsScaledTo32767AndTruncated) {
    struct Case {
        float vu;
        VstIntPtr answer;
    };
    for (const Case& c : {Case{0.5f, 16383}, Case{1.0f, 32767}, Case{0.25f, 8191}, Case{0.0f, 0}}) {
        CallLog log;
        RecordingEffect effect(log);
        effect.vuAnswer = c.vu;
        AEffect* record = effect.getRecord();
        EXPECT_EQ(record->dispatcher(record, effGetVu, 0, 0, nullptr, 0.0f), c.answer) << "vu " << c.vu;
    }
}

// The log holds only the combined call, yet both the fields and the getters show 512 and 96000, so
// the dispatcher stores them itself.
TEST(Dispatcher, BlockSizeAndSampleRateAreStoredWithoutTheSetters) {
    CallLog log;
    RecordingEffect effect(log);
    AEffect* record = effect.getRecord();
    EXPECT_EQ(record->dispatcher(record, effSetBlockSizeAndSampleRate, 0, 512, nullptr, 96000.0f), 1);
    EXPECT_EQ(log, CallLog{"setBlockSizeAndSampleRate 512 96000"});
    EXPECT_EQ(effect.blockSize, 512);
    EXPECT_EQ(effect.sampleRate, 96000.0f);
    EXPECT_EQ(effect.getSampleRate(), 96000.0f);
    EXPECT_EQ(effect.getBlockSize(), 512);
}

// rect points at a sentinel; with no editor attached each opcode must answer 0, leave rect
// unchanged and call nothing.
TEST(Dispatcher, EditorOpcodesWithoutAnEditorLeavePtrAlone) {
    CallLog log;
    RecordingEffect effect(log);
    AEffect* record = effect.getRecord();
    ERect sentinel{};
    ERect* rect = &sentinel;
    for (std::int32_t opcode : {effEditGetRect, effEditOpen, effEditKeyDown, effSetEditKnobMode}) {
        EXPECT_EQ(record->dispatcher(record, opcode, 0, 0, &rect, 0.0f), 0) << "opcode " << opcode;
        EXPECT_EQ(rect, &sentinel) << "opcode " << opcode;
    }
    EXPECT_TRUE(log.empty());
}

// The same answer, 0, comes back with a null ptr and with real text, and the null call must not
// crash.
TEST(Dispatcher, CanDoNeverReadsItsText) {
    PlainEffect effect;
    AEffect* record = effect.getRecord();
    EXPECT_EQ(record->dispatcher(record, effCanDo, 0, 0, nullptr, 0.0f), 0);
    char text[] = "receiveVstEvents";
    EXPECT_EQ(record->dispatcher(record, effCanDo, 0, 0, text, 0.0f), 0);
}

// The effect is created on the heap because effClose destroys it; a test that sends effClose sets
// effect to null so TearDown does not delete it a second time.
class WithEditor : public ::testing::Test {
  protected:
    void SetUp() override {
        effect = new RecordingEffect(log);
        // The address of rect is registered as P, so calls that pass &rect log their pointer as P.
        effect->names.ptr = &rect;
        // While attached, the editor is destroyed together with the effect, as the close test's
        // log shows.
        editor = effect->addEditor(log);
        record = effect->getRecord();
    }
    void TearDown() override {
        if (effect != nullptr) {
            delete effect;
        }
    }
    VstIntPtr send(std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr, float opt) {
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    }
    CallLog log;
    RecordingEffect* effect = nullptr;
    RecordingEditor* editor = nullptr;
    AEffect* record = nullptr;
    ERect* rect = nullptr;
};

// After detaching, the effect no longer owns the editor, so the test deletes it itself.
TEST_F(WithEditor, AttachingAnnouncesTheEditor) {
    EXPECT_EQ(record->flags & effFlagsHasEditor, effFlagsHasEditor);
    EXPECT_EQ(effect->getEditor(), editor);
    effect->attachEditor(nullptr);
    EXPECT_EQ(record->flags & effFlagsHasEditor, 0);
    delete editor;
}

TEST_F(WithEditor, EditorOpcodesReachTheEditor) {
    struct Case {
        std::int32_t opcode;
        std::int32_t index;
        VstIntPtr value;
        bool passPtr;
        float opt;
        const char* call;
        VstIntPtr result;
    };
    // Rows with a null call must log nothing and answer 0; the key rows trace as 0x1234, whose low
    // byte is 0x34 = 52, and 3.9, which truncates to 3.
    const Case cases[] = {
        {effEditGetRect, 0, 0, true, 0.0f, "getRect P", 9},
        {effEditOpen, 0, 0, true, 0.0f, "editor.open P", 9},
        {effEditIdle, 0, 0, false, 0.0f, "editor.idle", 0},
        {effEditClose, 0, 0, false, 0.0f, "editor.close", 0},
        {effSetEditKnobMode, 0, 2, false, 0.0f, "setKnobMode 2", 9},
        // The key record: character from index, virtual key from value's low
        // byte, modifier from opt truncated toward zero.
        {effEditKeyDown, 65, 0x1234, false, 3.9f, "onKeyDown 65 52 3", 1},
        {effEditKeyUp, 0, 0x0B, false, 1.0f, "onKeyUp 0 11 1", 1},
        {effEditDraw, 0, 0, true, 0.0f, nullptr, 0},
        {effEditMouse, 0, 0, false, 0.0f, nullptr, 0},
        {effEditKey, 0, 0, false, 0.0f, nullptr, 0},
        {effEditTop, 0, 0, false, 0.0f, nullptr, 0},
        {effEditSleep, 0, 0, false, 0.0f, nullptr, 0},
    };
    for (const Case& c : cases) {
        log.clear();
        // Rows with passPtr send &rect, the address registered as P, so the expected logs can say
        // P.
        EXPECT_EQ(send(c.opcode, c.index, c.value, c.passPtr ? &rect : nullptr, c.opt), c.result)
            << "opcode " << c.opcode;
        EXPECT_EQ(log, c.call != nullptr ? CallLog{c.call} : CallLog{}) << "opcode " << c.opcode;
    }
}

// A key the editor reports as unused (-1) reaches the host as 0, on both key down and key up.
TEST_F(WithEditor, KeyNobodyUsedAnswersZero) {
    editor->keyAnswer = -1;
    EXPECT_EQ(send(effEditKeyDown, 32, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(send(effEditKeyUp, 32, 0, nullptr, 0.0f), 0);
}

// effClose runs close, then destroys the effect, which takes the editor with it, and answers 1.
TEST_F(WithEditor, CloseRunsCloseThenDestroysEffectAndEditor) {
    EXPECT_EQ(send(effClose, 0, 0, nullptr, 0.0f), 1);
    effect = nullptr; // gone with the record
    EXPECT_EQ(log, (CallLog{"close", "~effect", "~editor"}));
}

// One pair of buffers serves as inputs and outputs; registering inputs as P and outputs as V shows
// that each entry passes both arrays in the right order.
TEST(EntryFunctions, ForwardToTheObject) {
    CallLog log;
    RecordingEffect effect(log);
    float left[4] = {}, right[4] = {};
    float* inputs[2] = {left, right};
    float* outputs[2] = {left, right};
    effect.names.ptr = inputs;
    effect.names.value = outputs;
    AEffect* record = effect.getRecord();
    record->process(record, inputs, outputs, 4);
    record->processReplacing(record, inputs, outputs, 3);
    record->setParameter(record, 2, 0.75f);
    EXPECT_EQ(record->getParameter(record, 1), 0.25f);
    EXPECT_EQ(log, (CallLog{"process P V 4", "processReplacing P V 3", "setParameter 2 0.75", "getParameter 1"}));
}

// An effect whose dispatcher answers something else for effClose.
class CloseAnswering : public RecordingEffect {
  public:
    using RecordingEffect::RecordingEffect;
    // Answers 42 for every opcode, to show the effClose answer the host sees does not come from
    // here.
    std::int32_t dispatcher(std::int32_t opcode, std::int32_t index, VstIntPtr value, void* ptr, float opt) override {
        RecordingEffect::dispatcher(opcode, index, value, ptr, opt);
        return 42;
    }
};

// The answer is still 1 and only ~effect is logged, because no editor was attached.
TEST(EntryFunctions, CloseAnswersOneWhateverTheDispatcherSaid) {
    CallLog log;
    auto* effect = new CloseAnswering(log);
    AEffect* record = effect->getRecord();
    EXPECT_EQ(record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(log, (CallLog{"close", "~effect"}));
}

// -1 must arrive as VstIntPtr -1, not as a zero-extended 32-bit value, for both a count-like query
// and effCanDo.
TEST(EntryFunctions, NegativeAnswersReachTheHostSignExtended) {
    CallLog log;
    RecordingEffect effect(log);
    effect.intAnswer = -1;
    AEffect* record = effect.getRecord();
    EXPECT_EQ(record->dispatcher(record, effGetCurrentMidiProgram, 0, 0, nullptr, 0.0f), VstIntPtr{-1});
    EXPECT_EQ(record->dispatcher(record, effCanDo, 0, 0, nullptr, 0.0f), VstIntPtr{-1});
}

} // namespace
