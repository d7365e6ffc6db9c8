/*
 * Tests a chunked binary format. Each chunk is an 8-byte header, a 32-bit tag and a 32-bit size
 * that counts the header, followed by its body; chunks nest by sitting inside another chunk's
 * body. ChunkWriter back-patches the size when End closes the innermost open chunk. ChunkReader
 * walks sibling chunks in a byte range and hands out each body as its own bounded ByteReader. On a
 * bad size or a cut header it fails with a message that later calls keep. Besides the strict Next
 * and Expect walk, the tests cover a header-by-header walk that reads content in the caller's own
 * layout, a mode in which size 0 skips nothing, and a clamped walk that shortens cut chunks.
 */
#include "common/file/Chunk.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// [outer 'O': u32 7, [inner 'I': u16 9]] [sibling 'S': empty]
std::vector<uint8_t> NestedImage() {
    // The outer chunk takes 8+4+10 = 22 bytes (its header, a u32 and the 10-byte inner chunk), and
    // the empty sibling takes 8 more.
    ByteWriter w;
    ChunkWriter c(w);
    c.Begin(0x4f);
    w.U32(7);
    c.Begin(0x49);
    w.U16(9);
    c.End();
    c.End();
    c.Begin(0x53);
    c.End();
    return w.Take();
}

TEST(ChunkWriter, BackPatchesNestedSizesWithTheirHeaders) {
    ByteWriter w;
    ChunkWriter c(w);
    c.Begin(1);
    c.Begin(2);
    w.U32(0xdeadbeef);
    c.End();
    c.End();
    ByteReader r(w.Bytes().data(), w.Size());
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 20u) << "outer: its header, the inner header and 4 body bytes";
    EXPECT_EQ(r.U32(), 2u);
    // The inner chunk is an 8-byte header plus 4 body bytes, 12 in all.
    EXPECT_EQ(r.U32(), 12u);
    EXPECT_EQ(c.OpenCount(), 0u);
}

TEST(ChunkReader, WalksSiblingsAndNestedBodiesWithoutLeavingThem) {
    const std::vector<uint8_t> bytes = NestedImage();
    ChunkReader top(bytes.data(), bytes.size());
    Chunk outer;
    ASSERT_TRUE(top.Next(outer));
    EXPECT_EQ(outer.tag, 0x4fu);
    EXPECT_EQ(outer.size, 8u + 4 + 10);
    EXPECT_EQ(outer.body.U32(), 7u);
    // A ChunkReader built on a body walks the chunks inside that body.
    ChunkReader inside(outer.body);
    Chunk inner;
    ASSERT_TRUE(inside.Next(inner));
    EXPECT_EQ(inner.body.U16(), 9u);
    EXPECT_FALSE(inside.Next(inner));
    EXPECT_TRUE(inside.AtEnd());
    inner.body.U8();
    EXPECT_FALSE(inner.body.Ok()) << "a body reader stops at the chunk's end";

    MoChunkHeader peeked;
    // Peek reads the next header without moving past it, so Expect still finds the sibling.
    ASSERT_TRUE(top.Peek(peeked));
    EXPECT_EQ(peeked.tag, 0x53u);
    Chunk sibling;
    ASSERT_TRUE(top.Expect(0x53, sibling));
    // Offsets count from the start of the range, so the sibling sits right after the outer chunk,
    // at 22.
    EXPECT_EQ(sibling.offset, outer.size);
    EXPECT_EQ(sibling.body.Size(), 0u);
    EXPECT_TRUE(top.AtEnd());
    EXPECT_FALSE(top.Failed());
}

TEST(ChunkReader, RefusesSizesBelowTheHeaderOrBeyondTheParent) {
    struct Case {
        uint32_t size;
        size_t extraBytes;  // after the header
        bool ok;
    };
    // Size 8 is an empty chunk and 12 carries 4 body bytes. 0 and 7 are smaller than the header,
    // 13 asks for one byte more than there is, and 0xFFFFFFFF lies far past the end.
    const Case cases[] = {
        {8, 0, true},   {12, 4, true},  {0, 8, false},  {7, 8, false},
        {13, 4, false}, {0xFFFFFFFF, 16, false},
    };
    for (const auto& c : cases) {
        ByteWriter w;
        w.U32(0x1234);
        w.U32(c.size);
        w.Zeros(c.extraBytes);
        ChunkReader r(w.Bytes().data(), w.Size());
        Chunk chunk;
        EXPECT_EQ(r.Next(chunk), c.ok) << c.size;
        EXPECT_EQ(r.Failed(), !c.ok) << c.size;
        if (!c.ok) {
            EXPECT_FALSE(r.Error().empty());
            EXPECT_FALSE(r.Next(chunk)) << "a failed walk stays failed";
        }
    }
}

