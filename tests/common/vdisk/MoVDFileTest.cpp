/*
 * Tests MoVDFile, the reader of chunked archives. An archive has a begin marker, a format chunk,
 * an archive value and a tree of folder and entry chunks, then an end marker. Each entry names its
 * storage kind, key and digest, plus a data chunk holding either the location of bytes after the
 * index or the bytes themselves. Archives come from the tool's BuildArchive, or from HandIndex for
 * layouts the tool never writes. Open builds a MoVDDir tree whose lookups fold case and skip the
 * first path component; GetData decodes an entry into a buffer the caller frees. The last tests
 * cover the index cache kept in _cachedir beside the archive.
 */
#include "common/vdisk/MoVDFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/file/Chunk.h"
#include "common/file/LogCapture.h"
#include "common/vdisk/MoVDFormat.h"
#include "platform/crypto/Md5.h"
#include "platform/fs/FileSystem.h"
#include "common/vdisk/ArchiveTestSupport.h"

namespace {

using archive_test::AsString;
using archive_test::Entry;
using archive_test::ReadEntry;
using archive_test::SampleBytes;
using archive_test::WriteArchive;

// The index cache is off unless a test turns it on.
class CacheSwitch {
public:
    // Saves the process-wide switch so the destructor restores it and no test leaves the cache on
    // for the next.
    explicit CacheSwitch(bool on) : old_(MoVDFile::IsIndexCacheEnabled()) { MoVDFile::SetIndexCacheEnabled(on); }
    ~CacheSwitch() { MoVDFile::SetIndexCacheEnabled(old_); }

private:
    bool old_;
};

// An index written chunk by chunk, for archives the tool would never write.
class HandIndex {
public:
    // Writes the three header chunks an archive starts with (marker, format and archive value 77),
    // then opens the tree chunk. Swapping the begin marker builds a cache's header instead.
    explicit HandIndex(uint32_t beginMarker = kVDArchiveBeginMarker) {
        c_.U32Chunk(kVDTagMarker, beginMarker);
        c_.U32Chunk(kVDTagFormat, kVDFormatValue);
        c_.U32Chunk(kVDTagValue, 77);
        c_.Begin(kVDTagTree);
    }
    // The folder chunk stays open, so later Dir and File calls nest inside it until EndDir.
    void Dir(std::u16string_view name) {
        c_.Begin(kVDTagDir);
        // The name goes into its own sub-chunk as zero-terminated UTF-16.
        Sub(kVDTagDirName, [&] { WriteStringZ16(w_, name); });
    }
    void EndDir() { c_.End(); }
    // Bit flags choosing which sub-chunks File writes, so a test can leave any one of them out.
    enum Part { kName = 1, kKind = 2, kKey = 4, kDigest = 8, kLocation = 16, kAll = 31 };
    void File(std::u16string_view name, uint32_t offset, uint32_t size, int parts = kAll) {
        c_.Begin(kVDTagEntry);
        if (parts & kName) Sub(kVDTagEntryName, [&] { WriteStringZ16(w_, name); });
        if (parts & kKind) Sub(kVDTagEntryKind, [&] { w_.U16(kVDStorePlain); });
        if (parts & kKey) Sub(kVDTagEntryKey, [&] { w_.U8(0); });
        if (parts & kDigest) Sub(kVDTagEntryDigest, [&] { w_.Zeros(16); });
        // The location body: a four-byte offset and a four-byte size.
        if (parts & kLocation) Sub(kVDTagEntryLocation, [&] { w_.U32(offset), w_.U32(size); });
        c_.End();
    }
    // An entry whose data chunk holds the stored bytes themselves.
    void InlineFile(std::u16string_view name, const std::vector<uint8_t>& bytes) {
        c_.Begin(kVDTagEntry);
        Sub(kVDTagEntryName, [&] { WriteStringZ16(w_, name); });
        Sub(kVDTagEntryKind, [&] { w_.U16(kVDStorePlain); });
        Sub(kVDTagEntryKey, [&] { w_.U8(0); });
        // The same tag as a location, but holding the bytes themselves, with no digest; the reader
        // must tell the two apart by what the body contains.
        Sub(kVDTagEntryLocation, [&] { w_.Raw(bytes.data(), bytes.size()); });
        c_.End();
    }
    // A sub-chunk of the wrong width: a key chunk without its byte.
    void FileWithEmptyKey(std::u16string_view name) {
        c_.Begin(kVDTagEntry);
        Sub(kVDTagEntryName, [&] { WriteStringZ16(w_, name); });
        Sub(kVDTagEntryKind, [&] { w_.U16(0); });
        // A key sub-chunk with an empty body, where the reader expects one byte.
        Sub(kVDTagEntryKey, [] {});
        Sub(kVDTagEntryLocation, [&] { w_.U32(0), w_.U32(4); });
        c_.End();
    }
    std::vector<uint8_t> Finish() {
        while (c_.OpenCount()) c_.End();
        c_.U32Chunk(kVDTagMarker, kVDArchiveEndMarker);
        return w_.Bytes();
    }
    // Raw access for bytes outside any helper, such as a chunk of an unknown tag.
    ByteWriter& Out() { return w_; }

private:
    template <class F>
    void Sub(uint32_t tag, F body) {
        c_.Begin(tag);
        body();
        c_.End();
    }
    ByteWriter w_;
    // Declared after w_, so w_ exists when c_ is built from it, because members are initialized in
    // declaration order.
    ChunkWriter c_{w_};
};

// One entry for each named kind, kind 9 with no named constant, and an empty entry. The names mix
// case and both separators, and the keys differ.
std::vector<mvd::PackEntry> EveryKind() {
    return {
        Entry(u"plain.bin", SampleBytes(1000, 1), kVDStorePlain),
        Entry(u"Model\\Xor.bin", SampleBytes(5000, 2), kVDStoreXor, 0xA7),
        Entry(u"model/gz.txt", SampleBytes(100000, 3, true), kVDStoreGzip),
        Entry(u"model\\deep\\gzx.txt", SampleBytes(30000, 4, true), kVDStoreGzipXor, 0x33),
        Entry(u"odd.bin", SampleBytes(10, 5), 9),
        Entry(u"empty.txt", {}, kVDStoreGzipXor, 0x11),
    };
}

TEST(MoVDFile, ReadsEveryStorageKind) {
    fstest::TempDir dir;
    const auto entries = EveryKind();
    const std::u16string path = WriteArchive(dir, "every.mvd", entries);
    MoVDFile archive;
    ASSERT_TRUE(archive.Open(path));
    // With every entry accepted, the parsed and live counts are equal.
    EXPECT_EQ(archive.GetParsedEntryCount(), entries.size());
    EXPECT_EQ(archive.GetLiveEntryCount(), entries.size());
    for (const auto& e : entries) {
        // The root folder's own name serves as the first component, which the lookup skips.
        MoVDEntry* entry = archive.FindEntry(u"vdisk root\\" + e.path);
        ASSERT_NE(entry, nullptr) << std::string(e.path.begin(), e.path.end());
        EXPECT_EQ(entry->GetKind(), e.kind);
        EXPECT_EQ(entry->GetKey(), e.key);
        const plat::Md5Digest md5 = plat::Md5(e.bytes.data(), e.bytes.size());
        // The stored digest is the MD5 of the uncompressed bytes.
        EXPECT_TRUE(std::equal(md5.begin(), md5.end(), entry->GetDigest().begin()));
        EXPECT_EQ(ReadEntry(entry), e.bytes) << std::string(e.path.begin(), e.path.end());
        EXPECT_EQ(entry->GetDataSize(), e.bytes.size());
    }
    // The text-like 100000 bytes are stored smaller, which shows the gzip kind really compressed
    // them.
    EXPECT_LT(archive.FindEntry(u"x\\model\\gz.txt")->GetStoredSize(), 100000u);
    // Clear empties the tree, so lookups fail afterwards.
    archive.Clear();
    EXPECT_EQ(archive.GetLiveEntryCount(), 0u);
    EXPECT_EQ(archive.FindEntry(u"x\\plain.bin"), nullptr);
}

TEST(MoVDFile, FindEntrySkipsTheArchivesOwnNameAndFoldsCaseAndSeparators) {
    fstest::TempDir dir;
    const std::u16string path = WriteArchive(dir, "find.mvd", {Entry(u"model\\sword.mmf", {1}, 0),
                                                                Entry(u"sword.mmf", {2}, 0),
                                                                Entry(u"model\\sub\\a.b", {3}, 0)});
    MoVDFile archive;
    ASSERT_TRUE(archive.Open(path));
    // Finds the entries by walking the tree directly, to compare with what FindEntry returns.
    MoVDEntry* sword = archive.Root().FindDir(u"model")->FindFile(u"sword.mmf");
    MoVDEntry* rootSword = archive.Root().FindFile(u"sword.mmf");
    struct Case {
        std::u16string path;
        MoVDEntry* expected;
    };
    const Case cases[] = {
        {u"x\\Model/Sword.MMF", sword},
        {u"vdisk root\\model\\sword.mmf", sword},
        {u"\\\\anything\\\\MODEL\\\\sword.mmf\\", sword},
        {u"sword.mmf", rootSword},
        {u"SWORD.MMF", rootSword},
        {u"model\\sword.mmf", rootSword},
        {u"x\\model\\sub\\A.B", archive.Root().FindDir(u"model")->FindDir(u"sub")->FindFile(u"a.b")},
        {u"x\\model", nullptr},
        {u"x\\missing\\sword.mmf", nullptr},
        {u"", nullptr},
        {u"\\/", nullptr},
    };
    // Doubled and trailing separators are passed over. "model\\sword.mmf" reaches the root's sword
    // because "model" is the skipped component. A folder path gives null, and so do empty and
    // separator-only paths, which have no components.
    for (const auto& c : cases) EXPECT_EQ(archive.FindEntry(c.path), c.expected) << std::string(c.path.begin(), c.path.end());

    EXPECT_EQ(archive.FindDir(u"vdisk root"), &archive.Root());
    EXPECT_EQ(archive.FindDir(u"x\\Model\\SUB"), archive.Root().FindDir(u"model")->FindDir(u"sub"));
    // Unlike FindEntry, FindDir treats '/' as part of a name.
    EXPECT_EQ(archive.FindDir(u"x\\model/sub"), nullptr) << "folder lookups split at backslashes only";
    EXPECT_EQ(archive.FindDir(u""), nullptr);
    // An entry's path starts inside the root, without the root's name, and uses the stored
    // lower-case names.
    EXPECT_EQ(sword->GetPath(), u"model\\sword.mmf");
}

// Builds a tree without Open. A name already used in a folder is refused, whether a folder or a
// file holds it. Lists keep insertion order, an index past the end gives null, and the live count
// counts files only: one file and two folders make 1.
TEST(MoVDFile, TheTreeListsInInsertionOrderAndRefusesNamesTwice) {
    MoVDFile tree;
    MoVDDir& root = tree.Root();
    EXPECT_EQ(root.GetName(), u"vdisk root");
    ASSERT_NE(root.AddDir(u"b"), nullptr);
    ASSERT_NE(root.AddDir(u"a"), nullptr);
    EXPECT_EQ(root.AddDir(u"b"), nullptr);
    ASSERT_NE(root.AddFile(1, 2, nullptr, u"f"), nullptr);
    EXPECT_EQ(root.AddFile(1, 2, nullptr, u"f"), nullptr);
    EXPECT_EQ(root.AddFile(1, 2, nullptr, u"a"), nullptr) << "a folder holds the name";
    EXPECT_EQ(root.GetDirByIndex(0)->GetName(), u"b");
    EXPECT_EQ(root.GetDirByIndex(1)->GetName(), u"a");
    EXPECT_EQ(root.GetDirByIndex(2), nullptr);
    EXPECT_EQ(root.GetFileCount(), 1u);
    EXPECT_EQ(root.GetFileByIndex(1), nullptr);
    EXPECT_EQ(tree.GetLiveEntryCount(), 1u);
}

TEST(MoVDFile, DamagedIndexesFailToOpenWithALogLine) {
    fstest::TempDir dir;
    std::vector<uint8_t> good;
    std::string error;
    ASSERT_TRUE(mvd::BuildArchive({Entry(u"d\\a.bin", SampleBytes(64, 9), 0)}, good, error));
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> v = good;
        std::memcpy(v.data() + at, &value, 4);
        return v;
    };
    // The first chunks have fixed places: marker 0, format 12, value 24, tree 36, top
    // directory 44, its name chunk 52.
    HandIndex deep;
    // kMaxDirDepth + 2 folders, each nested in the one before.
    for (int i = 0; i <= MoVDFile::kMaxDirDepth + 1; ++i) deep.Dir(u"d");
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
    };
    // Offset + 4 is a chunk's size field, after its four-byte tag, as the 12-byte header chunks
    // show. A size of 4 is below the 8-byte chunk header. Patching offset 0 with the format tag
    // leaves no marker chunk first. Cutting at 60 lands inside the top folder's name chunk, and
    // cutting at 20 lands inside the format chunk.
    const Case cases[] = {
        {"the cache's begin marker", HandIndex(kVDCacheBeginMarker).Finish()},
        {"no begin marker chunk", patched(0, kVDTagFormat)},
        {"a chunk size below its header", patched(44 + 4, 4)},
        {"a chunk size beyond its parent", patched(36 + 4, 0x7FFFFFFF)},
        {"a directory beyond the tree chunk", patched(44 + 4, uint32_t(good.size()))},
        {"directories nested too deep", deep.Finish()},
        {"cut inside the index", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
        {"cut inside the header chunks", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"an empty file", {}},
    };
    for (const auto& c : cases) {
        dir.MakeFile("bad.mvd", AsString(c.image));
        LogCapture log;
        MoVDFile archive;
        EXPECT_FALSE(archive.Open(dir.Game(u"bad.mvd"))) << c.what;
        EXPECT_TRUE(log.Has("[MoVDFile::Open]")) << c.what;
        // A failed open leaves an empty tree, no path, and a reason that begins with "damaged
        // index: ".
        EXPECT_EQ(archive.Root().GetFileCount() + archive.Root().GetDirCount(), 0u) << c.what;
        EXPECT_TRUE(archive.GetPath().empty()) << c.what;
        // rfind at position 0 returning 0 is a starts-with test.
        EXPECT_EQ(archive.OpenError().rfind("damaged index: ", 0), 0u) << c.what << ": " << archive.OpenError();
    }
    LogCapture log;
    MoVDFile archive;
    EXPECT_FALSE(archive.Open(dir.Game(u"missing.mvd")));
    EXPECT_TRUE(log.Has("cannot be opened"));
    // A missing file and a folder each get their own reason instead of the damaged-index prefix.
    EXPECT_EQ(archive.OpenError(), "cannot be opened");
    dir.MakeDir("folder.mvd");
    EXPECT_FALSE(archive.Open(dir.Game(u"folder.mvd")));
    EXPECT_EQ(archive.OpenError(), "a folder, not an archive");
    dir.MakeFile("good.mvd", AsString(good));
    EXPECT_TRUE(archive.Open(dir.Game(u"good.mvd")));
    EXPECT_EQ(archive.OpenError(), "") << "a later open that succeeds forgets the reason";
}

