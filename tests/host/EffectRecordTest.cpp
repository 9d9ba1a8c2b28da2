// Proves that a new instance's record carries the values a host reads before
// anything else, with the offsets of the published layout.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "engine/MaximizerPlugin.h"

namespace {

VstIntPtr VSTCALLBACK answeringHost(AEffect*, std::int32_t opcode, std::int32_t, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

TEST(EffectRecord, FieldsOfANewInstance) {
    MaximizerPlugin plugin(answeringHost);
    AEffect* record = plugin.getRecord();
    EXPECT_EQ(record->magic, 0x56737450);
    EXPECT_EQ(record->object, &plugin);
    EXPECT_EQ(record->numPrograms, 5);
    EXPECT_EQ(record->numParams, 5);
    EXPECT_EQ(record->numInputs, 2);
    EXPECT_EQ(record->numOutputs, 2);
    EXPECT_EQ(record->initialDelay, 39);
    EXPECT_EQ(record->ioRatio, 1.0f);
    EXPECT_EQ(record->uniqueID, fourCharCode('W', 'n', '4', 'r'));
    EXPECT_EQ(record->version, 1);
    EXPECT_EQ(record->user, nullptr);
    EXPECT_EQ(record->resvd1, 0);
    EXPECT_EQ(record->resvd2, 0);
    const char zeros[sizeof record->future] = {};
    EXPECT_EQ(std::memcmp(record->future, zeros, sizeof zeros), 0);
}

} // namespace
