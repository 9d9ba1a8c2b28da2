// Proves the library entry of the real plug-in module, loaded as a host loads
// it: the exports, main's refusals (no callback, a host that does not answer
// its version) without building anything, the embedded record of a new
// instance with the values a host reads first, and that effClose answers 1
// and releases everything the instance held.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#endif

#include "HeapProbe.h"
#include "RecordingEffect.h"
#include "editor/MaximizerEditor.h"
#include "loader/PluginLibrary.h"

// Making the editor's allocation fail inside the module. Windows: the module's
// own malloc imports are watched (HeapProbe.h). Native: the module carries its
// own C++ runtime, whose operator new takes its memory from the C library's
// malloc; this program replaces malloc for the whole process, the loaded
// module included (not under a sanitiser, whose runtime owns malloc).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define ORVANTA_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define ORVANTA_SANITIZED 1
#endif

#if !defined(_WIN32) && !defined(ORVANTA_SANITIZED)
namespace {
std::size_t refusedNewSize = 0;
std::size_t newRefusals = 0;
} // namespace

extern "C" void* __libc_malloc(std::size_t bytes);
extern "C" __attribute__((visibility("default"))) void* malloc(std::size_t bytes) {
    if (bytes != 0 && bytes == refusedNewSize) {
        ++newRefusals;
        return nullptr;
    }
    return __libc_malloc(bytes);
}
#endif

namespace {

// Makes the module's allocations of exactly this size fail (0 lifts it);
// answers how many were refused since the last call, or -1 when this build
// cannot do it.
long refuseModuleAllocationsOf(std::size_t bytes) {
#if defined(_WIN32)
    return static_cast<long>(heapprobe::refuseAllocationsOf(bytes));
#elif !defined(ORVANTA_SANITIZED)
    const long refused = static_cast<long>(newRefusals);
    refusedNewSize = bytes;
    newRefusals = 0;
    return refused;
#else
    (void)bytes;
    return -1;
#endif
}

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
    // Editor, mono and replacing.
    EXPECT_EQ(record->flags, 0x19);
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
    for (const void* entry :
         {reinterpret_cast<const void*>(record->dispatcher), reinterpret_cast<const void*>(record->process),
          reinterpret_cast<const void*>(record->setParameter), reinterpret_cast<const void*>(record->getParameter),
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

TEST_F(PluginEntry, EditorFailureRefusesOnlyThatInstantiation) {
    AEffect* warmUp = instantiate(1);
    ASSERT_NE(warmUp, nullptr);
    EXPECT_EQ(close(warmUp), 1);
    if (refuseModuleAllocationsOf(sizeof(MaximizerEditor)) < 0) {
        GTEST_SKIP() << "allocations inside the module cannot be made to fail in this build";
    }
    // The first refusal also sets up what the module's runtime keeps for
    // failed allocations (the unwinder's tables on Windows); the second one is
    // measured.
    EXPECT_EQ(instantiate(1), nullptr);
    const bool exact = heapprobe::probeIsExact();
    const std::size_t before = heapprobe::liveHeapBytes();
    AEffect* refused = instantiate(1);
    const std::size_t after = heapprobe::liveHeapBytes();
    EXPECT_EQ(refuseModuleAllocationsOf(0), 2) << "the editor's allocation was not the one refused";
    EXPECT_EQ(refused, nullptr);
    if (exact) {
        EXPECT_EQ(after, before) << "the refused instance was not released";
    }
    // The failure belongs to that instantiation only.
    AEffect* next = instantiate(1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->flags, 0x19);
    EXPECT_EQ(close(next), 1);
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