TEST(MoVDFile, EntriesWithoutARequiredSubChunkAreLeftOut) {
    fstest::TempDir dir;
    HandIndex index;
    // The top folder chunk's files become the root's own, as the root's file count below shows.
    index.Dir(u"vdisk root");
    index.File(u"good.bin", 0, 4);
    index.File(u"nodigest.bin", 0, 4, HandIndex::kAll & ~HandIndex::kDigest);
    index.File(u"nokind.bin", 0, 4, HandIndex::kAll & ~HandIndex::kKind);
    index.File(u"nokey.bin", 0, 4, HandIndex::kAll & ~HandIndex::kKey);
    index.File(u"noname.bin", 0, 4, HandIndex::kAll & ~HandIndex::kName);
    index.File(u"nolocation.bin", 0, 4, HandIndex::kAll & ~HandIndex::kLocation);
    index.FileWithEmptyKey(u"emptykey.bin");
    index.Dir(u"UpperDir");
    index.EndDir();
    index.Out().U32(0x12345678);  // a chunk of a tag nobody knows, skipped
    // A size of 8 is just the header, with no body.
    index.Out().U32(8);
    dir.MakeFile("sub.mvd", AsString(index.Finish()));
    MoVDFile archive;
    ASSERT_TRUE(archive.Open(dir.Game(u"sub.mvd")));
    // Seven entry chunks are parsed but only two kept. The digest is optional, while the name,
    // kind, key, location and a key of the right width are all required.
    EXPECT_EQ(archive.GetParsedEntryCount(), 7u);
    EXPECT_EQ(archive.Root().GetFileCount(), 2u);
    EXPECT_NE(archive.FindEntry(u"good.bin"), nullptr);
    EXPECT_NE(archive.FindEntry(u"nodigest.bin"), nullptr);
    EXPECT_EQ(archive.FindEntry(u"nokind.bin"), nullptr);
    EXPECT_EQ(archive.FindEntry(u"emptykey.bin"), nullptr);
    EXPECT_NE(archive.Root().FindDir(u"upperdir"), nullptr) << "names are lower-cased";
    // Offset 0 lies inside the index, so the 8 bytes are not a location but the entry's bytes.
    EXPECT_EQ(ReadEntry(archive.FindEntry(u"good.bin")), (std::vector<uint8_t>{0, 0, 0, 0, 4, 0, 0, 0}));
    // The value 77 that HandIndex writes into its third header chunk.
    EXPECT_EQ(archive.GetArchiveValue(), 77u);
}

