// Hostile movie files: every truncation, random bit flips and corrupted fields of movies of
// all four signatures made by the SWF writer, read through the header reader and a load run
// into a definition. Files are held in buffers of exactly their size. Every load must end
// (loaded or failed, never stuck), a failure must say why in the log, and everything a load
// made must be gone with it.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "LoadTestSupport.h"
#include "TestTagLoaders.h"
#include "swf/Tags.h"

namespace {

using loadtest::Build;
using loadtest::LoadHarness;
using loadtest::LoadTest;
using loadtest::TestTag;
using loadtest::TestTagLoaders;
using loadtest::LoadWatchdog;

// A three-byte raw tag of code 9, whose first byte tells the copies apart.
swf::Tag Rec(uint8_t value) { return swf::RawTag(9, {value, 1, 2}); }

// Fourteen tags across three frames. Index 5 is a sprite with frames of its own, and the list also
// holds raw tags of codes 26 and 1001, so a corrupted byte can land in many different tag readers.
std::vector<swf::Tag> BaseTags() {
    std::vector<uint8_t> place(100);
    // i × 3 wraps within a byte, which gives a 100-byte body with no long runs.
    for (size_t i = 0; i < place.size(); ++i) place[i] = uint8_t(i * 3);
    return {
        swf::FileAttributes(0x19),
        swf::SetBackgroundColor({10, 20, 30, 255}),
        swf::FrameLabel("start"),
        swf::ExportAssets({{1, "one"}, {2, "two"}}),
        swf::DoInitAction(5, {0x07, 0x00}),
        swf::DefineSprite(5, {Rec(1), swf::FrameLabel("_up"), swf::ShowFrameTag(), swf::RawTag(26, place),
                              swf::ShowFrameTag()}),
        swf::ShowFrameTag(),
        swf::RawTag(26, place),
        swf::RawTag(1001, {1, 0, 2, 0}),
        Rec(2),
        swf::ShowFrameTag(),
        swf::FrameLabel("end"),
        Rec(3),
        swf::ShowFrameTag(),
    };
}

swf::Movie BaseMovie(swf::Signature signature) {
    swf::Movie m;
    m.signature = signature;
    m.tags = BaseTags();
    return m;
}

const swf::Signature kSignatures[] = {swf::Signature::FWS, swf::Signature::CWS, swf::Signature::GFX,
                                      swf::Signature::CFX};

class LoadFuzz : public LoadTest {
protected:
    void SetUp() override {
        LoadTest::SetUp();
        // The memory in use after the base setup; Feed requires the total to return to this after
        // every file.
        baseline_ = Global()->GetTotalUsedSpace();
    }

    // One file through the header reader and, when that succeeds, the tag loop.
    void Feed(std::vector<uint8_t> bytes, const std::string& what) {
        watchdog_.Start(what);
        // Counter snapshots, so only tags made by this file are compared.
        const int created = TestTag::created;
        const int destroyed = TestTag::destroyed;
        {
            // The harness lives in this block, so it and everything it loaded are destroyed before
            // the counts are checked.
            LoadHarness h;
            bytes.shrink_to_fit();  // exactly its own size
            // When the header reader rejects the file, the log must hold at least one kind-16
            // message saying why.
            if (!h.Open(std::move(bytes), &table_)) {
                ASSERT_GE(h.log->Count(16), 1u) << what;
            } else {
                h.run->Execute();
                const int32_t state = h.State();
                // Any other state means the run returned without finishing or failing.
                ASSERT_TRUE(state == GmvMovieLoadData::Load_Loaded || state == GmvMovieLoadData::Load_Failed)
                    << what << " state " << state;
                if (state == GmvMovieLoadData::Load_Failed) {
                    ASSERT_GE(h.log->Count(16), 1u) << what;
                }
                ++loads_;
            }
        }
        // Every test tag created during this file must also have been destroyed.
        ASSERT_EQ(TestTag::created - created, TestTag::destroyed - destroyed) << what;
        ASSERT_EQ(Global()->GetTotalUsedSpace(), baseline_) << what;
        ++files_;
    }

