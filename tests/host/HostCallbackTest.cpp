// Proves that every host-call wrapper sends its opcode with the arguments in
// the right places and this instance's record, reads the host's answer as its
// result type, and answers the documented value when there is no callback.
#include <gtest/gtest.h>

#include "RecordingEffect.h"

namespace {

// Shared buffer whose address is the pointer argument for every wrapper that takes a string or a
// structure. The host's received ptr is only compared with this address, so the buffer's contents
// never matter. The casts to VstOfflineTask*, VstAudioFile* and VstWindow* all pass this same
// address.
char text[64];
// A second buffer used only by the file-selector row, so that row expects an address different
// from text.
char selector[16];

// Calls one wrapper on the effect; the result is widened to an integer
// (booleans 0/1, pointers their address).
using WrapperCall = VstIntPtr (*)(EffectBaseEx& effect);

// Turns a pointer result into the integer the table compares. The rows expect a pointer-returning
// wrapper to hand back the host's answer as an address, so a host answer of 5 widens back to 5.
template <typename T> VstIntPtr widen(T* pointer) { return reinterpret_cast<VstIntPtr>(pointer); }

// One row per wrapper. It holds the host call the wrapper must produce (opcode, index, value, ptr,
// opt) and the result expected with and without a callback.
struct WrapperCase {
    const char* label;
    WrapperCall call;
    std::int32_t opcode;
    // Index and value keep the callback's argument order. For example, sizeWindow(411, 256) must
    // send 411 as index and 256 as value.
    std::int32_t index;
    VstIntPtr value;
    void* ptr;
    float opt;
    VstIntPtr resultFor5;        // the host answers 5
    VstIntPtr resultWithoutHost; // no callback at all
};

// Rows give the argument and result mapping of each wrapper. Boolean wrappers turn the host's 5
// into 1. The two pin queries invert it, giving 0 for 5 and 1 without a host, and
// IsOutputConnected differs from IsInputConnected only by sending value 1. GetMasterVersion
// answers 1 without a host. OfflineRead's true travels as index 1 and its count as value.
const WrapperCase kWrappers[] = {
    {"GetMasterVersion", [](EffectBaseEx& e) -> VstIntPtr { return e.getMasterVersion(); }, audioMasterVersion, 0, 0,
     nullptr, 0.0f, 5, 1},
    {"GetCurrentUniqueId", [](EffectBaseEx& e) -> VstIntPtr { return e.getCurrentUniqueId(); }, audioMasterCurrentId, 0,
     0, nullptr, 0.0f, 5, 0},
    {"MasterIdle", [](EffectBaseEx& e) -> VstIntPtr { return e.masterIdle(); }, audioMasterIdle, 0, 0, nullptr, 0.0f, 5,
     0},
    {"IsInputConnected", [](EffectBaseEx& e) -> VstIntPtr { return e.isInputConnected(3); }, audioMasterPinConnected, 3,
     0, nullptr, 0.0f, 0, 1},
    {"IsOutputConnected", [](EffectBaseEx& e) -> VstIntPtr { return e.isOutputConnected(2); }, audioMasterPinConnected,
     2, 1, nullptr, 0.0f, 0, 1},
    {"WantEvents", [](EffectBaseEx& e) -> VstIntPtr { return e.wantEvents(1); }, audioMasterWantMidi, 0, 1, nullptr,
     0.0f, 5, 0},
    {"GetTimeInfo", [](EffectBaseEx& e) -> VstIntPtr { return widen(e.getTimeInfo(0x200)); }, audioMasterGetTime, 0,
     0x200, nullptr, 0.0f, 5, 0},
    {"TempoAt", [](EffectBaseEx& e) -> VstIntPtr { return e.tempoAt(44100); }, audioMasterTempoAt, 0, 44100, nullptr,
     0.0f, 5, 0},
    {"GetNumAutomatableParameters", [](EffectBaseEx& e) -> VstIntPtr { return e.getNumAutomatableParameters(); },
     audioMasterGetNumAutomatableParameters, 0, 0, nullptr, 0.0f, 5, 0},
    {"GetParameterQuantization", [](EffectBaseEx& e) -> VstIntPtr { return e.getParameterQuantization(); },
     audioMasterGetParameterQuantization, 0, 0, nullptr, 0.0f, 5, 0},
    {"IoChanged", [](EffectBaseEx& e) -> VstIntPtr { return e.ioChanged(); }, audioMasterIOChanged, 0, 0, nullptr, 0.0f,
     1, 0},
    {"NeedIdle", [](EffectBaseEx& e) -> VstIntPtr { return e.needIdle(); }, audioMasterNeedIdle, 0, 0, nullptr, 0.0f, 1,
     0},
    {"SizeWindow", [](EffectBaseEx& e) -> VstIntPtr { return e.sizeWindow(411, 256); }, audioMasterSizeWindow, 411, 256,
     nullptr, 0.0f, 1, 0},
    {"GetInputLatency", [](EffectBaseEx& e) -> VstIntPtr { return e.getInputLatency(); }, audioMasterGetInputLatency, 0,
     0, nullptr, 0.0f, 5, 0},
    {"GetOutputLatency", [](EffectBaseEx& e) -> VstIntPtr { return e.getOutputLatency(); }, audioMasterGetOutputLatency,
     0, 0, nullptr, 0.0f, 5, 0},
    // The pin travels in value.
    {"GetPreviousPlug", [](EffectBaseEx& e) -> VstIntPtr { return widen(e.getPreviousPlug(3)); },
     audioMasterGetPreviousPlug, 0, 3, nullptr, 0.0f, 5, 0},
    {"GetNextPlug", [](EffectBaseEx& e) -> VstIntPtr { return widen(e.getNextPlug(2)); }, audioMasterGetNextPlug, 0, 2,
     nullptr, 0.0f, 5, 0},
    {"WillReplaceOrAccumulate", [](EffectBaseEx& e) -> VstIntPtr { return e.willReplaceOrAccumulate(); },
     audioMasterWillReplaceOrAccumulate, 0, 0, nullptr, 0.0f, 5, 0},
    {"GetCurrentProcessLevel", [](EffectBaseEx& e) -> VstIntPtr { return e.getCurrentProcessLevel(); },
     audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f, 5, 0},
    {"GetAutomationState", [](EffectBaseEx& e) -> VstIntPtr { return e.getAutomationState(); },
     audioMasterGetAutomationState, 0, 0, nullptr, 0.0f, 5, 0},
    {"OfflineRead",
     [](EffectBaseEx& e) -> VstIntPtr { return e.offlineRead(reinterpret_cast<VstOfflineTask*>(text), 6, true); },
     audioMasterOfflineRead, 1, 6, text, 0.0f, 1, 0},
    {"OfflineWrite",
     [](EffectBaseEx& e) -> VstIntPtr { return e.offlineWrite(reinterpret_cast<VstOfflineTask*>(text), 4); },
     audioMasterOfflineWrite, 0, 4, text, 0.0f, 1, 0},
    {"OfflineStart",
     [](EffectBaseEx& e) -> VstIntPtr { return e.offlineStart(reinterpret_cast<VstAudioFile*>(text), 3, 2); },
     audioMasterOfflineStart, 2, 3, text, 0.0f, 1, 0},
    {"OfflineGetCurrentPass", [](EffectBaseEx& e) -> VstIntPtr { return e.offlineGetCurrentPass(); },
     audioMasterOfflineGetCurrentPass, 0, 0, nullptr, 0.0f, 1, 0},
    {"OfflineGetCurrentMetaPass", [](EffectBaseEx& e) -> VstIntPtr { return e.offlineGetCurrentMetaPass(); },
     audioMasterOfflineGetCurrentMetaPass, 0, 0, nullptr, 0.0f, 1, 0},
    {"SetOutputSampleRate", [](EffectBaseEx& e) -> VstIntPtr { return e.setOutputSampleRate(48000.0f); },
     audioMasterSetOutputSampleRate, 0, 0, nullptr, 48000.0f, 5, 0},
    {"GetInputSpeakerArrangement", [](EffectBaseEx& e) -> VstIntPtr { return widen(e.getInputSpeakerArrangement()); },
     audioMasterGetInputSpeakerArrangement, 0, 0, nullptr, 0.0f, 5, 0},
    {"GetOutputSpeakerArrangement", [](EffectBaseEx& e) -> VstIntPtr { return widen(e.getOutputSpeakerArrangement()); },
     audioMasterGetSpeakerArrangement, 0, 0, nullptr, 0.0f, 5, 0},
    {"GetHostVendorString", [](EffectBaseEx& e) -> VstIntPtr { return e.getHostVendorString(text); },
     audioMasterGetVendorString, 0, 0, text, 0.0f, 1, 0},
    {"GetHostProductString", [](EffectBaseEx& e) -> VstIntPtr { return e.getHostProductString(text); },
     audioMasterGetProductString, 0, 0, text, 0.0f, 1, 0},
    {"GetHostVendorVersion", [](EffectBaseEx& e) -> VstIntPtr { return e.getHostVendorVersion(); },
     audioMasterGetVendorVersion, 0, 0, nullptr, 0.0f, 5, 0},
    {"HostVendorSpecific", [](EffectBaseEx& e) -> VstIntPtr { return e.hostVendorSpecific(7, 8, text, 0.5f); },
     audioMasterVendorSpecific, 7, 8, text, 0.5f, 5, 0},
    {"CanHostDo", [](EffectBaseEx& e) -> VstIntPtr { return e.canHostDo(text); }, audioMasterCanDo, 0, 0, text, 0.0f, 1,
     0},
    {"GetHostLanguage", [](EffectBaseEx& e) -> VstIntPtr { return e.getHostLanguage(); }, audioMasterGetLanguage, 0, 0,
     nullptr, 0.0f, 5, 0},
    {"OpenWindow", [](EffectBaseEx& e) -> VstIntPtr { return widen(e.openWindow(reinterpret_cast<VstWindow*>(text))); },
     audioMasterOpenWindow, 0, 0, text, 0.0f, 5, 0},
    {"CloseWindow", [](EffectBaseEx& e) -> VstIntPtr { return e.closeWindow(reinterpret_cast<VstWindow*>(text)); },
     audioMasterCloseWindow, 0, 0, text, 0.0f, 1, 0},
    {"GetDirectory", [](EffectBaseEx& e) -> VstIntPtr { return widen(e.getDirectory()); }, audioMasterGetDirectory, 0,
     0, nullptr, 0.0f, 5, 0},
    {"UpdateDisplay", [](EffectBaseEx& e) -> VstIntPtr { return e.updateDisplay(); }, audioMasterUpdateDisplay, 0, 0,
     nullptr, 0.0f, 1, 0},
    {"BeginEdit", [](EffectBaseEx& e) -> VstIntPtr { return e.beginEdit(3); }, audioMasterBeginEdit, 3, 0, nullptr,
     0.0f, 1, 0},
    {"EndEdit", [](EffectBaseEx& e) -> VstIntPtr { return e.endEdit(4); }, audioMasterEndEdit, 4, 0, nullptr, 0.0f, 1,
     0},
    {"OpenFileSelector",
     [](EffectBaseEx& e) -> VstIntPtr { return e.openFileSelector(reinterpret_cast<VstFileSelect*>(selector)); },
     audioMasterOpenFileSelector, 0, 0, selector, 0.0f, 1, 0},
};

// Parameterised fixture: each row of kWrappers runs both tests below once.
class Wrapper : public ::testing::TestWithParam<WrapperCase> {};

// The host answers 5 to everything. The wrapper must make exactly one call, carrying this effect's
// record and the row's arguments.
TEST_P(Wrapper, SendsItsOpcodeAndReadsTheAnswer) {
    const WrapperCase& c = GetParam();
    CallLog log;
    RecordingEffect effect(log, RecordingHost::callback);
    // Clears the recorded calls and sets the answer. It runs after the effect is built, so the
    // expected count of one covers only the wrapper's call.
    RecordingHost::reset(5);
    EXPECT_EQ(c.call(effect), c.resultFor5);
    ASSERT_EQ(RecordingHost::calls().size(), 1u);
    const HostCall& sent = RecordingHost::calls()[0];
    EXPECT_EQ(sent.effect, effect.getRecord());
    EXPECT_EQ(sent.opcode, c.opcode);
    EXPECT_EQ(sent.index, c.index);
    EXPECT_EQ(sent.value, c.value);
    EXPECT_EQ(sent.ptr, c.ptr);
    EXPECT_EQ(sent.opt, c.opt);
    // An empty log shows the wrapper only talked to the host and reached none of the effect's
    // recorded operations.
    EXPECT_TRUE(log.empty());
}

// With a null callback the wrapper must still return, answering the row's default instead of
// calling anything.
TEST_P(Wrapper, AnswersItsDefaultWithoutACallback) {
    const WrapperCase& c = GetParam();
    CallLog log;
    RecordingEffect effect(log, nullptr);
    EXPECT_EQ(c.call(effect), c.resultWithoutHost);
}

// The label becomes the test's name, as in
// EveryWrapper/Wrapper.SendsItsOpcodeAndReadsTheAnswer/GetMasterVersion. Labels must therefore be
// unique and use only characters googletest accepts in names.
INSTANTIATE_TEST_SUITE_P(EveryWrapper, Wrapper, ::testing::ValuesIn(kWrappers),
                         [](const ::testing::TestParamInfo<WrapperCase>& info) { return info.param.label; });

// Any nonzero answer reads as true, including -1 and 256. 256 has a zero low byte, so it catches a
// result read from only its lowest byte.
TEST(HostCalls, BooleanAnswersAreNonZero) {
    CallLog log;
    RecordingEffect effect(log, RecordingHost::callback);
    for (VstIntPtr answer : {VstIntPtr{0}, VstIntPtr{1}, VstIntPtr{-1}, VstIntPtr{256}}) {
        RecordingHost::reset(answer);
        EXPECT_EQ(effect.needIdle(), answer != 0) << "answer " << answer;
        EXPECT_EQ(effect.beginEdit(0), answer != 0) << "answer " << answer;
    }
}

// The sense is inverted: 0 from the host means connected, and any nonzero answer, 1 or -1, means
// not connected.
TEST(HostCalls, PinsAreConnectedWhenTheHostAnswersZero) {
    CallLog log;
    RecordingEffect effect(log, RecordingHost::callback);
    for (VstIntPtr answer : {VstIntPtr{0}, VstIntPtr{1}, VstIntPtr{-1}}) {
        RecordingHost::reset(answer);
        EXPECT_EQ(effect.isInputConnected(0), answer == 0) << "answer " << answer;
        EXPECT_EQ(effect.isOutputConnected(1), answer == 0) << "answer " << answer;
    }
}

// An answer of 0 is read as version 1. Any other answer, such as 2400, is returned as it is.
TEST(HostCalls, MasterVersionIsOneWhenTheHostAnswersZero) {
    CallLog log;
    RecordingEffect effect(log, RecordingHost::callback);
    RecordingHost::reset(0);
    EXPECT_EQ(effect.getMasterVersion(), 1);
    RecordingHost::reset(2400);
    EXPECT_EQ(effect.getMasterVersion(), 2400);
}

// reset(0, &log) makes the host write its own entry into the effect's log. That puts setParameter
// and the host call in one sequence, showing the parameter is set first. The parameter index
// travels as index and its value as opt. The closing reset(0) leaves the host without the address
// of this log, which is destroyed when the test ends.
TEST(HostCalls, AutomationSetsTheParameterFirstThenTellsTheHost) {
    CallLog log;
    RecordingEffect effect(log, RecordingHost::callback);
    RecordingHost::reset(0, &log);
    effect.setParameterAutomated(2, 0.75f);
    EXPECT_EQ(log, (CallLog{"setParameter 2 0.75", "host 0"}));
    ASSERT_EQ(RecordingHost::calls().size(), 1u);
    const HostCall& sent = RecordingHost::calls()[0];
    EXPECT_EQ(sent.effect, effect.getRecord());
    EXPECT_EQ(sent.index, 2);
    EXPECT_EQ(sent.value, 0);
    EXPECT_EQ(sent.ptr, nullptr);
    EXPECT_EQ(sent.opt, 0.75f);
    RecordingHost::reset(0);
}

// The local change must not depend on the host. A float of 1 prints as "1", hence the expected
// text.
TEST(HostCalls, AutomationWithoutACallbackStillSetsTheParameter) {
    CallLog log;
    RecordingEffect effect(log, nullptr);
    effect.setParameterAutomated(4, 1.0f);
    EXPECT_EQ(log, CallLog{"setParameter 4 1"});
}

// updateSampleRate and updateBlockSize ask the host and keep its answer only when it is positive;
// otherwise they keep the stored value (44100 and 1024 here). The recording host gives the same
// answer to every opcode, so 48000 becomes both the rate and the block size. The two calls reach
// the host in order: rate, then block size.
TEST(HostCalls, SampleRateAndBlockSizeAreKeptOnlyWhenPositive) {
    struct Case {
        VstIntPtr answer;
        float rate;
        std::int32_t block;
    };
    for (const Case& c : {Case{0, 44100.0f, 1024}, Case{-5, 44100.0f, 1024}, Case{48000, 48000.0f, 48000}}) {
        CallLog log;
        RecordingEffect effect(log, RecordingHost::callback);
        RecordingHost::reset(c.answer);
        EXPECT_EQ(effect.updateSampleRate(), c.rate) << "answer " << c.answer;
        EXPECT_EQ(effect.getSampleRate(), c.rate) << "answer " << c.answer;
        EXPECT_EQ(effect.updateBlockSize(), c.block) << "answer " << c.answer;
        EXPECT_EQ(effect.getBlockSize(), c.block) << "answer " << c.answer;
        ASSERT_EQ(RecordingHost::calls().size(), 2u);
        EXPECT_EQ(RecordingHost::calls()[0].opcode, audioMasterGetSampleRate);
        EXPECT_EQ(RecordingHost::calls()[1].opcode, audioMasterGetBlockSize);
    }
    // Without a callback the update calls return what is stored. setSampleRate(22050) reaches the
    // base through the override, so 22050 comes back unchanged.
    CallLog log;
    RecordingEffect effect(log, nullptr);
    effect.setSampleRate(22050.0f);
    EXPECT_EQ(effect.updateSampleRate(), 22050.0f);
    EXPECT_EQ(effect.updateBlockSize(), 1024);
}

// Even a host that would answer 1 must not be asked when the selector pointer is null; the wrapper
// answers false by itself.
TEST(HostCalls, NullFileSelectorNeverReachesTheHost) {
    CallLog log;
    RecordingEffect effect(log, RecordingHost::callback);
    RecordingHost::reset(1);
    EXPECT_FALSE(effect.openFileSelector(nullptr));
    EXPECT_TRUE(RecordingHost::calls().empty());
}

} // namespace