TEST(MoVDFile, AnArchiveThatEndsAfterItsHeaderChunksIsEmpty) {
    fstest::TempDir dir;
    std::vector<uint8_t> good;
    std::string error;
    ASSERT_TRUE(mvd::BuildArchive({Entry(u"a.bin", SampleBytes(64, 9), 0)}, good, error));
    // The header chunks take 36 bytes; then nothing, or a chunk header cut short.
    for (size_t size : {36u, 40u}) {
        // 36 bytes are the three 12-byte header chunks; 40 adds four bytes of the next chunk's
        // header.
        dir.MakeFile("short.mvd", AsString(std::vector<uint8_t>(good.begin(), good.begin() + size)));
        MoVDFile archive;
        ASSERT_TRUE(archive.Open(dir.Game(u"short.mvd"))) << size;
        EXPECT_EQ(archive.Root().GetFileCount() + archive.Root().GetDirCount(), 0u) << size;
        EXPECT_EQ(archive.GetArchiveValue(), 0u) << size;
    }
}

// The data chunk holds either the location of bytes kept after the index or the bytes
// themselves; both forms of one folder read alike.
TEST(MoVDFile, InlineAndLocatedEntriesReadAlike) {
    fstest::TempDir dir;
    const std::vector<mvd::PackEntry> entries = EveryKind();
    // The same entries in both forms of the data chunk must read back identically.
    for (auto form : {mvd::DataForm::kLocation, mvd::DataForm::kInline}) {
        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(mvd::BuildArchive(entries, image, error, 0, form)) << error;
        dir.MakeFile("form.mvd", AsString(image));
        MoVDFile archive;
        ASSERT_TRUE(archive.Open(dir.Game(u"form.mvd")));
        for (const auto& e : entries)
            EXPECT_EQ(ReadEntry(archive.FindEntry(u"x\\" + e.path)), e.bytes)
                << AsString(std::vector<uint8_t>(e.path.begin(), e.path.end()));
    }
}

