/*
 * Tests GmvHeaderReader::ReadHeader on movies built in memory with loadtest::Build, and
 * DetectFileFormat on short byte prefixes with file names. The fixture's Read makes a fresh file,
 * log, zlib state, options and reader on each call, so one test can read several inputs in turn.
 * Results are checked through GetHeader, the reader's stream position and tag reads, and the
 * recording log. The error texts are expected under kind 16 and the verbose traces under kind 48.
 */
#include "movieplayer/load/GmvHeaderReader.h"

#include <gtest/gtest.h>

#include "LoadTestSupport.h"
#include "movieplayer/load/GmvFileFormat.h"
#include "movieplayer/load/GmvMovieSummary.h"

namespace {

using loadtest::Build;
using loadtest::LoadTest;
using loadtest::MemoryFile;
using loadtest::MovieOf;
using loadtest::Own;
using loadtest::RecordingLog;

class HeaderReader : public LoadTest {
protected:
    // The reader and the counted objects are released before the base fixture's TearDown runs.
    void TearDown() override {
        reader.reset();
        file.Clear();
        zlib.Clear();
        options.Clear();
        log.Clear();
        LoadTest::TearDown();
    }
    bool Read(const std::vector<uint8_t>& bytes, bool withZlib = true, bool trace = false) {
        file = Own(new MemoryFile(bytes));
        log = Own(new RecordingLog);
        zlib = Own(new GmvZlibState);
        // Parse_Verbose is set only when tracing is asked for. Otherwise the options carry no
        // bits.
        options = Own(new GmvParseOptions(trace ? uint32_t(GmvParseOptions::Parse_Verbose) : 0u));
        reader = std::make_unique<GmvHeaderReader>(nullptr);
        // With withZlib false, a null zlib state is passed, which is what
        // ACompressedFileNeedsTheZlibState relies on.
        return reader->ReadHeader(file.Get(), log.Get(), withZlib ? zlib.Get() : nullptr, options.Get(), trace);
    }
    const GmvMovieHeader& Header() const { return reader->GetHeader(); }

