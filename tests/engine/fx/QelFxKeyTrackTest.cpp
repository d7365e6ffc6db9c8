// Key tracks: the interpolation every key controller runs, its record and its hostile cases.
#include <gtest/gtest.h>

#include <cmath>

#include "cfxtool/CfxModel.h"
#include "engine/fx/QelFxParticleController.h"
#include "engine/fx/QelFxParticle.h"

namespace {

using Track1 = QelFxKeyController<1>;

// A one-float key controller over the given keys.
struct Alpha {
    QelFxAlphaController c;
    float out = -1.0f;
    explicit Alpha(std::initializer_list<std::pair<float, float>> keys, bool loop) {
        for (auto [t, v] : keys) c.AppendKey(t, {v});
        c.m_bLoop = loop;
    }
    int Step(float e) { return Track1::Evaluate(nullptr, &c, e, &out); }
};

TEST(QelFxKeyTrack, InterpolatesAndEndsWithoutLoop) {
    Alpha a({{0.0f, 0.0f}, {10.0f, 1.0f}}, false);
    EXPECT_EQ(a.Step(4.0f), Track1::kEvalValue);
    EXPECT_FLOAT_EQ(a.out, 0.4f);
    EXPECT_EQ(a.Step(4.0f), Track1::kEvalValue);
    EXPECT_FLOAT_EQ(a.out, 0.8f);
    EXPECT_EQ(a.Step(4.0f), Track1::kEvalEnded);
    EXPECT_FLOAT_EQ(a.out, 1.0f);
    EXPECT_EQ(a.c.m_fLocalTime, 0.0f);
    EXPECT_EQ(a.c.m_nCurIndex, 0u);
}

struct WrapCase {
    float elapsed[3];
    float expected;  // the last output
    float localAfter;
};
const WrapCase kWrapCases[] = {
    {{4.0f, 4.0f, 4.0f}, 0.2f, 2.0f},    // 12 wraps to 2
    {{35.0f, 0.0f, 0.0f}, 0.5f, 5.0f},   // several periods at once wrap once by the whole number
    {{10.0f, 0.0f, 0.0f}, 1.0f, 10.0f},  // exactly at the last key: not passed
};

TEST(QelFxKeyTrack, LoopWrapsByWholePeriods) {
    for (const WrapCase& c : kWrapCases) {
        Alpha a({{0.0f, 0.0f}, {10.0f, 1.0f}}, true);
        for (float e : c.elapsed) EXPECT_EQ(a.Step(e), Track1::kEvalValue);
        EXPECT_NEAR(a.out, c.expected, 1e-6f) << c.elapsed[0];
        EXPECT_FLOAT_EQ(a.c.m_fLocalTime, c.localAfter);
    }
}

TEST(QelFxKeyTrack, ExtrapolatesBeforeALateFirstKey) {
    Alpha a({{5.0f, 1.0f}, {10.0f, 2.0f}}, true);
    EXPECT_EQ(a.Step(1.0f), Track1::kEvalValue);
    EXPECT_FLOAT_EQ(a.out, 0.2f);  // 1 + (1 - 5) / 5
    // 11 wraps to 1: before the first key again.
    EXPECT_EQ(a.Step(10.0f), Track1::kEvalValue);
    EXPECT_FLOAT_EQ(a.out, 0.2f);
}

TEST(QelFxKeyTrack, TracksOfNoOrOneKeyDoNothing) {
    for (int keys = 0; keys < 2; ++keys) {
        Alpha a({}, true);
        if (keys) a.c.AppendKey(0.0f, {3.0f});
        EXPECT_EQ(a.Step(1.0f), Track1::kEvalNone);
        EXPECT_EQ(a.out, -1.0f);
    }
}

// Keys at or below 0 give a period of 0 or less: the track ends as one without loop, with
// or without the loop flag, and never hangs or divides by zero.
TEST(QelFxKeyTrack, NonPositivePeriodEndsWithoutHanging) {
    for (bool loop : {false, true}) {
        for (float last : {0.0f, -1.0f}) {
            Alpha a({{-5.0f, 0.0f}, {last, 4.0f}}, loop);
            EXPECT_EQ(a.Step(1.0f), Track1::kEvalEnded) << loop << last;
            EXPECT_FLOAT_EQ(a.out, 4.0f);
        }
    }
}

TEST(QelFxKeyTrack, HugePeriodCountWrapsWithoutOverflow) {
    Alpha a({{0.0f, 0.0f}, {1e-30f, 1.0f}}, true);
    EXPECT_EQ(a.Step(1e10f), Track1::kEvalValue);
    EXPECT_GE(a.c.m_fLocalTime, 0.0f);
    EXPECT_LT(a.c.m_fLocalTime, 1e-30f);
    EXPECT_TRUE(std::isfinite(a.out));
}

TEST(QelFxKeyTrack, RemoveKeyAtTheCountFails) {
    Alpha a({{0.0f, 0.0f}, {10.0f, 1.0f}}, true);
    EXPECT_FALSE(a.c.RemoveKey(2));
    EXPECT_TRUE(a.c.RemoveKey(0));
    ASSERT_EQ(a.c.m_pKeys->size(), 1u);
    EXPECT_EQ((*a.c.m_pKeys)[0].time, 10.0f);
}

// Keys that change while their track plays are read by the very next step: appended ones
// (moving the keys to a larger block), removed ones and keys copied in from another
// controller. The step after passes the key at 10 and interpolates towards the key at 20.
TEST(QelFxKeyTrack, KeysChangedWhilePlayingAreReadAtTheNextStep) {
    struct Change {
        const char* what;
        void (*apply)(QelFxAlphaController& c);
    };
    const Change kChanges[] = {
        {"append",
         [](QelFxAlphaController& c) {
             c.AppendKey(20.0f, {3.0f});
             for (int i = 0; i < 64; ++i) c.AppendKey(30.0f + float(i), {0.0f});
         }},
        {"remove",
         [](QelFxAlphaController& c) {
             c.AppendKey(15.0f, {9.0f});
             c.AppendKey(20.0f, {3.0f});
             c.RemoveKey(2);
         }},
        {"copy",
         [](QelFxAlphaController& c) {
             Alpha other({{0.0f, 0.0f}, {10.0f, 1.0f}, {20.0f, 3.0f}, {40.0f, 0.0f}}, true);
             other.c.CopyTo(&c);
         }},
    };
    for (const Change& change : kChanges) {
        Alpha a({{0.0f, 0.0f}, {10.0f, 1.0f}}, true);
        EXPECT_EQ(a.Step(4.0f), Track1::kEvalValue) << change.what;
        EXPECT_FLOAT_EQ(a.out, 0.4f) << change.what;
        change.apply(a.c);
        EXPECT_EQ(a.Step(8.0f), Track1::kEvalValue) << change.what;
        EXPECT_FLOAT_EQ(a.out, 1.4f) << change.what;  // 1 + (3 - 1) * (12 - 10) / 10
        EXPECT_EQ(a.c.m_nCurIndex, 1u) << change.what;
    }
}

// Removing the last key during play ends the pass at the new last key: the local time wraps
// by the new period (it wrapped by the old one, past every key, and the step never ended).
TEST(QelFxKeyTrack, RemovingTheLastKeyWhilePlayingWrapsByTheNewPeriod) {
    Alpha a({{0.0f, 0.0f}, {10.0f, 1.0f}, {20.0f, 3.0f}}, true);
    EXPECT_EQ(a.Step(4.0f), Track1::kEvalValue);
    ASSERT_TRUE(a.c.RemoveKey(2));
    EXPECT_EQ(a.Step(8.0f), Track1::kEvalValue);
    EXPECT_FLOAT_EQ(a.c.m_fLocalTime, 2.0f);
    EXPECT_FLOAT_EQ(a.out, 0.2f);
}

TEST(QelFxKeyTrack, ScaleTimeMultipliesBy30WhateverTheFactor) {
    Alpha a({{1.0f, 0.0f}, {2.0f, 1.0f}}, true);
    a.c.ScaleTime(5.0f);
    EXPECT_EQ((*a.c.m_pKeys)[0].time, 30.0f);
    EXPECT_EQ((*a.c.m_pKeys)[1].time, 60.0f);
}

cfx::Controller AlphaRecord() {
    cfx::Controller c;
    c.tag = 305;
    c.name = u"fade";
    c.loop = false;
    c.endStops = true;
    c.extra = 7;
    return c;
}

TEST(QelFxKeyTrack, RecordDropsKeysOutOfOrderAndKeepsItsKind) {
    cfx::Controller rec = AlphaRecord();
    rec.kind = 99;
    rec.keys = {{3.0f, {0.3f}}, {2.0f, {0.2f}}, {5.0f, {0.5f}}};
    const cfx::Written w = cfx::WriteController(rec);
    QelFxAlphaController c;
    QelFxChunkIn in(w.bytes.data(), w.bytes.size());
    MoChunkHeader h;
    ASSERT_EQ(in.Next(h), QelFxChunkIn::kChunk);  // the opening chunk
    ASSERT_TRUE(c.Load(in));
    EXPECT_EQ(c.m_nKind, QelFxIController::kKindAlpha);
    EXPECT_EQ(c.m_strName, u"fade");
    EXPECT_FALSE(c.m_bLoop);
    EXPECT_TRUE(c.m_bEndStopsOwner);
    EXPECT_EQ(c.m_nTrackExtra, 7);
    ASSERT_EQ(c.m_pKeys->size(), 2u);
    EXPECT_EQ((*c.m_pKeys)[0].time, 3.0f);
    EXPECT_EQ((*c.m_pKeys)[1].time, 5.0f);
}

TEST(QelFxKeyTrack, SaveWritesTheWritersBytes) {
    cfx::Controller rec = AlphaRecord();
    rec.keys = {{0.0f, {1.0f}}, {30.0f, {0.0f}}};
    const cfx::Written w = cfx::WriteController(rec);
    QelFxAlphaController c;
    QelFxChunkIn in(w.bytes.data(), w.bytes.size());
    MoChunkHeader h;
    in.Next(h);
    ASSERT_TRUE(c.Load(in));
    ByteWriter bytes;
    QelFxChunkOut out(bytes);
    c.Save(out);
    EXPECT_EQ(bytes.Bytes(), w.bytes);
}

// Every cut of a record loads without reading past it: the end of the data is success,
// a header cut to fewer than 5 bytes is failure.
TEST(QelFxKeyTrack, EveryCutOfARecordIsBounded) {
    cfx::Controller rec = AlphaRecord();
    rec.keys = {{0.0f, {1.0f}}, {30.0f, {0.0f}}};
    const cfx::Written w = cfx::WriteController(rec);
    for (size_t cut = 8; cut < w.bytes.size(); ++cut) {
        std::vector<uint8_t> part(w.bytes.begin(), w.bytes.begin() + cut);
        QelFxAlphaController c;
        QelFxChunkIn in(part.data(), part.size());
        MoChunkHeader h;
        in.Next(h);
        c.Load(in);
        EXPECT_LE(c.m_pKeys->size(), 2u);
    }
}

}  // namespace