    // Every test loader but the one that cancels: nothing here asks for a cancel.
    GmvTagTable table_ = [] {
        GmvTagTable t = TestTagLoaders::Table();
        // Setting null removes that loader from the copy of the table.
        t.SetTagLoader(12, nullptr);
        return t;
    }();
    LoadWatchdog watchdog_;
    size_t baseline_ = 0;
    int files_ = 0, loads_ = 0;
};

TEST_F(LoadFuzz, EveryTruncationOfEverySignature) {
    for (swf::Signature signature : kSignatures) {
        const std::vector<uint8_t> whole = Build(BaseMovie(signature));
        // n runs from 0 to the full size inclusive, so the empty file and the whole file are fed
        // too.
        for (size_t n = 0; n <= whole.size(); ++n)
            Feed(std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)),
                 "signature " + std::to_string(int(signature)) + " cut at " + std::to_string(n));
    }
    // At least one cut must get past the header reader, or the tag loop was never exercised.
    EXPECT_GT(loads_, 0);
}

TEST_F(LoadFuzz, BitFlips) {
    // The fixed seed makes every round repeatable from its label.
    std::mt19937 rng(1937);
    for (swf::Signature signature : kSignatures) {
        const std::vector<uint8_t> whole = Build(BaseMovie(signature));
        for (int round = 0; round < 500; ++round) {
            std::vector<uint8_t> bytes = whole;
            // One to four flips per round; bit k flips bit k % 8 of byte k / 8.
            for (int flips = 1 + int(rng() % 4); flips > 0; --flips) {
                const size_t bit = rng() % (bytes.size() * 8);
                bytes[bit / 8] ^= uint8_t(1u << (bit % 8));
            }
            Feed(bytes, "signature " + std::to_string(int(signature)) + " flip round " + std::to_string(round));
        }
    }
}

