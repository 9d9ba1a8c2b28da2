// Proves the speaker-arrangement helpers: blocks sized for their channel count
// and zeroed, refusal of counts that are negative or whose size would not fit,
// field-by-field speaker copies bounded by the name field, and matching built
// from the three virtual steps in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RecordingEffect.h"

namespace {

// Concrete effect with an empty process, so the arrangement helpers of EffectBaseEx can be called
// both directly and through virtual dispatch.
class SpeakerEffect : public EffectBaseEx {
  public:
    SpeakerEffect() : EffectBaseEx(nullptr, 1, 1) {}
    void process(float**, float**, std::int32_t) override {}
};

// A source arrangement of n speakers laid out as a host would: the header,
// then n speaker records.
class SourceArrangement {
  public:
    // Builds the block in a vector of uint64_t, so it starts 8-byte aligned. (bytes + 7) / 8
    // rounds up to whole words: 344 bytes take 43 words and 345 take 44. Every speaker field gets
    // a value that depends on i, so a copy of the wrong speaker or a skipped field fails the
    // comparisons.
    explicit SourceArrangement(std::int32_t n)
        : storage((kSpeakerArrangementHeaderBytes + sizeof(VstSpeakerProperties) * n + 7) / 8) {
        get()->type = 7;
        get()->numChannels = n;
        for (std::int32_t i = 0; i < n; ++i) {
            VstSpeakerProperties& s = speaker(i);
            s.azimuth = 0.5f * static_cast<float>(i);
            s.elevation = -0.25f;
            s.radius = 1.0f + static_cast<float>(i);
            s.reserved = 3.0f;
            std::snprintf(s.name, sizeof s.name, "speaker %d", i);
            // The type 100 + i is what MatchingEffect's failAt matches, so speaker 1 has type 101.
            s.type = 100 + i;
            // A different fill byte per speaker lets memcmp in sameSpeaker tell one speaker's
            // future field from another's.
            std::memset(s.future, 0x40 + i, sizeof s.future);
        }
    }
    VstSpeakerArrangement* get() { return reinterpret_cast<VstSpeakerArrangement*>(storage.data()); }
    VstSpeakerProperties& speaker(std::int32_t i) { return speakerOf(get(), i); }

    // Addresses speaker i by byte offset from the block start, after the header, so it reads
    // blocks built here and blocks from allocateArrangement alike; i is not checked against
    // numChannels.
    static VstSpeakerProperties& speakerOf(VstSpeakerArrangement* a, std::int32_t i) {
        return *reinterpret_cast<VstSpeakerProperties*>(reinterpret_cast<unsigned char*>(a) +
                                                        kSpeakerArrangementHeaderBytes +
                                                        sizeof(VstSpeakerProperties) * static_cast<std::size_t>(i));
    }

  private:
    std::vector<std::uint64_t> storage;
};

// Floats compare with ==, the name with strcmp, which needs both names terminated, and the future
// bytes with memcmp.
bool sameSpeaker(const VstSpeakerProperties& a, const VstSpeakerProperties& b) {
    return a.azimuth == b.azimuth && a.elevation == b.elevation && a.radius == b.radius && a.reserved == b.reserved &&
           std::strcmp(a.name, b.name) == 0 && a.type == b.type &&
           std::memcmp(a.future, b.future, sizeof a.future) == 0;
}

TEST(AllocateArrangement, GivesAZeroedBlockWithTheChannelCount) {
    SpeakerEffect effect;
    // Counts 0 and 64 cover a header-only block and a large one.
    for (std::int32_t n : {0, 1, 3, 8, 64}) {
        VstSpeakerArrangement* holder = nullptr;
        ASSERT_TRUE(effect.allocateArrangement(&holder, n)) << n;
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->type, 0);
        EXPECT_EQ(holder->numChannels, n);
        for (std::int32_t i = 0; i < n; ++i) {
            const VstSpeakerProperties zero{};
            // Each record of a fresh block must equal a value-initialised record byte for byte.
            EXPECT_EQ(std::memcmp(&SourceArrangement::speakerOf(holder, i), &zero, sizeof zero), 0) << n << "/" << i;
        }
        // Filling the last speaker must stay inside the block (checked by the
        // sanitiser and heap checks of the build that runs this).
        if (n > 0) {
            std::memset(&SourceArrangement::speakerOf(holder, n - 1), 0x55, sizeof(VstSpeakerProperties));
        }
        // Deallocation must both succeed and clear the holder.
        EXPECT_TRUE(effect.deallocateArrangement(&holder));
        EXPECT_EQ(holder, nullptr);
    }
}

