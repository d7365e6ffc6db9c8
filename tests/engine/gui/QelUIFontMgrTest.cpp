/*
 * Tests QelUIFontMgr: font nodes keyed by face, height and weight; fallbacks when the device
 * refuses a font; the face-name map; the default face name; reading font files; release on
 * destruction; and the per-language choice of name-pad font. Device results are queued on the
 * headless backend by call text, so a queued error makes the next matching creation call fail.
 * Most tests use the fixture's shared fonts object and check the log by substring.
 */
#include <gtest/gtest.h>

#include "engine/gui/GuiTestSupport.h"
#include "engine/gui/QelUIFontMgr.h"
#include "engine/gui/QelUINamePadContainer.h"
#include "platform/text/CodePage.h"

namespace {

using namespace guitest;

class FontMgr : public GuiFixture {};

TEST_F(FontMgr, TheSameFaceHeightAndWeightMakeOneNode) {
    // A repeated request finds the existing node, so both calls give 0 and only one node exists.
    // -1 is answered as no font.
    const int32_t first = fonts.GetFontIndex(u"Tahoma", 12, 400);
    const int32_t second = fonts.GetFontIndex(u"Tahoma", 12, 400);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(fonts.Nodes().size(), 1u);
    EXPECT_NE(fonts.GetFont(0), nullptr);
    EXPECT_EQ(fonts.GetFont(-1), nullptr);
}

TEST_F(FontMgr, AFontTheDeviceRefusesFallsBackToTheLastNodeOfTheHeight) {
    fonts.GetFontIndex(u"Tahoma", 12, 400);
    fonts.GetFontIndex(u"Tahoma", 14, 400);
    fonts.GetFontIndex(u"Arial", 14, 700);
    fonts.GetFontIndex(u"Arial", 12, 700);
    // Two queued failures refuse both quality attempts for this face, so no node is made. The
    // answer is 2, the last node of height 14 (Arial, 14, 700), and the count stays at 4.
    Backend()->QueueCallResult("D3DXCreateFont(Gulim, 14)", plat::d3d::ERR_INVALIDCALL);
    Backend()->QueueCallResult("D3DXCreateFont(Gulim, 14)", plat::d3d::ERR_INVALIDCALL);
    EXPECT_EQ(fonts.GetFontIndex(u"Gulim", 14, 400), 2);
    EXPECT_TRUE(log.Has("[QelUIFontMgr::CreateD3DFontNode] Failed D3DXCreateFont"));
    EXPECT_EQ(fonts.Nodes().size(), 4u);
    // Nothing of the height, nothing current, no face: -1.
    Backend()->QueueCallResult("D3DXCreateFont(Gulim, 30)", plat::d3d::ERR_INVALIDCALL);
    Backend()->QueueCallResult("D3DXCreateFont(Gulim, 30)", plat::d3d::ERR_INVALIDCALL);
    EXPECT_EQ(fonts.GetFontIndex(u"Gulim", 30, 400), -1);
}

TEST_F(FontMgr, ClearTypeFirstThenAntialiased) {
    // One failure uses up only the first attempt, at quality 5. The attempt at quality 4 succeeds
    // and becomes node 0.
    Backend()->QueueCallResult("D3DXCreateFont(Dotum, 12)", plat::d3d::ERR_INVALIDCALL);
    EXPECT_EQ(fonts.GetFontIndex(u"Dotum", 12, 400), 0);
    EXPECT_EQ(CallsWith({"D3DXCreateFont(Dotum"}),
              (std::vector<std::string>{"D3DXCreateFont(Dotum, 12) quality 5 -> failed",
                                        "D3DXCreateFont(Dotum, 12) quality 4"}));
}

TEST_F(FontMgr, TheFontMapKeepsTheFirstFaceAndAnswersTheDefaultOtherwise) {
    QelUIFontMgr::AddFontMap("$NormalFont", "Tahoma");
    // A second mapping for a key already present is ignored, so Tahoma stays.
    QelUIFontMgr::AddFontMap("$NormalFont", "Arial");
    fonts.SetDefaultFontName(u"Verdana");
    EXPECT_EQ(QelUIFontMgr::GetFontMap("$NormalFont"), "Tahoma");
    EXPECT_EQ(QelUIFontMgr::GetFontMap("$normalfont"), "Verdana") << "keys match exactly";
    EXPECT_EQ(QelUIFontMgr::GetFontMap("$ChatFont"), "Verdana");
}

TEST_F(FontMgr, ADefaultFaceTheCodePageCannotHoldIsLoggedAndAnsweredEmpty) {
    const uint32_t codePage = plat::GetACP();
    // Under code page 1252 the default name cannot be converted, so the lookup answers empty and
    // logs the error. The previous code page is restored afterwards.
    plat::SetAnsiCodePage(1252);
    fonts.SetDefaultFontName(u"\uAD74\uB9BC");
    EXPECT_EQ(QelUIFontMgr::GetFontMap("$ChatFont"), "");
    EXPECT_TRUE(log.Has("WideCharToMultiByte Error"));
    plat::SetAnsiCodePage(codePage);
}

TEST_F(FontMgr, ADefaultFaceLongerThan31CharactersIsLoggedAndCut) {
    // 32 characters is one over the limit: the whole name is logged and the first 31 are kept.
    const std::u16string name(32, u'x');
    fonts.SetDefaultFontName(name);
    EXPECT_TRUE(log.Has("Buffer Over Run !! SetDefaultFontName " + std::string(32, 'x')));
    EXPECT_EQ(QelUIFontMgr::GetDefaultFontName(), name.substr(0, 31));
}

TEST_F(FontMgr, SetDefaultFontMakesTheCurrentFont) {
    // SetDefaultFont creates node 0, makes it current, and also sets the default name.
    EXPECT_TRUE(fonts.SetDefaultFont(u"Tahoma", 12, 400));
    EXPECT_EQ(fonts.GetCurrentFont(), fonts.GetFont(0));
    EXPECT_EQ(QelUIFontMgr::GetDefaultFontName(), u"Tahoma");
}

TEST_F(FontMgr, ReadFontFileUnscramblesTtxWhateverTheCase) {
    const std::string ten = "ABCDEFGHIJ";
    struct Case {
        const char* name;
        bool scrambled;
    };
    // Only the .ttx extension, in any case, gets XOR over its first eight bytes; bytes 8 and 9 of
    // the ten-byte file stay as written. Byte i uses byte i mod 4 of kFontKey, lowest byte first.
    for (const Case& c : {Case{"f.ttx", true}, Case{"G.TTX", true}, Case{"h.ttf", false}}) {
        dir.MakeFile(c.name, ten);
        const std::vector<uint8_t> bytes = QelUIFontMgr::ReadFontFile(dir.Game(*plat::Utf8ToUtf16(c.name)));
        ASSERT_EQ(bytes.size(), 10u) << c.name;
        std::vector<uint8_t> expected(ten.begin(), ten.end());
        if (c.scrambled)
            for (size_t i = 0; i < 8; ++i) expected[i] ^= uint8_t(QelUIFontMgr::kFontKey >> (8 * (i % 4)));
        EXPECT_EQ(bytes, expected) << c.name;
    }
    // A missing file and a directory with the extension both give an empty result.
    EXPECT_TRUE(QelUIFontMgr::ReadFontFile(dir.Game(u"missing.ttx")).empty());
    dir.MakeDir("folder.ttx");
    EXPECT_TRUE(QelUIFontMgr::ReadFontFile(dir.Game(u"folder.ttx")).empty());
}

TEST_F(FontMgr, EachFontReleasedOnceWithItsLogLine) {
    {
        // Three heights make three nodes. Destroying the manager logs one release line for each
        // node.
        QelUIFontMgr own;
        own.GetFontIndex(u"Tahoma", 12, 400);
        own.GetFontIndex(u"Tahoma", 13, 400);
        own.GetFontIndex(u"Tahoma", 14, 400);
    }
    EXPECT_EQ(CountLog("[QelUIFontMgr::~QelUIFontMgr] Font Release"), 3u);
}

TEST_F(FontMgr, WithoutADeviceNoFontIsMade) {
    // With the render object gone there is no device, so creation fails and the null render is
    // logged.
    render.reset();
    EXPECT_FALSE(fonts.CreateD3DFontNode(u"Tahoma", 12, 400, 0));
    EXPECT_TRUE(log.Has("[QelUIFontMgr::CreateD3DFontNode] pRender is NULL"));
}

// The name-pad font of each language: the paths tried, the arguments, the fallbacks.
TEST_F(FontMgr, TheLanguageTableChoosesTheNamePadFont) {
    struct Case {
        int32_t language;
        bool dataFiles;  // the ".ttx" files in "Data" (else only in "LEData")
        bool loads;
        int32_t narrow, wide, horizontal, vertical;
        const char* logged;  // a path line, or ""
    };
    // Language 0 loads the Korean file from Data, or else from LEData, with spacings 1 and 3 and
    // no strength. Language 8 uses the Russian file with spacings 3 and 3 when it is present.
    // Otherwise it logs its Data path and falls back to spacings 1 and 1 with strengths 32 and 12,
    // like languages 1 to 7 and 9. Language 10 loads no face.
    const Case cases[] = {
        {0, true, true, 1, 3, 0, 0, "\\Data\\korfont.ttx"},
        {0, false, true, 1, 3, 0, 0, "\\LEData\\korfont.ttx"},
        {1, true, true, 1, 1, 32, 12, ""},
        {2, true, true, 1, 1, 32, 12, ""},
        {3, true, true, 1, 1, 32, 12, ""},
        {4, true, true, 1, 1, 32, 12, ""},
        {5, true, true, 1, 1, 32, 12, ""},
        {6, true, true, 1, 1, 32, 12, ""},
        {7, true, true, 1, 1, 32, 12, ""},
        {8, true, true, 3, 3, 0, 0, "\\Data\\rusfont.ttx"},
        {8, false, true, 1, 1, 32, 12, "\\Data\\rusfont.ttx"},
        {9, true, true, 1, 1, 32, 12, ""},
        {10, true, false, 0, 0, 0, 0, ""},
    };
    // Two client folders: the fonts in "Data", and the Korean and Japanese ones only in
    // "LEData".
    fstest::TempDir full, fallback;
    WriteTtx(full, "Data/korfont.ttx", "NanumGothic");
    WriteTtx(full, "Data/jpnfont.ttx", "IPAGothic");
    WriteTtx(full, "Data/rusfont.ttx", "DejaVu Sans");
    WriteTtx(fallback, "LEData/korfont.ttx", "NanumGothic");
    for (const Case& c : cases) {
        // Each case runs with the current directory in one of the two folders and a freshly reset
        // log, so the path check sees only that case's lines.
        fstest::CurrentDirGuard cwd((c.dataFiles ? full : fallback).Root());
        log.Reset();
        fonts.SetLanguage(c.language);
        QelUINamePadContainer pads;
        pads.LoadNamePadFont();
        QelUIFreeTypeNamePad& ft = pads.FreeType();
        EXPECT_EQ(ft.HasFace(), c.loads) << c.language;
        // A language with no face skips the value checks.
        if (!c.loads) continue;
        EXPECT_EQ(ft.NarrowSpacing(), c.narrow) << c.language;
        EXPECT_EQ(ft.WideSpacing(), c.wide) << c.language;
        EXPECT_EQ(ft.HorizontalStrength(), c.horizontal) << c.language;
        EXPECT_EQ(ft.VerticalStrength(), c.vertical) << c.language;
        if (*c.logged) {
            EXPECT_TRUE(log.Has(c.logged)) << c.language;
        }
    }
}

}  // namespace