TEST_F(LoadFuzz, CorruptedFields) {
    for (swf::Signature signature : kSignatures) {
        const std::string sig = "signature " + std::to_string(int(signature));
        const std::vector<uint8_t> whole = Build(BaseMovie(signature));
        // The file length in bytes 4 to 7, little-endian. The top byte is widened first, so
        // shifting it by 24 cannot reach the sign bit of an int.
        const uint32_t real = whole[4] | whole[5] << 8 | whole[6] << 16 | uint32_t(whole[7]) << 24;
        // Lengths below and around the header size, one off the real length in each direction, far
        // past it, and at the largest signed and unsigned values.
        for (uint32_t length : {0u, 1u, 8u, 9u, real - 1, real + 1, real + 4096, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            swf::Movie m = BaseMovie(signature);
            m.fileLength = length;
            Feed(Build(m), sig + " file length " + std::to_string(length));
        }
        for (uint16_t frames : {0, 1, 65535}) {
            swf::Movie m = BaseMovie(signature);
            m.frameCount = frames;
            Feed(Build(m), sig + " frame count " + std::to_string(frames));
        }
        for (int bits : {0, 1, 31}) {
            swf::Movie m = BaseMovie(signature);
            m.stage.bits = bits;
            Feed(Build(m), sig + " stage bits " + std::to_string(bits));
        }
        for (const char* text : {"FWX", "CFS", "\x00\x00\x00", "GIF"}) {
            swf::Movie m = BaseMovie(signature);
            // The length of 3 is given explicitly, because the three zero bytes would otherwise
            // make an empty string.
            m.signatureBytes = std::string(text, 3);
            Feed(Build(m), sig + " signature bytes");
        }
        for (uint16_t version : {0x0000, 0x0109, 0x010A, 0x0400, 0xFFFF}) {
            swf::Movie m = BaseMovie(signature);
            m.exporter.version = version;
            Feed(Build(m), sig + " exporter version " + std::to_string(version));
        }
        // Every tag's length, wrong in every way.
        const size_t tagCount = BaseTags().size();
        for (size_t i = 0; i < tagCount; ++i) {
            for (int64_t length : {int64_t(-1), int64_t(0), int64_t(1), int64_t(-2), int64_t(+1), int64_t(INT_MAX),
                                   int64_t(INT_MIN), int64_t(70000)}) {
                swf::Movie m = BaseMovie(signature);
                swf::Tag& t = m.tags[i];
                const int32_t size = int32_t(t.body.size());
                // -2 and +1 stand for one less and one more than the body.
                t.length = length == -2 ? size - 1 : length == 1 ? size + 1 : int32_t(length);
                // Even-indexed tags are forced into the long header form, so both header forms
                // carry the wrong lengths.
                t.forceLong = (i % 2) == 0;
                Feed(Build(m), sig + " tag " + std::to_string(i) + " length " + std::to_string(*t.length));
            }
        }
        // Sprites that declare no frames or very many.
        for (uint16_t frames : {0, 1, 65535}) {
            swf::Movie m = BaseMovie(signature);
            // The sprite at index 5 is replaced by one declaring the given frame count over two
            // records and one ShowFrame.
            m.tags[5] = swf::DefineSprite(5, {Rec(1), swf::ShowFrameTag(), Rec(2)}, frames);
            Feed(Build(m), sig + " sprite frames " + std::to_string(frames));
        }
    }
}

// The same reads straight from memory, in a block of exactly the file's size: every record
// reader at every position.
TEST_F(LoadFuzz, RecordsReadFromMemoryStayInsideTheBlock) {
    std::mt19937 rng(77);
    const std::vector<uint8_t> whole = Build(BaseMovie(swf::Signature::FWS));
    for (int round = 0; round < 400; ++round) {
        // Any size from empty to the whole file.
        const size_t size = rng() % (whole.size() + 1);
        // At least one byte is allocated, but a zero-size block is handed to the readers as null.
        std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
        std::copy(whole.begin(), whole.begin() + long(size), block.get());
        for (size_t i = 0; i < size; ++i)
            if (rng() % 16 == 0) block[i] = uint8_t(rng());
        GmvStream s(size ? block.get() : nullptr, int(size), nullptr, nullptr, nullptr);
        // The start position is anywhere from 0 to just past the last byte.
        s.SetPosition(int32_t(rng() % (size + 1)));
        // Up to 40 reads per round, stopping as soon as the stream reports failure.
        for (int step = 0; step < 40 && !s.HasFailed(); ++step) {
            GMatrix2D m;
            GRect<float> r;
            GmvColorTransform cx;
            GString text;
            uint8_t copy[64];
            switch (rng() % 9) {
            case 0: s.ReadMatrix(&m); break;
            case 1: s.ReadRect(&r); break;
            case 2: s.ReadCxformRgba(&cx); break;
            case 3: s.ReadString(&text); break;
            case 4: s.ReadStringWithLength(&text); break;
            // Fewer than 64 bytes are asked for, so the copy always fits the buffer.
            case 5: s.ReadToBuffer(copy, int(rng() % 64)); break;
            // Bit counts from 0 to 32.
            case 6: s.ReadUInt(int(rng() % 33)); break;
            case 7: {
                GmvTagDesc tag;
                const int depth = s.GetTagDepth();
                s.OpenTag(&tag);
                // The opened tag is closed only half the time, so later reads also run inside
                // nested open tags.
                if (s.GetTagDepth() > depth && rng() % 2) s.CloseTag();
                break;
            }
            // Positions up to 39 bytes past the end of the block.
            default: s.SetPosition(int32_t(rng() % (size + 40))); break;
            }
        }
        // A bit reader over the same block from a random start, reading a matrix and both colour
        // transform forms.
        GmvDataBitReader bits(size ? block.get() : nullptr, size, rng() % (size + 1));
        GMatrix2D m;
        GmvColorTransform cx;
        bits.ReadMatrix(&m);
        bits.ReadCxformRgb(&cx);
        bits.ReadCxformRgba(&cx);
    }
}

}  // namespace