TEST(AllocateArrangement, ReplacesWhatTheHolderHeld) {
    SpeakerEffect effect;
    VstSpeakerArrangement* holder = nullptr;
    ASSERT_TRUE(effect.allocateArrangement(&holder, 2));
    holder->type = 5;
    // Allocating over a non-null holder: the type set on the old block must be gone, so the holder
    // now points at a new zeroed block of the new count.
    ASSERT_TRUE(effect.allocateArrangement(&holder, 4));
    EXPECT_EQ(holder->numChannels, 4);
    EXPECT_EQ(holder->type, 0);
    effect.deallocateArrangement(&holder);
}

TEST(AllocateArrangement, RefusesCountsWithoutASafeSize) {
    SpeakerEffect effect;
    // Negative counts are refused on every platform; the wrapping counts are added only where
    // size_t has 32 bits.
    std::vector<std::int32_t> refused = {-1, -1000, INT32_MIN};
    if (sizeof(std::size_t) == 4) {
        // 8 + 112 * n wraps around in 32 bits from n = 38347923 on.
        refused.push_back(38347923);
        refused.push_back(INT32_MAX);
    }
    for (std::int32_t n : refused) {
        VstSpeakerArrangement* holder = nullptr;
        // The holder gets a real block first, so the test can see that a refused count also clears
        // it.
        ASSERT_TRUE(effect.allocateArrangement(&holder, 1));
        EXPECT_FALSE(effect.allocateArrangement(&holder, n)) << n;
        EXPECT_EQ(holder, nullptr) << n; // the old block is released, nothing new is handed out
    }
}

TEST(DeallocateArrangement, EmptyHolderIsFine) {
    SpeakerEffect effect;
    VstSpeakerArrangement* holder = nullptr;
    // A null holder is not an error: deallocation reports success and leaves it null.
    EXPECT_TRUE(effect.deallocateArrangement(&holder));
    EXPECT_EQ(holder, nullptr);
}

TEST(CopySpeaker, CopiesEveryField) {
    SpeakerEffect effect;
    SourceArrangement source(2);
    VstSpeakerProperties destination{};
    // Speaker 1 rather than 0: speaker 0 has azimuth 0, equal to the zeroed destination. Speaker 1
    // (azimuth 0.5, radius 2, type 101) differs from it in every field, so each field proves a
    // copy.
    EXPECT_TRUE(effect.copySpeaker(&destination, &source.speaker(1)));
    EXPECT_TRUE(sameSpeaker(destination, source.speaker(1)));
}

TEST(CopySpeaker, RefusesNullRecords) {
    SpeakerEffect effect;
    VstSpeakerProperties speaker{};
    // If either record is missing, the copy returns false.
    EXPECT_FALSE(effect.copySpeaker(nullptr, &speaker));
    EXPECT_FALSE(effect.copySpeaker(&speaker, nullptr));
}

TEST(CopySpeaker, UnterminatedNameStaysInsideTheField) {
    SpeakerEffect effect;
    // Puts a guard band right behind the record, so a write past the end of the destination
    // speaker would change it.
    struct Guarded {
        VstSpeakerProperties speaker;
        char after[16];
    };
    VstSpeakerProperties source{};
    std::memset(source.name, 'n', sizeof source.name); // no terminator
    Guarded destination{};
    std::memset(destination.after, 'g', sizeof destination.after);
    EXPECT_TRUE(effect.copySpeaker(&destination.speaker, &source));
    // The name must come out cut to one less than the field size and terminated, so std::string
    // stops inside the field.
    EXPECT_EQ(std::string(destination.speaker.name), std::string(sizeof source.name - 1, 'n'));
    EXPECT_EQ(std::string(destination.after, sizeof destination.after), std::string(sizeof destination.after, 'g'));
}