TEST(MoVDFile, EightByteAndLocationLikeInlineEntriesAreBytes) {
    fstest::TempDir dir;
    HandIndex index;
    index.Dir(u"vdisk root");
    // Eight bytes of text: as a location they would name bytes far beyond the file.
    index.InlineFile(u"eight.txt", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'});
    // Longer bytes whose first eight name a range beyond the file, or one that wraps.
    const std::vector<uint8_t> far = {100, 0, 0, 0, 0xa0, 0x86, 1, 0, 'x', 'y'};
    const std::vector<uint8_t> wrap = {0xf0, 0xff, 0xff, 0xff, 0x20, 0, 0, 0, 'z'};
    index.InlineFile(u"far.bin", far);
    index.InlineFile(u"wrap.bin", wrap);
    index.InlineFile(u"empty.bin", {});
    dir.MakeFile("inline.mvd", AsString(index.Finish()));
    MoVDFile archive;
    ASSERT_TRUE(archive.Open(dir.Game(u"inline.mvd")));
    EXPECT_EQ(ReadEntry(archive.FindEntry(u"eight.txt")), (std::vector<uint8_t>{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
    EXPECT_EQ(ReadEntry(archive.FindEntry(u"far.bin")), far);
    EXPECT_EQ(ReadEntry(archive.FindEntry(u"wrap.bin")), wrap);
    // Empty inline data reads as an empty buffer, not as a failure.
    EXPECT_EQ(ReadEntry(archive.FindEntry(u"empty.bin")), std::vector<uint8_t>{});
}

TEST(MoVDFile, AnArchiveWithoutATreeChunkHasNoEntries) {
    fstest::TempDir dir;
    ByteWriter w;
    ChunkWriter c(w);
    c.U32Chunk(kVDTagMarker, kVDArchiveBeginMarker);
    c.U32Chunk(kVDTagFormat, 1);
    c.U32Chunk(0x1111, 5);
    c.U32Chunk(kVDTagMarker, kVDArchiveEndMarker);
    // Bytes after the end marker are not parsed as chunks, so they cannot make the open fail.
    w.Raw("entry bytes that are not chunks", 31);
    dir.MakeFile("none.mvd", AsString(w.Take()));
    MoVDFile archive;
    ASSERT_TRUE(archive.Open(dir.Game(u"none.mvd")));
    EXPECT_EQ(archive.GetArchiveValue(), 5u);
    // Without a tree chunk the archive opens with no entries.
    EXPECT_EQ(archive.Root().GetFileCount(), 0u);
}

TEST(MoVDFile, DamagedStoredBytesFailTheReadWithALogLine) {
    fstest::TempDir dir;
    const std::vector<uint8_t> data = SampleBytes(8000, 7, true);
    std::vector<uint8_t> member = mvd::GzipMember(data);
    std::vector<uint8_t> badCrc = member;
    // Offset size − 7 is the second byte of the CRC-32 field, which begins 8 bytes from the end.
    badCrc[badCrc.size() - 7] ^= 0x40;
    std::vector<uint8_t> twoMembers = member;
    const std::vector<uint8_t> second = mvd::GzipMember(std::vector<uint8_t>{9, 8, 7});
    twoMembers.insert(twoMembers.end(), second.begin(), second.end());
    // Some 4 KB that inflate to 4 MiB while the trailer declares 64 bytes.
    std::vector<uint8_t> bomb = mvd::GzipMember(std::vector<uint8_t>(4 << 20, 0), 9);
    const uint32_t lie = 64;
    std::memcpy(bomb.data() + bomb.size() - 4, &lie, 4);
    auto given = [](std::u16string path, std::vector<uint8_t> stored, uint16_t kind) {
        mvd::PackEntry e = Entry(std::move(path), std::move(stored), kind, 0x0F);
        // The stored bytes are written as given, already gzip, instead of being encoded from the
        // entry's content; every entry uses key 0x0F.
        e.storeAsGiven = true;
        return e;
    };
    const std::u16string path = WriteArchive(
        dir, "stored.mvd",
        {given(u"crc.bin", badCrc, kVDStoreGzip),
         given(u"cut.bin", std::vector<uint8_t>(member.begin(), member.end() - 20), kVDStoreGzipXor),
         given(u"two.bin", twoMembers, kVDStoreGzip), given(u"twoxor.bin", twoMembers, kVDStoreGzipXor),
         given(u"raw.bin", {'n', 'o', 't', ' ', 'g', 'z'}, kVDStoreGzip),
         given(u"rawxor.bin", {0x10, 0x20}, kVDStoreGzipXor), given(u"bomb.bin", bomb, kVDStoreGzip)});
    MoVDFile archive;
    ASSERT_TRUE(archive.Open(path));
    // A bad CRC, a cut member and a length mismatch each make GetData return null and log a line.
    for (const char16_t* name : {u"crc.bin", u"cut.bin", u"bomb.bin"}) {
        LogCapture log;
        EXPECT_EQ(archive.FindEntry(name)->GetData(), nullptr);
        EXPECT_TRUE(log.Has("[MoVDEntry::GetData]")) << log.Lines();
    }
    std::vector<uint8_t> joined = data;
    joined.insert(joined.end(), {9, 8, 7});
    EXPECT_EQ(ReadEntry(archive.FindEntry(u"two.bin")), joined);
    // The gzip-then-XOR kind inflates both members, then XORs each byte with the key 0x0F.
    for (uint8_t& b : joined) b ^= 0x0F;
    EXPECT_EQ(ReadEntry(archive.FindEntry(u"twoxor.bin")), joined) << "inflated first, then unscrambled";
    EXPECT_EQ(ReadEntry(archive.FindEntry(u"raw.bin")), (std::vector<uint8_t>{'n', 'o', 't', ' ', 'g', 'z'}))
        << "a compressed kind that holds no gzip member is stored as it is";
    // These bytes hold no gzip member, so only the XOR applies: 0x10 ^ 0x0F = 0x1F and 0x20 ^ 0x0F
    // = 0x2F.
    EXPECT_EQ(ReadEntry(archive.FindEntry(u"rawxor.bin")), (std::vector<uint8_t>{0x1F, 0x2F}));
}

// Readers of one entry share one decode while the entry holds it; every reader keeps its own
// reference, so no close or ReleaseData frees bytes another still reads.
TEST(MoVDFile, HeldBytesAreSharedAndFreedByTheirLastHolder) {
    fstest::TempDir dir;
    const auto bytes = SampleBytes(30000, 12, true);
    auto archive = std::make_shared<MoVDFile>();
    ASSERT_TRUE(archive->Open(WriteArchive(dir, "held.mvd", {Entry(u"h.bin", bytes, kVDStoreGzipXor, 0x21)})));
    MoVDEntry* entry = archive->FindEntry(u"h.bin");
    ASSERT_NE(entry, nullptr);
    // No reader is open yet, so the entry holds nothing.
    EXPECT_FALSE(entry->HoldsData());
    MoMappedFile first, second;
    ASSERT_TRUE(MoMappedFile::OpenVDEntry(first, *entry));
    ASSERT_TRUE(MoMappedFile::OpenVDEntry(second, *entry));
    EXPECT_TRUE(entry->HoldsData());
    EXPECT_EQ(first.GetData(), second.GetData()) << "one decode for both";
    // A caller of GetData still owns what it gets: a copy of the held bytes.
    uint8_t* copy = entry->GetData();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, first.GetData());
    EXPECT_EQ(std::vector<uint8_t>(copy, copy + entry->GetDataSize()), bytes);
    MoStreamUtil::FreeBuffer(copy);
    first.Close();
    // Closing the first reader releases the entry's hold, yet the second reader still reads from
    // its own reference.
    EXPECT_FALSE(entry->HoldsData()) << "a close drops the entry's hold";
    std::vector<uint8_t> rest(bytes.size());
    ASSERT_EQ(second.Read(rest.data(), 1, rest.size()), bytes.size());
    EXPECT_EQ(rest, bytes);
    // An archive no longer held by its owner lives on with the reader.
    std::weak_ptr<MoVDFile> watch = archive;
    archive.reset();
    EXPECT_FALSE(watch.expired());
    second.Close();
    EXPECT_TRUE(watch.expired());
}

TEST(MoVDFile, AnArchiveThatShrankAfterOpeningFailsTheReadInsteadOfReadingPastIt) {
    fstest::TempDir dir;
    const std::u16string path = WriteArchive(dir, "shrink.mvd", {Entry(u"a.bin", SampleBytes(4000, 8), kVDStoreXor)});
    MoVDFile archive;
    ASSERT_TRUE(archive.Open(path));
    // Shrinking the file to 1000 bytes leaves the 4000-byte entry's recorded range past the end;
    // GetData checks the range against the file as it is now.
    std::filesystem::resize_file(dir.Native("shrink.mvd"), 1000);
    LogCapture log;
    EXPECT_EQ(archive.FindEntry(u"a.bin")->GetData(), nullptr);
    EXPECT_TRUE(log.Has("cannot be read"));
}

TEST(MoVDFile, EveryReadHandsOutABufferOfItsOwn) {
    fstest::TempDir dir;
    const auto bytes = SampleBytes(20000, 10, true);
    const std::u16string path = WriteArchive(dir, "two.mvd", {Entry(u"k3.bin", bytes, kVDStoreGzipXor, 0x77)});
    MoVDFile archive;
    ASSERT_TRUE(archive.Open(path));
    MoVDEntry* e = archive.FindEntry(u"k3.bin");
    uint8_t* first = e->GetData();
    uint8_t* second = e->GetData();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each call returns a distinct buffer with the same content, so freeing one leaves the other
    // intact.
    EXPECT_NE(first, second);
    EXPECT_EQ(std::memcmp(first, second, bytes.size()), 0);
    MoStreamUtil::FreeBuffer(first);
    MoStreamUtil::FreeBuffer(second);
}

TEST(MoVDFile, ThreadsReadEntriesAtOnce) {
    fstest::TempDir dir;
    std::vector<mvd::PackEntry> entries;
    // Twelve entries cycling through kinds 0 to 3, with keys 1 to 12 and text-like bytes for even
    // i.
    for (int i = 0; i < 12; ++i)
        entries.push_back(Entry(u"e" + std::u16string(1, u'a' + i), SampleBytes(3000 + i * 500, 20 + i, i % 2 == 0),
                                uint16_t(i % 4), uint8_t(i + 1)));
    const std::u16string path = WriteArchive(dir, "threads.mvd", entries);
    MoVDFile archive;
    ASSERT_TRUE(archive.Open(path));
    MoStreamUtil::SetPooling(true);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Four threads of 20 rounds each; thread t starts at entry 3t, so the threads overlap on the
    // same entries while sharing the pool.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const auto& e = entries[size_t(t * 3 + round) % entries.size()];
                // A single-component path is looked up as it is, as the root-file cases above
                // show. The counter is atomic because every thread increments it.
                if (ReadEntry(archive.FindEntry(e.path)) != e.bytes) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    MoStreamUtil::Clear();
    MoStreamUtil::SetPooling(false);
    EXPECT_EQ(wrong.load(), 0);
}

TEST(MoVDFile, OpeningTheSamePathAgainKeepsTheTree) {
    fstest::TempDir dir;
    const std::u16string a = WriteArchive(dir, "a.mvd", {Entry(u"one.bin", {1}, 0)});
    const std::u16string b = WriteArchive(dir, "b.mvd", {Entry(u"two.bin", {2}, 0)});
    MoVDFile archive;
    ASSERT_TRUE(archive.Open(a));
    MoVDEntry* one = archive.FindEntry(u"one.bin");
    ASSERT_TRUE(archive.Open(a));
    // Reopening the same path keeps the same entry objects, while opening another path replaces
    // the tree.
    EXPECT_EQ(archive.FindEntry(u"one.bin"), one);
    ASSERT_TRUE(archive.Open(b));
    EXPECT_EQ(archive.FindEntry(u"one.bin"), nullptr);
    EXPECT_NE(archive.FindEntry(u"two.bin"), nullptr);
    EXPECT_EQ(archive.GetPath(), b);
}

// ---- The index cache ----------------------------------------------------------------

class IndexCacheTest : public ::testing::Test {
protected:
    // The index cache is on for every test in this fixture and restored when the fixture is
    // destroyed.
    IndexCacheTest() : cache_(true) {}

    std::vector<std::string> CacheFiles() const {
        std::vector<std::string> names;
        std::error_code ec;
        // With an error_code, a missing _cachedir gives an empty list instead of throwing.
        for (const auto& f : std::filesystem::directory_iterator(dir_.Native("_cachedir"), ec))
            names.push_back(f.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string ExpectedCacheName(const std::string& archive) const {
        const auto stat = plat::GetFileStat(dir_.Game(std::u16string(archive.begin(), archive.end())));
        // The expected cache name: the archive's file name, modification time and size joined by
        // '-'.
        return archive + "-" + std::to_string(stat->mtime) + "-" + std::to_string(stat->size);
    }
    void SetTime(const std::string& archive, std::filesystem::file_time_type t) {
        std::filesystem::last_write_time(dir_.Native(archive), t);
    }

    CacheSwitch cache_;
    fstest::TempDir dir_;
};

TEST_F(IndexCacheTest, IsWrittenBesideTheArchiveAndReadInsteadOfTheIndex) {
    const auto entries = EveryKind();
    const std::u16string path = WriteArchive(dir_, "Model.mvd", entries);
    {
        MoVDFile archive;
        ASSERT_TRUE(archive.Open(path));
    }
    // The first open writes exactly one cache file.
    EXPECT_EQ(CacheFiles(), std::vector<std::string>{ExpectedCacheName("Model.mvd")});
    EXPECT_EQ(MoVDFile::IndexCachePath(u"D:\\x\\Model.mvd", 1262304000, 4096), u"D:\\x\\_cachedir\\Model.mvd-1262304000-4096");

    // Spoil the archive's own index without changing its size or time: only the cache can
    // open it now.
    const auto time = std::filesystem::last_write_time(dir_.Native("Model.mvd"));
    std::string bytes = dir_.ReadFile("Model.mvd");
    // Byte 8 is the value of the first chunk, so the archive's begin marker no longer matches.
    bytes[8] ^= 0x55;
    dir_.MakeFile("Model.mvd", bytes);
    // Restoring the time keeps the cache name unchanged, so the open still finds the cache.
    SetTime("Model.mvd", time);
    MoVDFile archive;
    ASSERT_TRUE(archive.Open(path));
    EXPECT_EQ(archive.GetParsedEntryCount(), entries.size());
    for (const auto& e : entries) EXPECT_EQ(ReadEntry(archive.FindEntry(u"x\\" + e.path)), e.bytes);
}

TEST_F(IndexCacheTest, IsReplacedWhenTheArchivesTimeOrSizeChanges) {
    const std::u16string path = WriteArchive(dir_, "Fx.mvd", {Entry(u"a.bin", SampleBytes(100, 1), 1)});
    WriteArchive(dir_, "Fx.mvdx", {Entry(u"b.bin", {1}, 0)});
    // This file's name starts with "Fx.mvd" but belongs to another archive, so it must survive
    // when Fx.mvd's cache is replaced.
    dir_.MakeFile("_cachedir/Fx.mvdx-1-2", "another archive's cache");
    {
        MoVDFile archive;
        ASSERT_TRUE(archive.Open(path));
    }
    const std::string first = ExpectedCacheName("Fx.mvd");

    // Five seconds later the time part of the name changes.
    SetTime("Fx.mvd", std::filesystem::last_write_time(dir_.Native("Fx.mvd")) + std::chrono::seconds(5));
    const std::string second = ExpectedCacheName("Fx.mvd");
    ASSERT_NE(first, second);
    EXPECT_EQ(CacheFiles(), (std::vector<std::string>{first, "Fx.mvdx-1-2"})) << "nothing changes before the next open";
    {
        MoVDFile archive;
        ASSERT_TRUE(archive.Open(path));
    }
    EXPECT_EQ(CacheFiles(), (std::vector<std::string>{second, "Fx.mvdx-1-2"}));

    // A bigger archive: the same index, entry bytes appended.
    std::string bytes = dir_.ReadFile("Fx.mvd");
    bytes += "tail";
    // The old cache is made read-only to check that replacing it still removes it.
    std::filesystem::permissions(dir_.Native("_cachedir/" + second), std::filesystem::perms::owner_read);
    dir_.MakeFile("Fx.mvd", bytes);
    const std::string third = ExpectedCacheName("Fx.mvd");
    MoVDFile archive;
    ASSERT_TRUE(archive.Open(path));
    EXPECT_EQ(CacheFiles(), (std::vector<std::string>{third, "Fx.mvdx-1-2"})) << "a read-only old cache goes too";
    EXPECT_EQ(ReadEntry(archive.FindEntry(u"a.bin")), SampleBytes(100, 1));
}

TEST_F(IndexCacheTest, ADamagedCacheIsIgnoredAndWrittenAgain) {
    const auto entries = EveryKind();
    const std::u16string path = WriteArchive(dir_, "c.mvd", entries);
    const std::string name = ExpectedCacheName("c.mvd");
    // An empty file, a short one, and 40 bytes that are not a cache: each is ignored, the archive
    // opens from its own index, and a new cache is written.
    const std::string cases[] = {"", "short", std::string(40, '\x01')};
    for (const std::string& bad : cases) {
        dir_.MakeFile("_cachedir/" + name, bad);
        LogCapture log;
        MoVDFile archive;
        ASSERT_TRUE(archive.Open(path));
        EXPECT_EQ(ReadEntry(archive.FindEntry(u"x\\model\\gz.txt")), entries[2].bytes);
        // More than 100 bytes shows a real cache replaced the bad one.
        EXPECT_GT(dir_.ReadFile("_cachedir/" + name).size(), 100u) << "written again";
    }
    // An archive's index is not a cache: its markers differ.
    dir_.MakeFile("_cachedir/" + name, dir_.ReadFile("c.mvd"));
    LogCapture log;
    MoVDFile archive;
    ASSERT_TRUE(archive.Open(path));
    EXPECT_TRUE(log.Has("is ignored"));
    // Refusing the cache leaves no ".tmp" file behind.
    EXPECT_FALSE(std::filesystem::exists(dir_.Native("_cachedir/" + name + ".tmp")));
}

TEST_F(IndexCacheTest, AnIndexWhoseEntriesLieBeyondTheArchiveIsNotTakenFromTheCache) {
    const std::u16string path = WriteArchive(dir_, "s.mvd", {Entry(u"a.bin", SampleBytes(5000, 3), 0)});
    {
        MoVDFile archive;
        ASSERT_TRUE(archive.Open(path));
    }
    // A cache that claims the entry runs further than the archive does.
    const std::string name = ExpectedCacheName("s.mvd");
    std::string cache = dir_.ReadFile("_cachedir/" + name);
    const size_t location = cache.rfind(std::string("\xbd\x92\x28\x9c", 4));
    ASSERT_NE(location, std::string::npos);
    cache[location + 15] = '\x7f';  // the stored size's high byte
    dir_.MakeFile("_cachedir/" + name, cache);
    LogCapture log;
    MoVDFile archive;
    ASSERT_TRUE(archive.Open(path));
    // The cache is refused and the archive's own index is used instead, so the entry still reads
    // correctly.
    EXPECT_TRUE(log.Has("beyond the end"));
    EXPECT_EQ(ReadEntry(archive.FindEntry(u"a.bin")), SampleBytes(5000, 3));
}

}  // namespace
