/*
 * Tests the movie dumper. A movie assembled in code with Movie and AssembleText is serialized with
 * Build, and the text DumpMovie gives is compared exactly. The tests also check DumpMovie's
 * refusal messages on malformed files, and require that randomly damaged files yield either a
 * listing or a non-empty error.
 */
#include <gtest/gtest.h>

#include <random>

#include "TestWalker.h"
#include "swf/ActionAssembler.h"
#include "swf/Movie.h"
#include "swf/SwfDump.h"

using namespace swf;

namespace {

// Assembles action text, failing the test on any assembly error.
std::vector<uint8_t> Actions(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(AssembleText(text, out, error)) << error;
    return out;
}

// The sample covers each tag kind whose actions the dump lists: a frame action, sprite 5 with its
// own frame, sprite 5's init action, a placement of 5 with a clip event, and button 6 with two
// conditions.
Movie Sample() {
    Movie m;
    m.version = 6;
    m.stage = {0, 200, 0, 100};
    m.Add(DoAction(Actions("Push \"hi\"\nTrace\nEnd")));
    m.Add(DefineSprite(5, {DoAction(Actions("Stop\nEnd")), ShowFrameTag()}));
    m.Add(DoInitAction(5, Actions("Play\nEnd")));
    PlaceTag p;
    p.characterId = 5;
    p.matrix = Matrix::Translate(20, 20);
    p.clipActions = ClipActions{{}, {{0x1, 0, Actions("Stop\nEnd"), {}}}, true};
    m.Add(PlaceObject2(p, 6));
    ButtonTag b;
    b.id = 6;
    b.records.push_back({});
    // The second condition puts 13 into the bits from 9 up: 13 << 9 = 0x1A00, so the dump prints
    // 0x1A01.
    b.conditions = {{0x0008, Actions("Play\nEnd"), {}}, {0x0001 | (13 << 9), Actions("Stop\nEnd"), {}}};
    m.Add(DefineButton(b));
    m.Add(ShowFrameTag());
    return m;
}

}  // namespace

TEST(SwfDump, ListsHeaderTagsAndActions) {
    std::vector<uint8_t> file;
    std::string error, out;
    ASSERT_TRUE(Sample().Build(file, error)) << error;
    ASSERT_TRUE(DumpMovie(file, out, error)) << error;
    // Tag lengths and the 110-byte total are exact, so any change to the sample changes this text.
    EXPECT_EQ(out,
              "FWS version 6, length 110 (110 bytes uncompressed), stage 0 0 200 100 twips, frame rate 24.00, 1 frames\n"
              "tag 12 DoAction length 9\n"
              "    Push \"hi\"\n"
              "    Trace\n"
              "    End\n"
              "tag 39 DefineSprite length 12\n"
              "    sprite 5, 1 frames\n"
              "    tag 12 DoAction length 2\n"
              "        Stop\n"
              "        End\n"
              "    tag 1 ShowFrame length 0\n"
              "    tag 0 End length 0\n"
              "tag 59 DoInitAction length 4\n"
              "    sprite 5\n"
              "    Play\n"
              "    End\n"
              "tag 26 PlaceObject2 length 28\n"
              "    depth 1\n"
              "    clip event 0x00000001 length 2\n"
              "        Stop\n"
              "        End\n"
              "tag 34 DefineButton2 length 25\n"
              "    button 6\n"
              "    condition 0x0008\n"
              "        Play\n"
              "        End\n"
              "    condition 0x1A01\n"
              "        Stop\n"
              "        End\n"
              "tag 1 ShowFrame length 0\n"
              "tag 0 End length 0\n");
}

TEST(SwfDump, RefusesWhatDoesNotHoldTogether) {
    struct Case {
        std::vector<uint8_t> file;
        const char* error;
    };
    // Each malformed movie is built from tags whose lengths are set by hand. The first tag gets
    // -4, and the last gets 50 with no End appended, so it reaches past the data.
    Movie negative = Sample();
    negative.tags[0].length = -4;
    Movie past = Sample();
    past.tags.back().length = 50;
    past.appendEnd = false;
    ButtonTag b;
    b.records.push_back({});
    // The first condition declares size 2, which the dumper must refuse as too small.
    b.conditions = {{1, {0}, 2}, {1, {0}, {}}};
    Movie cond;
    cond.Add(DefineButton(b));
    std::vector<Case> cases;
    auto build = [](const Movie& m) {
        std::vector<uint8_t> f;
        std::string e;
        EXPECT_TRUE(m.Build(f, e)) << e;
        return f;
    };
    cases.push_back({{'X', 'W', 'S', 1, 0, 0, 0, 0}, "not a movie file (signature 'XWS')"});
    cases.push_back({{'F', 'W', 'S'}, "file shorter than its 8-byte header"});
    cases.push_back({build(negative), "has a negative length"});
    cases.push_back({build(past), "runs past the end of the data"});
    cases.push_back({build(cond), "CondActionSize 2 is below 4"});
    // Changing 'F' to 'C' marks plain data as compressed, so decompression fails.
    std::vector<uint8_t> badZip = build(Sample());
    badZip[0] = 'C';
    cases.push_back({badZip, "compressed data is damaged"});
    for (const Case& c : cases) {
        std::string out, error;
        EXPECT_FALSE(DumpMovie(c.file, out, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Truncated and bit-flipped files, plain and compressed, give a listing or an error, never a
// crash or a read out of bounds.
TEST(SwfDump, DamagedFilesNeverCrash) {
    // The fixed seed 7 repeats the damage on both the plain and the CWS build. Every third round
    // truncates the file; the others flip one to three bits. Only refusals are checked, for a
    // non-empty error.
    Movie m = Sample();
    std::vector<uint8_t> plain, packed;
    std::string error;
    ASSERT_TRUE(m.Build(plain, error));
    m.signature = Signature::CWS;
    ASSERT_TRUE(m.Build(packed, error));
    std::mt19937 rng(7);
    for (const std::vector<uint8_t>* base : {&plain, &packed}) {
        for (int round = 0; round < 4000; ++round) {
            std::vector<uint8_t> f = *base;
            if (round % 3 == 0) {
                f.resize(rng() % (f.size() + 1));
            } else {
                const int flips = 1 + int(rng() % 3);
                for (int k = 0; k < flips; ++k) f[rng() % f.size()] ^= uint8_t(1u << (rng() % 8));
            }
            std::string out;
            if (!DumpMovie(f, out, error)) {
                EXPECT_FALSE(error.empty());
            }
        }
    }
}