TEST(MatchArrangement, CopiesTypeAndEverySpeaker) {
    SpeakerEffect effect;
    SourceArrangement source(3);
    VstSpeakerArrangement* holder = nullptr;
    // Starting from 9 speakers makes the match replace the block with one sized for the source's 3
    // and take the source's type 7.
    ASSERT_TRUE(effect.allocateArrangement(&holder, 9));
    ASSERT_TRUE(effect.matchArrangement(&holder, source.get()));
    EXPECT_EQ(holder->type, 7);
    EXPECT_EQ(holder->numChannels, 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(sameSpeaker(SourceArrangement::speakerOf(holder, i), source.speaker(i))) << i;
    }
    effect.deallocateArrangement(&holder);
}

TEST(MatchArrangement, RefusesMissingOrImpossibleSources) {
    SpeakerEffect effect;
    VstSpeakerArrangement* holder = nullptr;
    EXPECT_FALSE(effect.matchArrangement(&holder, nullptr));
    SourceArrangement negative(0);
    // A header-only block with its count made negative after construction, so no speaker records
    // exist to be read.
    negative.get()->numChannels = -4;
    EXPECT_FALSE(effect.matchArrangement(&holder, negative.get()));
    // Neither refusal may leave a block in the holder.
    EXPECT_EQ(holder, nullptr);
}

// Logs the three virtual steps and fails the copy of the speaker named by failAt.
class MatchingEffect : public SpeakerEffect {
  public:
    // Each override logs its step, then delegates to SpeakerEffect, so matchArrangement's virtual
    // calls show up in steps.
    bool allocateArrangement(VstSpeakerArrangement** holder, std::int32_t n) override {
        steps.push_back("allocate " + std::to_string(n));
        return SpeakerEffect::allocateArrangement(holder, n);
    }
    bool deallocateArrangement(VstSpeakerArrangement** holder) override {
        steps.push_back("deallocate");
        return SpeakerEffect::deallocateArrangement(holder);
    }
    bool copySpeaker(VstSpeakerProperties* destination, VstSpeakerProperties* source) override {
        steps.push_back(std::string("copy ") + source->name);
        // The copy is logged before the check, so the failing speaker still appears in steps; for
        // that speaker the base copy is skipped and false is returned.
        return source->type != failAt && SpeakerEffect::copySpeaker(destination, source);
    }
    std::vector<std::string> steps;
    // -1 matches no speaker type (100 + i), so by default no copy fails.
    std::int32_t failAt = -1;
};

TEST(MatchArrangement, RunsTheVirtualStepsInOrderAndStopsAtTheFirstFailure) {
    SourceArrangement source(3);
    {
        MatchingEffect effect;
        VstSpeakerArrangement* holder = nullptr;
        EXPECT_TRUE(effect.matchArrangement(&holder, source.get()));
        // Deallocate comes first even though the holder starts null, then one allocation sized for
        // the source, then the copies in speaker order.
        EXPECT_EQ(effect.steps, (std::vector<std::string>{"deallocate", "allocate 3", "copy speaker 0",
                                                          "copy speaker 1", "copy speaker 2"}));
        // The qualified call bypasses the override, so cleanup adds nothing to steps.
        effect.SpeakerEffect::deallocateArrangement(&holder);
    }
    {
        MatchingEffect effect;
        // 101 is 100 + 1, so the copy named "speaker 1" is the one that fails.
        effect.failAt = 101; // the second speaker
        VstSpeakerArrangement* holder = nullptr;
        EXPECT_FALSE(effect.matchArrangement(&holder, source.get()));
        EXPECT_EQ(effect.steps,
                  (std::vector<std::string>{"deallocate", "allocate 3", "copy speaker 0", "copy speaker 1"}));
        effect.SpeakerEffect::deallocateArrangement(&holder);
    }
}

} // namespace
