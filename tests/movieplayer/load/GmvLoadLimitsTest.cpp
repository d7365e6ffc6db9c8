// Movies of a few dozen bytes whose tags claim gigabytes or strings that never end: the
// loader reads only what arrives, within a fixed small memory, and refuses or plays on.
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/support/MemoryBound.h"
#include "swf/Records.h"

namespace {

using namespace coretest;

constexpr size_t kSmallMemory = size_t(8) << 20;

class LoadLimitsTest : public MovieCoreTest {};

// A compressed movie whose header and only tag claim about 2 GiB; the tag's body holds a few
// bytes.
swf::Movie Claiming(uint16_t code, std::vector<uint8_t> body) {
    swf::Movie m;
    m.signature = swf::Signature::CWS;
    m.fileLength = 0x7FFFFFF0u;
    m.appendEnd = false;
    swf::Tag t = swf::RawTag(code, std::move(body));
    t.length = 0x7FFF0000;
    m.tags = {t};
    return m;
}

TEST_F(LoadLimitsTest, TagsClaimingGigabytesInACompressedMovieCostOnlyTheBytesThatArrive) {
    struct Case {
        const char* what;
        uint16_t code;
        std::vector<uint8_t> body;
    };
    const Case cases[] = {
        {"DoAction", 12, {0x96, 0x02, 0x00, 0x07}},
        {"DoInitAction", 59, {0x01, 0x00, 0x96}},
        {"PlaceObject", 4, {0x01, 0x00, 0x01, 0x00}},
        {"PlaceObject2", 26, {0x06, 0x01, 0x00, 0x01, 0x00}},
        {"DefineButton", 7, {0x01, 0x00, 0x00, 0x96}},
        {"Metadata", 77, {'<', 'r', 'd', 'f'}},
        {"DefineShape", 2, {0x01, 0x00, 0x00, 0x00, 0x00}},
        {"DefineBitsLossless2 of 16384 x 16384", 36, {0x01, 0x00, 0x05, 0x00, 0x40, 0x00, 0x40, 0x78, 0x9C}},
    };
    for (const Case& c : cases) {
        memorybound::LargestAllocation largest;
        EXPECT_EQ(TryPlay(Claiming(c.code, c.body)), nullptr) << c.what;
        EXPECT_LT(largest.Bytes(), kSmallMemory) << c.what;
    }
}

TEST_F(LoadLimitsTest, ALosslessBitmapWhoseRowsCannotFitItsDataIsRefusedBeforeTheImageIsMade) {
    // 16384 x 16384 pixels from a zlib stream of a dozen bytes: no image, and the movie loads.
    // A format the player does not read (7) would still need a byte a pixel.
    const std::vector<uint8_t> pixels = swf::Deflate(std::vector<uint8_t>(64, 0));
    for (const uint8_t format : {uint8_t(5), uint8_t(7)}) {
        ClearLog();
        std::vector<uint8_t> body = {0x01, 0x00, format, 0x00, 0x40, 0x00, 0x40};
        body.insert(body.end(), pixels.begin(), pixels.end());
        memorybound::LargestAllocation largest;
        ASSERT_TRUE(Play(MovieOf({swf::RawTag(36, body), Script("trace('on');"), swf::ShowFrameTag()})));
        EXPECT_EQ(TraceText(), "on");
        EXPECT_TRUE(log->Has(LogKind_Error, "tag 36 at offset")) << int(format) << "\n" << log->All();
        EXPECT_LT(largest.Bytes(), kSmallMemory) << int(format);
    }
}

TEST_F(LoadLimitsTest, AStringWithoutItsNulEndsWithItsTag) {
    // Each label runs to its tag's end, not through the tags after it.
    std::vector<swf::Tag> tags;
    for (int i = 0; i < 400; ++i) tags.push_back(swf::FrameLabel("label" + std::to_string(i), false));
    tags.push_back(Script("trace('on');"));
    tags.push_back(swf::ShowFrameTag());
    swf::Movie movie = MovieOf(tags);
    movie.signature = swf::Signature::CWS;
    ASSERT_TRUE(Play(movie));
    EXPECT_EQ(TraceText(), "on");
    size_t warnings = 0;
    for (const RecordingLog::Message& m : log->messages)
        warnings += m.text.find("has no terminating NUL before the end of its tag") != std::string::npos;
    EXPECT_EQ(warnings, 400u);
    uint32_t frame = 99;
    EXPECT_TRUE(Root()->FindLabeledFrame("label399", &frame, false));
    EXPECT_EQ(frame, 0u);
}

TEST_F(LoadLimitsTest, ImportsNestOnlySoDeep) {
    // Forty movies, each importing a clip from the next.
    const int count = 40;
    for (int i = 0; i < count; ++i) {
        std::vector<swf::Tag> tags;
        if (i + 1 < count) tags.push_back(swf::ImportAssets("m" + std::to_string(i + 1) + ".swf", {{1, "Clip"}}));
        else tags.push_back(swf::DefineSprite(1, {swf::ShowFrameTag()}));
        tags.push_back(swf::ExportAssets({{1, "Clip"}}));
        tags.push_back(swf::ShowFrameTag());
        opener->files["m" + std::to_string(i) + ".swf"] = loadtest::Build(MovieOf(tags));
    }
    loader->LoadMovie("m0.swf", 3);
    size_t refusals = 0;
    for (const RecordingLog::Message& m : log->messages)
        refusals += m.text.find("imports nest more than 32 deep; 'm33.swf' is not loaded") != std::string::npos;
    EXPECT_EQ(refusals, 1u) << log->All();
}

}  // namespace
