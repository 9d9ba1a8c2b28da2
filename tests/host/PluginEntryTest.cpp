// Proves the library entry of the real plug-in module, loaded as a host loads
// it: the exports, main's refusals (no callback, a host that does not answer
// its version) without building anything, the embedded record of a new
// instance with the values a host reads first, and that effClose answers 1
// and releases everything the instance held.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#endif

#include "HeapProbe.h"
#include "RecordingEffect.h"
#include "loader/PluginLibrary.h"

namespace {

class PluginEntry : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        library = new PluginLibrary;
        ASSERT_TRUE(library->load(ORVANTA_MODULE)) << library->error();
#if defined(_WIN32)
        EXPECT_TRUE(heapprobe::watch(GetModuleHandleA(ORVANTA_MODULE))) << "the module's allocations cannot be seen";
#endif
    }
    static void TearDownTestSuite() {
        delete library;
        library = nullptr;
    }
    void SetUp() override {
        if (library == nullptr || !library->loaded()) {
            GTEST_SKIP() << "module not loaded";
        }
    }
    static AEffect* instantiate(VstIntPtr versionAnswer) {
        RecordingHost::reset(versionAnswer);
        return library->instantiate(RecordingHost::callback);
    }
    static VstIntPtr close(AEffect* record) { return record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f); }

    static PluginLibrary* library;
};

PluginLibrary* PluginEntry::library = nullptr;

void expectOnlyTheVersionQuery() {
    ASSERT_EQ(RecordingHost::calls().size(), 1u);
    const HostCall& call = RecordingHost::calls()[0];
    EXPECT_EQ(call.effect, nullptr);
    EXPECT_EQ(call.opcode, audioMasterVersion);
    EXPECT_EQ(call.index, 0);
    EXPECT_EQ(call.value, 0);
    EXPECT_EQ(call.ptr, nullptr);
    EXPECT_EQ(call.opt, 0.0f);
}

TEST_F(PluginEntry, ExportsTheEntriesHostsLookFor) {
    void* entry = library->symbol("main");
    ASSERT_NE(entry, nullptr);
#if defined(_WIN32) && !defined(_WIN64)
    EXPECT_EQ(library->symbol("VSTPluginMain"), nullptr) << "32-bit hosts know only main; it is the only export";
#else
    EXPECT_NE(library->symbol("VSTPluginMain"), nullptr);
#endif
}

TEST_F(PluginEntry, NullCallbackGivesNull) { EXPECT_EQ(library->instantiate(nullptr), nullptr); }

TEST_F(PluginEntry, HostWithoutAVersionGetsNullAndNothingIsBuilt) {
    const bool exact = heapprobe::probeIsExact();
    RecordingHost::reset(0);
    const std::size_t before = heapprobe::liveHeapBytes();
    EXPECT_EQ(library->instantiate(RecordingHost::callback), nullptr);
    const std::size_t after = heapprobe::liveHeapBytes();
    expectOnlyTheVersionQuery();
    if (exact) {
        EXPECT_EQ(after, before) << "main allocated although the host gave no version";
    }
}

TEST_F(PluginEntry, NewInstanceRecordCarriesThePublishedValues) {
    AEffect* record = instantiate(2400);
    ASSERT_NE(record, nullptr);
    expectOnlyTheVersionQuery();

    EXPECT_EQ(record->magic, 0x56737450); // "VstP"
    EXPECT_EQ(record->numPrograms, 5);
    EXPECT_EQ(record->numParams, 5);
    EXPECT_EQ(record->numInputs, 2);
    EXPECT_EQ(record->numOutputs, 2);
    // Mono and replacing always; the editor bit comes with the editor.
    EXPECT_EQ(record->flags | effFlagsHasEditor, 0x19);
    EXPECT_EQ(record->resvd1, 0);
    EXPECT_EQ(record->resvd2, 0);
    EXPECT_EQ(record->initialDelay, 39);
    EXPECT_EQ(record->realQualities, 0);
    EXPECT_EQ(record->offQualities, 0);
    EXPECT_EQ(record->ioRatio, 1.0f);
    EXPECT_EQ(record->user, nullptr);
    EXPECT_EQ(record->uniqueID, fourCharCode('W', 'n', '4', 'r'));
    EXPECT_EQ(record->version, 1);
    const char zeros[sizeof record->future] = {};
    EXPECT_EQ(std::memcmp(record->future, zeros, sizeof zeros), 0);
    for (const void* entry : {reinterpret_cast<const void*>(record->dispatcher),
                              reinterpret_cast<const void*>(record->process),
                              reinterpret_cast<const void*>(record->setParameter),
                              reinterpret_cast<const void*>(record->getParameter),
                              reinterpret_cast<const void*>(record->processReplacing)}) {
        EXPECT_NE(entry, nullptr);
    }

    // The record is embedded in the object it points back to.
    ASSERT_NE(record->object, nullptr);
    const auto* object = static_cast<const unsigned char*>(record->object);
    const auto* recordBytes = reinterpret_cast<const unsigned char*>(record);
#if defined(_WIN32)
    const std::size_t objectSize = _msize(record->object);
#else
    const std::size_t objectSize = malloc_usable_size(record->object);
#endif
    EXPECT_GT(recordBytes, object);
    EXPECT_LE(recordBytes + sizeof(AEffect), object + objectSize);

    EXPECT_EQ(close(record), 1);
}

TEST_F(PluginEntry, CloseAnswersOneAndReleasesTheInstance) {
    // A first instance takes whatever the module sets up once per process.
    AEffect* warmUp = instantiate(1);
    ASSERT_NE(warmUp, nullptr);
    EXPECT_EQ(close(warmUp), 1);

    const bool exact = heapprobe::probeIsExact();
    const std::size_t before = heapprobe::liveHeapBytes();
    AEffect* record = instantiate(1);
    ASSERT_NE(record, nullptr);
    const std::size_t during = heapprobe::liveHeapBytes();
#if defined(_WIN32)
    void* object = record->object;
    EXPECT_TRUE(heapprobe::isLiveBlock(object));
#endif
    EXPECT_EQ(close(record), 1);
    const std::size_t after = heapprobe::liveHeapBytes();
#if defined(_WIN32)
    EXPECT_FALSE(heapprobe::isLiveBlock(object)) << "the instance's block is still allocated";
#endif
    if (!exact) {
        GTEST_SKIP() << "heap statistics are not exact in this process (sanitiser or allocator cache)";
    }
    EXPECT_GE(during, before + sizeof(AEffect));
    EXPECT_EQ(after, before) << "effClose left " << (after - before) << " bytes allocated";
}

TEST_F(PluginEntry, InstancesAreIndependent) {
    AEffect* first = instantiate(1);
    AEffect* second = instantiate(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first->object, second->object);
    second->dispatcher(second, effSetProgram, 0, 3, nullptr, 0.0f);
    EXPECT_EQ(close(second), 1);
    EXPECT_EQ(first->dispatcher(first, effGetProgram, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(first->dispatcher(first, effIdentify, 0, 0, nullptr, 0.0f), 0x4E764566);
    EXPECT_EQ(close(first), 1);
}

} // namespace