TEST(ChunkReader, ATruncatedHeaderIsAnErrorButTheEndIsNot) {
    // One to seven bytes cannot hold a header, which is an error; an empty range ends the walk
    // without one.
    for (size_t n = 1; n < 8; ++n) {
        const std::vector<uint8_t> bytes(n, 0x10);
        ChunkReader r(bytes.data(), bytes.size());
        Chunk c;
        EXPECT_FALSE(r.Next(c));
        EXPECT_TRUE(r.Failed()) << n;
    }
    ChunkReader empty(nullptr, 0);
    Chunk c;
    EXPECT_FALSE(empty.Next(c));
    EXPECT_FALSE(empty.Failed());
    EXPECT_TRUE(empty.AtEnd());
}

TEST(ChunkReader, ExpectNamesWhatIsMissingOrWrong) {
    const std::vector<uint8_t> bytes = NestedImage();
    ChunkReader wrong(bytes.data(), bytes.size());
    Chunk c;
    // The first chunk is 0x4f, so expecting 0x53 fails, and the error names the expected tag in
    // hex.
    EXPECT_FALSE(wrong.Expect(0x53, c));
    EXPECT_NE(wrong.Error().find("0x00000053 was expected"), std::string::npos) << wrong.Error();

    ChunkReader missing(nullptr, 0);
    EXPECT_FALSE(missing.Expect(0x53, c));
    EXPECT_NE(missing.Error().find("missing"), std::string::npos) << missing.Error();
}

TEST(ChunkReader, ANestedWalkOverAFailedReaderFails) {
    ByteReader r(nullptr, 0);
    r.U8();
    // A ChunkReader built on a ByteReader that has already failed starts out failed.
    ChunkReader nested(r);
    EXPECT_TRUE(nested.Failed());
}

// A walk by content: known chunks (tags 1 and 2) are read field by field from where their
// header ends, whatever their size says; others are skipped by size.
struct ContentWalk {
    std::vector<std::pair<uint32_t, uint32_t>> values;  // tag, value read
    std::string error;
};
// NextHeader stops right after each header. For known tags, Content().UpTo reads as many bytes as
// remain when fewer are there than asked for. The next header is then taken from where that
// reading stopped, while SkipBody moves past other tags by their size.
ContentWalk WalkByContent(const std::vector<uint8_t>& bytes) {
    ContentWalk out;
    ChunkReader r(bytes.data(), bytes.size());
    MoChunkHeader h;
    while (r.NextHeader(h)) {
        if (h.tag == 1 || h.tag == 2) {
            uint32_t v = 0;
            if (h.tag == 1) {
                uint16_t u = 0;
                r.Content().UpTo(u);
                v = u;
            } else {
                r.Content().UpTo(v);
            }
            out.values.emplace_back(h.tag, v);
        } else if (!r.SkipBody(h)) {
            break;
        }
    }
    out.error = r.Error();
    return out;
}

TEST(ChunkReader, ReadsKnownChunksByContentWithinTheBytes) {
    auto header = [](ByteWriter& w, uint32_t tag, uint32_t size) { w.U32(tag), w.U32(size); };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::pair<uint32_t, uint32_t>> values;
        const char* error;  // part of the walk's error; empty: none
    };
    std::vector<Case> cases;
    {
        ByteWriter w;
        header(w, 1, 1024), w.U16(800);  // a size far beyond the chunk and the file
        header(w, 2, 4), w.U32(70000);   // a size below its own header
        header(w, 9, 12), w.U32(5);      // unknown: skipped by its size
        header(w, 2, 12), w.U16(0x0304);  // cut by the end: two bytes of four
        cases.push_back({"sizes that do not fit", w.Take(), {{1, 800}, {2, 70000}, {2, 0x0304}}, ""});
    }
    {
        ByteWriter w;
        header(w, 1, 10), w.U16(1);
        header(w, 9, 7);
        header(w, 2, 12), w.U32(3);
        // The unknown chunk at offset 10, after the 8+2 bytes of the first, has size 7. SkipBody
        // refuses it, so the walk stops with tag 2 unread.
        cases.push_back({"an unknown chunk below 8", w.Take(), {{1, 1}}, "chunk 0x00000009 at offset 10 has size 7"});
    }
    {
        ByteWriter w;
        header(w, 9, 100), w.U32(5);
        header(w, 1, 10), w.U16(1);
        // The 22 bytes left are the whole image, 8+4+8+2, counted from the unknown chunk at offset
        // 0.
        cases.push_back({"an unknown chunk beyond the end", w.Take(), {}, "has size 100; 22 bytes are left"});
    }
    {
        ByteWriter w;
        header(w, 1, 10), w.U16(6);
        w.U8(1), w.U8(0), w.U8(0);
        // Three bytes after the chunk that ends at offset 10 are too few for a header.
        cases.push_back({"a header cut short", w.Take(), {{1, 6}}, "truncated chunk header at offset 10"});
    }
    {
        ByteWriter w;
        header(w, 1, 10);
        // A known chunk whose content is absent reads as 0, and reaching the end is not an error.
        cases.push_back({"a header at the very end", w.Take(), {{1, 0}}, ""});
    }
    for (const Case& c : cases) {
        const ContentWalk got = WalkByContent(c.bytes);
        EXPECT_EQ(got.values, c.values) << c.what;
        if (*c.error)
            EXPECT_NE(got.error.find(c.error), std::string::npos) << c.what << ": " << got.error;
        else
            EXPECT_EQ(got.error, "") << c.what;
    }
}

