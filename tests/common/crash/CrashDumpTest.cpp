/*
 * Round-trips the fixture dump through WriteCrashDump and ReadCrashDump, and checks that a dump
 * with every part at its maximum fits the reserved room. It then feeds the reader wrong, short,
 * padded and bit-flipped images. Each must come back null with a specific error, or, when it still
 * reads, must yield a report that can be written.
 */
#include "common/crash/CrashDump.h"

#include <gtest/gtest.h>

#include <random>

#include "common/crash/CrashReportText.h"
#include "common/crash/CrashFixtures.h"

namespace {

TEST(CrashDump, AnImageReadsBackAsWritten) {
    const auto d = crashfixture::AccessViolation();
    d->userReportUnits = 3;
    d->userReport[0] = u'\xd55c';
    d->userReport[1] = u'!';
    d->userReport[2] = u'\n';
    const std::vector<uint8_t> image = crashfixture::Image(*d);
    std::string error;
    const auto back = ReadCrashDump(image, &error);
    ASSERT_NE(back, nullptr) << error;
    EXPECT_TRUE(back->hasRecord);
    EXPECT_EQ(back->threadId, 4322u);
    EXPECT_EQ(back->localTime.wSecond, 7);
    EXPECT_EQ(back->record.ExceptionCode, plat::EXCEPTION_ACCESS_VIOLATION);
    EXPECT_EQ(back->record.ExceptionInformation[0], 1u);
    EXPECT_EQ(back->registers.rbp, 0x7ffc0000u);
    EXPECT_EQ(back->registers.ss, 0x2b);
    EXPECT_EQ(back->ipReadable, 0x00FF);
    EXPECT_EQ(back->ipBytes[0], 0xc7);
    // The ASSERT stops the test before stack[39] is indexed if fewer bytes came back.
    ASSERT_EQ(back->stackBytes, 40u);
    EXPECT_EQ(back->stack[39], 39);
    ASSERT_EQ(back->frameCount, 2u);
    EXPECT_STREQ(back->frames[0].name, "_Z5Faultv");
    EXPECT_EQ(back->frames[1].offset, 0x20u);
    EXPECT_STREQ(back->userName, "player");
    EXPECT_EQ(back->totalPhysical, uint64_t(2048) << 20);
    EXPECT_EQ(DumpUserReport(*back), u"\xd55c!\n");
    ASSERT_EQ(back->moduleCount, 1u);
    EXPECT_STREQ(back->modules[0].path, "/opt/game/Lorvane");
    EXPECT_EQ(back->modules[0].buildIdSize, 4);
    EXPECT_EQ(back->modules[0].buildId[3], 0xef);
    // Module ranges run from base up to but not including base + size: 0x400000 + 0x10000 puts
    // 0x40ffff inside and 0x410000 outside.
    EXPECT_EQ(back->ModuleAt(0x40ffff), &back->modules[0]);
    EXPECT_EQ(back->ModuleAt(0x410000), nullptr);
    // The same bytes again.
    EXPECT_EQ(crashfixture::Image(*back), image);
}

TEST(CrashDump, AFullDumpIsWrittenWithinTheReservedRoom) {
    auto d = std::make_unique<CrashDump>();
    d->hasRecord = true;
    // Every count is at its limit and every text field is filled except for its last byte, so the
    // image reaches the largest size CrashDumpMaxBytes accounts for.
    d->stackBytes = CrashDump::kMaxStackBytes;
    d->frameCount = CrashDump::kMaxFrames;
    for (CrashDumpFrame& f : d->frames) std::memset(f.name, 'f', sizeof f.name - 1);
    std::memset(d->executable, 'e', sizeof d->executable - 1);
    std::memset(d->userName, 'u', sizeof d->userName - 1);
    d->userReportUnits = CrashDump::kMaxUserReportUnits;
    d->moduleCount = CrashDump::kMaxModules;
    for (CrashDumpModule& m : d->modules) {
        std::memset(m.path, 'p', sizeof m.path - 1);
        m.buildIdSize = CrashDumpModule::kBuildIdBytes;
    }
    ByteWriter w;
    w.Reserve(CrashDumpMaxBytes());
    const uint8_t* before = w.Bytes().data();
    WriteCrashDump(w, *d);
    EXPECT_EQ(w.Size(), CrashDumpMaxBytes());
    // An unchanged data pointer shows that the reserved buffer was never reallocated during the
    // write.
    EXPECT_EQ(w.Bytes().data(), before) << "the writer allocated";
    EXPECT_NE(ReadCrashDump(w.Bytes(), nullptr), nullptr);
}

struct BadCase {
    const char* what;
    size_t offset;  // of a 32-bit field to overwrite
    uint32_t value;
    const char* error;
};

TEST(CrashDump, RefusesImagesThatAreNotWholeDumps) {
    const std::vector<uint8_t> image = crashfixture::Image(*crashfixture::AccessViolation());
    // Offsets: magic 0, version 4, parameter count 52, stack size 346.
    const BadCase cases[] = {
        {"magic", 0, 0x504d4451, "not a crash dump"},
        {"version", 4, 2, "unknown version"},
        {"parameter count", 52, 16, "bad parameter count"},
        {"stack size", 346, CrashDump::kMaxStackBytes + 1, "bad stack size"},
        {"stack size past the end", 346, 0x1000, "bad stack size"},
    };
    for (const BadCase& c : cases) {
        std::vector<uint8_t> bad = image;
        // The value is copied in host byte order over the 32-bit field at the given offset; every
        // other byte stays as written.
        std::memcpy(bad.data() + c.offset, &c.value, 4);
        std::string error;
        EXPECT_EQ(ReadCrashDump(bad, &error), nullptr) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    // One extra byte after a whole dump is refused, and so is an empty image.
    std::vector<uint8_t> longer = image;
    longer.push_back(0);
    std::string error;
    EXPECT_EQ(ReadCrashDump(longer, &error), nullptr);
    EXPECT_EQ(error, "trailing bytes");
    EXPECT_EQ(ReadCrashDump({}, &error), nullptr);
}

// Truncated and damaged images never crash the reader or, when they still read, the
// report writer.
TEST(CrashDump, TruncatedAndFlippedImagesAreHandled) {
    const std::vector<uint8_t> image = crashfixture::Image(*crashfixture::AccessViolation());
    // Every proper prefix, from 0 up to size − 1 bytes, must fail with a message.
    for (size_t n = 0; n < image.size(); ++n) {
        std::string error;
        EXPECT_EQ(ReadCrashDump(std::span(image.data(), n), &error), nullptr) << n;
        EXPECT_FALSE(error.empty());
    }
    // A fixed seed makes the 400 rounds of one to four bit flips the same on every run.
    std::mt19937 rng(20261212);
    size_t accepted = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bad = image;
        const int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
        std::string error;
        if (const auto d = ReadCrashDump(bad, &error)) {
            ++accepted;
            const MoString text = CrashReportText(*d, u"r.txt", DumpUserReport(*d));
            EXPECT_FALSE(CrashReportFileBytes(text).empty());
        }
    }
    // At least one damaged image must still read, or the report path would go untested.
    EXPECT_GT(accepted, 0u);
}

TEST(CrashDump, TextFieldsAreCutAtCharacterBoundaries) {
    char field[6];
    // The 6-byte field holds 5 bytes and a terminator: "ab" and one three-byte sequence fit, but a
    // second sequence would not.
    CopyDumpText(field, sizeof field, "ab\xed\x95\x9c\xed\x95\x9c", 8);
    EXPECT_STREQ(field, "ab\xed\x95\x9c");
    // Here the sequence would end at byte 7, past the 5 available, so it is dropped whole rather
    // than split.
    CopyDumpText(field, sizeof field, "abcd\xed\x95\x9c", 7);
    EXPECT_STREQ(field, "abcd");
    CopyDumpText(field, sizeof field, "xy", 2);
    EXPECT_STREQ(field, "xy");
}

}  // namespace
