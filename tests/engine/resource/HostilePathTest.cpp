// Hostile names and paths (very long, only separators, empty components, units beyond ASCII,
// embedded zeros) into the lookups: each answers found or not found, never more.
#include <gtest/gtest.h>

#include <random>

#include "engine/resource/QelMVDGFile.h"
#include "engine/resource/ResourceTestSupport.h"
#include "movieplayer/kernel/GSystem.h"
#include "platform/text/Unicode.h"

namespace {

using namespace rsc_test;

// Builds the inputs: fixed edge cases, a 70000-unit name, 5000 separators then a letter, 300 dots
// then a slash, runs of zeros, a zero inside a path, and 300 random paths.
std::vector<std::u16string> HostilePaths() {
    std::vector<std::u16string> paths;
    for (const char16_t* p : {u"", u"\\", u"/", u"\\\\\\\\", u"//\\\\//", u".", u"..", u"./", u".\\.\\./",
                              u"a\\\\\\b", u"vdisk root", u"vdisk root\\", u"\u00c0\u00ff\u4e2d\\", u"\uffff\\\ufffe"})
        paths.emplace_back(p);
    paths.emplace_back(70000, u'a');
    std::u16string separators(5000, u'\\');
    separators.push_back(u'x');
    paths.push_back(separators);
    std::u16string dots(300, u'.');
    dots.push_back(u'/');
    paths.push_back(dots);
    // A lone high surrogate, and embedded zeros.
    paths.back().push_back(char16_t(0xd800));
    paths.emplace_back(3, u'\0');
    std::u16string zero(u"a");
    zero.push_back(u'\0');
    zero.append(u"b\\c");
    paths.push_back(zero);
    // The fixed seed gives the same paths on every run; each is 0 to 39 units drawn from letters,
    // dots, both separators, zero, an accented letter, a lone surrogate, space and colon.
    std::mt19937 rng(99);
    const char16_t alphabet[] = {u'a', u'A', u'.', u'\\', u'/', u'\0', u'\u00e9', char16_t(0xd834), u' ', u':'};
    for (int i = 0; i < 300; ++i) {
        std::u16string p(rng() % 40, u'a');
        for (auto& c : p) c = alphabet[rng() % std::size(alphabet)];
        paths.push_back(p);
    }
    return paths;
}

TEST(HostilePaths, LookupsAnswerFoundOrNotFound) {
    GSystem kernel;
    fstest::TempDir dir;
    QelVDiskMgr disks;
    auto archive = disks.AddVDisk(Archive(dir, "FlashUI.mvd", {File(u"a\\b\\c.swf", Bytes("c")), File(u"x.txt", Bytes("x"))}));
    ASSERT_NE(archive, nullptr);
    TextMgr mgr;
    mgr.AddSearchDir(archive, u"vdisk root\\a\\");
    VDiskOnly only(true);
    // The movie archive list is cleared before and after the loop so the movie file lookups start
    // from none and leave none behind.
    ClearMovieArchives();
    for (const std::u16string& p : HostilePaths()) {
        // The lookup results are thrown away; these calls only have to return.
        QelVDiskMgr::FindFile(archive.get(), p);
        QelVDiskMgr::FindEntry(archive.get(), p);
        mgr.FileExists(p);
        MoMappedFile reader;
        // The search folder is vdisk root\a\, and the loop expects any load that succeeds to read
        // the "c" of a\b\c.swf.
        if (mgr.LoadFileData(reader, p)) {
            EXPECT_EQ(ReadAll(reader), "c");
        }
        // The movie opener takes narrow text, so each path is converted to UTF-8 lossily first;
        // any file that opens must hold at least one byte and is released.
        const std::string narrow = plat::Utf16ToUtf8Lossy(p);
        if (QelMVDGFile* f = OpenMovieFile(narrow.c_str())) {
            EXPECT_GE(f->GetLength(), 1);
            f->Release();
        }
    }
    ClearMovieArchives();
}

}  // namespace