    GCountedRef<MemoryFile> file;
    GCountedRef<RecordingLog> log;
    GCountedRef<GmvZlibState> zlib;
    GCountedRef<GmvParseOptions> options;
    std::unique_ptr<GmvHeaderReader> reader;
};

struct SignatureCase {
    swf::Signature signature;
    uint32_t flags;
};

TEST_F(HeaderReader, TheFourSignatures) {
    // The expected flags follow the signature: bit 0 marks a compressed file (CWS, CFX) and bit 4
    // a GFX file (GFX, CFX), as decoded just below.
    for (const SignatureCase c : {SignatureCase{swf::Signature::FWS, 0x00}, SignatureCase{swf::Signature::CWS, 0x01},
                                  SignatureCase{swf::Signature::GFX, 0x10}, SignatureCase{swf::Signature::CFX, 0x11}}) {
        swf::Movie m = MovieOf(c.signature, {swf::RawTag(9, {1, 2, 3}), swf::ShowFrameTag(), swf::ShowFrameTag()});
        m.version = 7;
        m.stage = swf::Rect{-40, 16000, 20, 12000};
        // 0x1880 is 8.8 fixed point: 0x18 = 24 whole frames and 0x80 / 256 = 0.5.
        m.frameRate = 0x1880;  // 24.5 frames per second
        m.exporter.version = 0x0410;
        m.exporter.flags = 0x3;
        m.exporter.bitmapFormat = 14;
        m.exporter.prefix = "pre";
        m.exporter.swfName = "name";
        const std::vector<uint8_t> bytes = Build(m);
        ASSERT_TRUE(Read(bytes)) << log->All();
        const bool compressed = (c.flags & 1) != 0;
        const bool gfx = (c.flags & 0x10) != 0;
        // The stored length is read little-endian from bytes 4 to 7, just after the three
        // signature bytes and the version byte.
        const uint32_t plainLength = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24;
        EXPECT_EQ(Header().Version, 7);
        EXPECT_EQ(Header().FileLength, plainLength);
        EXPECT_EQ(Header().Flags, c.flags);
        EXPECT_EQ(Header().FrameRect.left, -40.0f);
        EXPECT_EQ(Header().FrameRect.right, 16000.0f);
        EXPECT_EQ(Header().FrameRect.top, 20.0f);
        EXPECT_EQ(Header().FrameRect.bottom, 12000.0f);
        EXPECT_EQ(Header().FrameRate, 24.5f);
        EXPECT_EQ(Header().FrameCount, 2u);
        EXPECT_EQ(Header().Exporter.IsPresent(), gfx);
        if (gfx) {
            EXPECT_EQ(Header().Exporter.Version, 0x0410);
            EXPECT_EQ(Header().Exporter.Flags, 3u);
            EXPECT_EQ(Header().Exporter.BitmapFormat, 14u);
            EXPECT_STREQ(Header().Exporter.Prefix.ToCStr(), "pre");
            EXPECT_STREQ(Header().Exporter.SwfName.ToCStr(), "name");
        }
        // The stream stands at the first tag; a compressed file counts from the end of the
        // eight plain bytes.
        EXPECT_EQ(reader->GetEndPosition(), int32_t(compressed ? plainLength - 8 : plainLength));
        // The first tag is the raw tag 9, and its first payload byte is 1.
        EXPECT_EQ(reader->OpenTag(), 9u);
        EXPECT_EQ(reader->ReadU8(), 1);
        EXPECT_TRUE(log->messages.empty()) << log->All();

        GmvMovieSummary info;
        Header().ToMovieSummary(&info);
        EXPECT_EQ(info.Width, 802);  // (16000 + 40) / 20 + 0.5, cut
        // (12000 - 20) / 20 = 599.
        EXPECT_EQ(info.Height, 599);
        EXPECT_EQ(info.ExporterVersion, gfx ? 0x0410 : 0);
    }
}

TEST_F(HeaderReader, ACompressedFileNeedsTheZlibState) {
    EXPECT_FALSE(Read(Build(MovieOf(swf::Signature::CWS, {swf::ShowFrameTag()})), false));
    EXPECT_TRUE(log->Has(16, "Error: GmvLoader - unable to read compressed SWF data; GmvZlibState is not set.\n"));
}

struct ExporterCase {
    uint16_t version;
    uint16_t bitmapFormat;
    bool accepted;
};
// Versions 0x0300 through 0x04FF are accepted. 0x0501 and 0x0207 fall outside the 3–4.x range, and
// a bitmap format of 0 is refused as well.
const ExporterCase kExporterCases[] = {
    {0x0300, 11, true}, {0x0410, 11, true}, {0x04FF, 11, true},
    {0x0501, 11, false}, {0x0207, 11, false},
    {0x0400, 0, false},  // no bitmap format: the record counts as absent
};

TEST_F(HeaderReader, ExporterVersionsThreeAndFourPass) {
    for (const ExporterCase& c : kExporterCases) {
        swf::Movie m = MovieOf(swf::Signature::GFX, {swf::ShowFrameTag()});
        m.exporter.version = c.version;
        m.exporter.bitmapFormat = c.bitmapFormat;
        // The version is printed in hex so a failing case names the value as written in the table.
        EXPECT_EQ(Read(Build(m)), c.accepted) << std::hex << c.version;
        EXPECT_EQ(log->Has(16, "Error: GmvLoader read failed - incompatible GFX file, version 3-4.x expected\n"),
                  !c.accepted)
            << std::hex << c.version << "\n"
            << log->All();
    }
}

// With version 0x0109 the flags field is not written, so the reader leaves Flags at 0. The read
// still fails the version check.
TEST_F(HeaderReader, AnOldExporterRecordHasNoFlagsField) {
    swf::Movie m = MovieOf(swf::Signature::GFX, {swf::ShowFrameTag()});
    m.exporter.version = 0x0109;
    m.exporter.flags = 0xFFFFFFFF;  // not written before 0x010A
    m.exporter.bitmapFormat = 13;
    m.exporter.prefix = "p";
    EXPECT_FALSE(Read(Build(m)));
    EXPECT_EQ(Header().Exporter.Flags, 0u);
    EXPECT_EQ(Header().Exporter.BitmapFormat, 13u);  // right after the version
    EXPECT_STREQ(Header().Exporter.Prefix.ToCStr(), "p");
    EXPECT_TRUE(log->Has(16, "incompatible GFX file, version 3-4.x expected"));
}

TEST_F(HeaderReader, APlayerFormatFileWithoutTheExporterRecord) {
    swf::Movie m = MovieOf(swf::Signature::GFX, {swf::ShowFrameTag()});
    m.writeExporter = false;
    // Tags after a header without an exporter record make the GFX file fail.
    EXPECT_FALSE(Read(Build(m)));
    EXPECT_TRUE(log->Has(16, "Error: GmvLoader read failed - no ExporterInfo tag in GFX file header\n"));

    // A header that ends exactly at the end of the file has no record and is accepted.
    swf::Movie bare = MovieOf(swf::Signature::GFX, {});
    bare.writeExporter = false;
    bare.appendEnd = false;
    ASSERT_TRUE(Read(Build(bare))) << log->All();
    EXPECT_FALSE(Header().Exporter.IsPresent());
    // The reader stands at the end, with nothing left to read.
    EXPECT_EQ(reader->GetPosition(), reader->GetEndPosition());
}

TEST_F(HeaderReader, FilesThatAreNotMovies) {
    swf::Movie m = MovieOf(swf::Signature::FWS, {});
    m.signatureBytes = "FFX";
    EXPECT_FALSE(Read(Build(m)));
    EXPECT_TRUE(log->Has(16, "Error: GmvLoader read failed - file does not start with a SWF header\n"));
    // Two bytes are too few for a signature. Three bytes give a signature but end inside the
    // header.
    EXPECT_FALSE(Read({'F', 'W'}));  // shorter than the signature
    EXPECT_TRUE(log->Has(16, "does not start with a SWF header"));
    EXPECT_FALSE(Read({'F', 'W', 'S'}));  // a signature and nothing after it
    EXPECT_TRUE(log->Has(16, "Error: GmvLoader read failed - file ends inside the SWF header\n"));

    // A header cut short inside its frame rectangle.
    std::vector<uint8_t> cut = Build(MovieOf(swf::Signature::FWS, {swf::ShowFrameTag()}));
    // Ten bytes keep the eight fixed bytes and only two bytes of the rectangle.
    cut.resize(10);
    EXPECT_FALSE(Read(cut));
    EXPECT_TRUE(log->Has(16, "Error: GmvLoader read failed - file ends inside the SWF header\n"));
}

TEST_F(HeaderReader, TracesGoToTheLogAsParseMessagesOnlyWhenAsked) {
    const std::vector<uint8_t> bytes = Build(MovieOf(swf::Signature::CWS, {swf::ShowFrameTag()}));
    ASSERT_TRUE(Read(bytes, true, true));
    // Only bytes 4 and 5 are used, since this small built file's length fits in them.
    const uint32_t length = bytes[4] | bytes[5] << 8;
    EXPECT_TRUE(log->Has(48, "SWF File version = 8, File length = " + std::to_string(length) + "\n"));
    EXPECT_TRUE(log->Has(48, "SWF file is compressed.\n"));
    ASSERT_TRUE(Read(bytes, true, false));
    // The same file read without tracing logs nothing at all.
    EXPECT_TRUE(log->messages.empty());
}

struct DetectCase {
    std::vector<uint8_t> bytes;
    const char* path;
    GmvFileFormat expected;
};

// The signature decides first. The PNG bytes named wrong.tga come out as PNG. TGA, which has no
// signature, is found by extension, and the match holds for an uppercase extension. TGA bytes
// under a .png name or an empty file give Unknown, and a null file gives None.
TEST_F(LoadTest, DetectFileFormatBySignatureThenByExtension) {
    const std::vector<DetectCase> cases = {
        {{'F', 'W', 'S', 8}, "a.swf", FileFormat_SWF},
        {{'C', 'W', 'S', 8}, "a.swf", FileFormat_SWF},
        {{'G', 'F', 'X', 8}, "a.gfx", FileFormat_GFX},
        {{'C', 'F', 'X', 8}, "a.gfx", FileFormat_GFX},
        {{'F', 'F', 'X', 8}, "a.gfx", FileFormat_GFX},  // the header reader refuses it later
        {{'G', 'I', 'F', '8', '9', 'a'}, "a.gif", FileFormat_GIF},
        {{'D', 'D', 'S', ' '}, "a.dds", FileFormat_DDS},
        {{0x89, 'P', 'N', 'G', 13, 10}, "a.png", FileFormat_PNG},
        {{0xFF, 0xD8, 0xFF, 0xE0}, "a.jpg", FileFormat_JPEG},
        {{0, 0, 2, 0}, "ui\\Image.TGA", FileFormat_TGA},
        {{0x89, 'P', 'N', 'G'}, "wrong.tga", FileFormat_PNG},
        {{0, 0, 2, 0}, "image.png", FileFormat_Unknown},
        {{}, "empty.tga", FileFormat_Unknown},  // the first read gives nothing
    };
    for (const DetectCase& c : cases) {
        auto file = Own(new MemoryFile(c.bytes, c.path));
        EXPECT_EQ(DetectFileFormat(file.Get()), c.expected) << c.path;
        // Detection puts the read position back to 0, so the loader can read the file from its
        // start.
        EXPECT_EQ(file->pos, 0) << c.path;
    }
    EXPECT_EQ(DetectFileFormat(nullptr), FileFormat_None);
}

}  // namespace