TEST(ChunkReader, TheZeroSizeModeSkipsNothingForSizeZeroAlone) {
    ByteWriter w;
    w.U32(9), w.U32(0);            // skips nothing: the next header follows at once
    w.U32(1), w.U32(10), w.U16(4);
    w.U32(9), w.U32(5);            // still refused
    w.U32(1), w.U32(10), w.U16(6);
    // With the mode off, size 0 is refused like any size below 8. With it on, size 0 moves
    // straight to the next header, but size 5 still fails.
    for (const bool mode : {false, true}) {
        ChunkReader r(w.Bytes().data(), w.Size());
        r.SetZeroSizeSkipsNothing(mode);
        std::vector<uint32_t> read;
        MoChunkHeader h;
        while (r.NextHeader(h)) {
            if (h.tag == 1)
                read.push_back(r.Content().U16());
            else if (!r.SkipBody(h))
                break;
        }
        if (mode) {
            // With the mode on, the tag-1 value 4 is read before the size-5 chunk stops the walk.
            EXPECT_EQ(read, std::vector<uint32_t>{4});
            EXPECT_NE(r.Error().find("has size 5"), std::string::npos) << r.Error();
        } else {
            EXPECT_TRUE(read.empty());
            EXPECT_NE(r.Error().find("has size 0"), std::string::npos) << r.Error();
        }
    }
}

TEST(ChunkReader, AContentReadPastTheEndEndsTheWalk) {
    ByteWriter w;
    w.U32(1), w.U32(12), w.U16(5);
    ChunkReader r(w.Bytes().data(), w.Size());
    MoChunkHeader h;
    ASSERT_TRUE(r.NextHeader(h));
    EXPECT_EQ(r.Content().U32(), 0u) << "a plain read needs all its bytes";
    // The short read leaves the walk failed, and the next NextHeader reports it.
    EXPECT_FALSE(r.NextHeader(h));
    EXPECT_TRUE(r.Failed());
    EXPECT_NE(r.Error().find("runs past the end"), std::string::npos) << r.Error();
}

TEST(ChunkReader, AClampedWalkReadsACutChunkAsFarAsItGoesAndStopsBelowEight) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::pair<uint32_t, size_t>> chunks;  // tag, body bytes handed out
        bool clamped;
        bool failed;
    };
    auto header = [](ByteWriter& w, uint32_t tag, uint32_t size) { w.U32(tag), w.U32(size); };
    std::vector<Case> cases;
    {
        ByteWriter w;
        header(w, 1, 12), w.U32(5);
        header(w, 2, 40), w.U32(6);
        cases.push_back({"a size past the end", w.Take(), {{1, 4}, {2, 4}}, true, false});
    }
    {
        ByteWriter w;
        header(w, 1, 12), w.U32(5);
        header(w, 2, 0);
        header(w, 3, 8);
        cases.push_back({"a size of 0", w.Take(), {{1, 4}}, false, true});
    }
    {
        ByteWriter w;
        header(w, 1, 8);
        w.U32(9), w.U16(1);
        cases.push_back({"a header cut short", w.Take(), {{1, 0}}, false, false});
    }
    // In the first case the second chunk claims 40 bytes, but only its 4 remaining body bytes are
    // handed out, and Clamped is set. A size of 0 fails without clamping. A partial header at the
    // end stops a clamped walk without failing.
    for (const Case& c : cases) {
        ChunkReader r(c.bytes.data(), c.bytes.size());
        std::vector<std::pair<uint32_t, size_t>> got;
        Chunk chunk;
        while (r.NextClamped(chunk)) got.emplace_back(chunk.tag, chunk.body.Size());
        EXPECT_EQ(got, c.chunks) << c.what;
        EXPECT_EQ(r.Clamped(), c.clamped) << c.what;
        EXPECT_EQ(r.Failed(), c.failed) << c.what;
        EXPECT_FALSE(r.NextClamped(chunk)) << c.what << ": the walk stays ended";
    }
}

TEST(ReadStringZ16, EndsAtTheZeroUnitOrTheEnd) {
    ByteWriter w;
    // "ab" and its zero unit take 6 bytes. A 'c' with no terminator and a lone odd byte follow.
    WriteStringZ16(w, u"ab");
    w.U16(u'c');
    w.U8(0x41);
    ByteReader r(w.Bytes().data(), w.Size());
    EXPECT_EQ(ReadStringZ16(r), u"ab");
    EXPECT_EQ(r.Offset(), 6u);
    // The second read ends at the end of the bytes, with "c", and the odd byte after it is not
    // part of any unit.
    EXPECT_EQ(ReadStringZ16(r), u"c");
    EXPECT_TRUE(r.AtEnd()) << "an odd last byte is dropped";
    EXPECT_TRUE(r.Ok());
}

}  // namespace
