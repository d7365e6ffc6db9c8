/*
 * Tests the game's text lookups against base data written in memory, then the game's translator as
 * the movie player sees it, and a few static settings and the word mask. GameText owns one QelGame
 * and loads a base-data image into it. TranslatorTexts adds interface texts, the action names, a
 * zone and a key map. Translator also makes the engine and the world. MoviePlayerKernel is listed
 * as the first base, so its kernel is constructed before the game and destroyed after it.
 */
#include "game/shell/QelGame.h"

#include <gtest/gtest.h>

#include "common/filter/JlStringFilter.h"
#include "game/basedata/CbdTestSupport.h"
#include "game/options/QelKeyMap.h"
#include "game/shell/QelGameTranslator.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvStateStore.h"
#include "movieplayer/text/GmvTextField.h"
#include "platform/fs/FsTestSupport.h"
#include "platform/render/RecordingBackend.h"
#include "swf/Movie.h"

namespace {

using namespace cbdtest;

// The lookups only ask whether the game has a zone, never look inside.
int g_zoneStandIn = 0;
QelGameZone* const kZone = reinterpret_cast<QelGameZone*>(&g_zoneStandIn);

class GameText : public BaseDataTest {
protected:
    // Creates the base data, clears its help-image probe, then loads the image written from the
    // description; EXPECT rather than ASSERT, so a failed load is reported and the test goes on.
    void LoadBaseData(const cbdw::CbdData& file) {
        game.CreateExcelData();
        game.GetExcelData()->SetHelpImageProbe(nullptr);
        EXPECT_TRUE(game.GetExcelData()->LoadCBD(cbdw::WriteCbdImage(file)));
    }

    // QelGame::Instance() answers this object, as the first test checks.
    QelGame game;
};

TEST_F(GameText, WithoutTheBaseDataEveryLookupAnswersEmpty) {
    uint8_t flag = 5;
    MoString name = u"n";
    EXPECT_EQ(game.GetGameMessage(u"IDS_X"), u"");
    EXPECT_EQ(game.GetEffectDefine(u"ID_EF_MESH_SKYDOME"), u"");
    EXPECT_EQ(game.GetStringFlashText("inventory"), u"");
    EXPECT_EQ(game.GetDefineText(u"inventory"), u"");
    EXPECT_EQ(game.GetStringToolTipData("tip"), u"");
    EXPECT_EQ(game.GetDescText(u"tip"), u"");
    EXPECT_EQ(game.GetTextLine(1, 0), u"");
    EXPECT_EQ(game.GetSpeechText(1, 1, flag, name), u"");
    // The speech lookup leaves its outputs alone when no row is found, so the flag keeps 5.
    EXPECT_EQ(flag, 5);
    EXPECT_EQ(game.TranslateText(u"\uB291\uB300"), u"");
    EXPECT_EQ(game.GetStringLocalData("abc"), u"");
    EXPECT_EQ(QelGame::Instance(), &game);
}

TEST_F(GameText, GameMessagesShowIdsInDeveloperModeAndNeverUntranslatedKorean) {
    cbdw::CbdData file;
    // Every language column holds the Korean text, so no column gives a translation.
    cbdw::KeyedTexts korean{u"IDS_KOREAN", {}};
    korean.texts.fill(u"\uC548\uB155");
    file.gameMessages = {Keyed(u"IDS_HELLO", u"hello"), korean};
    LoadBaseData(file);
    // The client language here is column 2, the one the Keyed helper's text reads back from.
    EXPECT_EQ(game.GetGameMessage(u"IDS_HELLO"), u"hello/2");
    EXPECT_EQ(game.GetGameMessage(u"IDS_KOREAN"), u"");
    EXPECT_EQ(game.GetGameMessage(u"IDS_MISSING"), u"");

    // Developer mode returns untranslated entries and answers a missing id with the id itself.
    GetProgramSwitches().developerMode = true;
    EXPECT_EQ(game.GetGameMessage(u"IDS_KOREAN"), u"\uC548\uB155");
    EXPECT_EQ(game.GetGameMessage(u"IDS_MISSING"), u"IDS_MISSING");

    GetProgramSwitches().developerMode = false;
    // In language 0 the Korean text is the expected language, so it is returned even outside
    // developer mode.
    SetLanguage(0);
    EXPECT_EQ(game.GetGameMessage(u"IDS_KOREAN"), u"\uC548\uB155");

    // Once the base data is gone every lookup is empty again.
    game.DeleteExcelData();
    EXPECT_EQ(game.GetGameMessage(u"IDS_HELLO"), u"");
}

TEST_F(GameText, WrappersAskTheBaseDataInTheClientLanguage) {
    cbdw::CbdData file;
    file.defines = {{u"ID_EF_MESH_SKYDOME", u"skydome_01"}};
    file.npcNames = {Name(u"\uB291\uB300", u"Wolf")};
    cbdw::SpeechCategory talk{1, {{2, u"Guard", {}}}};
    talk.rows[0].texts[2] = u"Hi %s";
    file.speech = {talk};
    LoadBaseData(file);
    EXPECT_EQ(game.GetEffectDefine(u"ID_EF_MESH_SKYDOME"), u"skydome_01");
    // Unlike game messages, an unknown define answers its own key.
    EXPECT_EQ(game.GetEffectDefine(u"ID_EF_OTHER"), u"ID_EF_OTHER");
    EXPECT_EQ(game.TranslateText(u"\uB291\uB300"), u"Wolf");
    // Asked in language 0, the translation gives the source unchanged.
    EXPECT_EQ(game.TranslateTextIn(u"\uB291\uB300", 0), u"\uB291\uB300");
    uint8_t flag = 0;
    MoString name;
    EXPECT_EQ(game.GetSpeechText(1, 2, flag, name), u"Hi %s");
    // A found row sets the flag to 1 and gives the row's speaker name.
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(name, u"Guard");
}

TEST_F(GameText, ThePetNamePrefixIsDecidedOnce) {
    LoadBaseData({});
    EXPECT_EQ(game.GetCharPetNamePrefix(), u"[Pet]");
    cbdw::CbdData file;
    file.flashTexts = {Keyed(u"charpetnameprefix", u"[Merc]")};
    // The prefix was fixed by the first call, so this reload does not change it.
    game.GetExcelData()->LoadCBD(cbdw::WriteCbdImage(file));
    EXPECT_EQ(game.GetCharPetNamePrefix(), u"[Pet]");

    // A fresh game decides its own prefix from the data it has when first asked.
    QelGame other;
    other.CreateExcelData();
    other.GetExcelData()->LoadCBD(cbdw::WriteCbdImage(file));
    EXPECT_EQ(other.GetCharPetNamePrefix(), u"[Merc]/2");
}

TEST_F(GameText, HotKeyTextsNeedAZoneAKeyMapAndAKnownName) {
    fstest::TempDir folder;
    game.InitActionNames();
    // 45 names; "$quild" maps to action 41 and "$minimapkey" to 73.
    EXPECT_EQ(game.ActionNames().size(), 45u);
    EXPECT_EQ(game.ActionNames().at(u"$quild"), 41);
    EXPECT_EQ(game.ActionNames().at(u"$minimapkey"), 73);

    MoString out = u"untouched";
    EXPECT_EQ(game.GetHotKeyText(u"$quild", out), 0);  // no zone, no key map
    game.SetGameZone(kZone);
    EXPECT_EQ(game.GetHotKeyText(u"$quild", out), 0);  // no key map
    // Only constructing the key map is needed; the game is never handed it here.
    QelKeyMap keys(nullptr, folder.Game(u"keymap.txt"));
    MoString expected;
    ASSERT_EQ(keys.GetKeyText(41, true, expected), 1);
    EXPECT_EQ(game.GetHotKeyText(u"$quild", out), 1);
    EXPECT_EQ(out, expected);
    out = u"untouched";
    // An unknown name answers 0 and leaves the output untouched.
    EXPECT_EQ(game.GetHotKeyText(u"$nothing", out), 0);
    EXPECT_EQ(out, u"untouched");
}

// The translator's texts, keys and zone; the game has no world yet.
// The movie player's kernel, made before the game and ended after it: the movie player's
// texts live in its heaps, and so does the render device's movie renderer.
struct MoviePlayerKernel {
    GSystem kernel;
};

class TranslatorTexts : public MoviePlayerKernel, public GameText {
protected:
    // Each interface text sits in column 2, the client language; "(G)", "(I)" and "%k" are hints
    // the translator replaces with the bound key.
    TranslatorTexts() {
        cbdw::CbdData file;
        file.flashTexts = {
            {u"inventory", {u"", u"", u"Inventory (I)"}}, {u"praystart", {u"", u"", u"%k Pray now"}},
            {u"praycomplete", {u"", u"", u"%k"}},          {u"quild", {u"", u"", u"(G)"}},
            {u"skill", {u"", u"", u"Skills"}},              {u"plain", {u"", u"", u"Plain text"}},
        };
        LoadBaseData(file);
        game.InitActionNames();
        game.SetGameZone(kZone);
    }
    // The key map's text for an action, which the translator's output should contain in place of
    // the hint.
    MoString Key(int32_t action) const {
        MoString text;
        keys->GetKeyText(action, true, text);
        return text;
    }
    // What the movie shows for a text, asked through the movie player's translator base.
    MoString Shown(const MoString& source) const {
        GmvTranslateRecord record(source.c_str());
        base->Translate(&record);
        // The marker text stands for "no result", when the movie keeps its own text.
        return record.HasResult() ? MoString(record.GetResult()) : MoString(u"movie's own");
    }

    fstest::TempDir folder;
    // Declared after folder, so the folder exists when the key map is made; tests may reset it to
    // remove the key map.
    std::unique_ptr<QelKeyMap> keys = std::make_unique<QelKeyMap>(nullptr, folder.Game(u"keymap.txt"));
    QelGameTranslator& translator = QelGameTranslator::Instance();
    // Calls go through the movie player's interface, as the movie player itself makes them.
    const GmvTextTranslatorBase* base = &translator;
};

// The same with the game's world, made by the engine as the start-up makes it.
class Translator : public TranslatorTexts {
protected:
    Translator() {
        // The engine comes before the world; without a world the translator answers nothing.
        game.InitEngine();
        game.SetWorld();
    }
    // Runs before the members and bases are destroyed, so the game drops the zone before anything
    // else goes.
    ~Translator() override { game.SetGameZone(nullptr); }

    std::shared_ptr<plat::d3d::RecordingSystem> system = std::make_shared<plat::d3d::RecordingSystem>();
    // Members are initialized before the constructor body, so this render system is installed
    // before InitEngine runs and stays installed for the fixture's life.
    plat::d3d::ScopedRenderSystem install{system};
};

TEST_F(Translator, InterfaceTextsShowTheBoundKeyInPlaceOfTheirHint) {
    EXPECT_EQ(base->GetCapabilityFlags(), 2u);
    // "Inventory (I)" becomes "Inventory " plus the key for action 21.
    EXPECT_EQ(Shown(u"$inventory"), u"Inventory " + Key(21));
    // The "%k " hint at the front, its space included, becomes the key for action 24.
    EXPECT_EQ(Shown(u"$praystart"), Key(24) + u"Pray now");
    EXPECT_EQ(Shown(u"$praycomplete"), u"%k");  // three units or fewer stay
    EXPECT_EQ(Shown(u"$quild"), Key(41));
    EXPECT_EQ(Shown(u"$skill"), u"Skills");  // no hint to replace
    EXPECT_EQ(Shown(u"$plain"), u"Plain text");  // no action bound to the name
    EXPECT_EQ(Shown(u"$missing"), u"movie's own");
    EXPECT_EQ(Shown(u"inventory"), u"movie's own");
    EXPECT_EQ(Shown(u""), u"movie's own");
}

// A text field of a movie shows the interface text of its "$" key when the translator is
// the movie's state 3, and the key itself when the movie has none.
TEST_F(Translator, AMoviesTextFieldShowsTheInterfaceTextOfItsKey) {
    swf::Movie m;
    // Frame rate in 8.8 fixed point: 12 frames a second.
    m.frameRate = 12 << 8;
    swf::EditTextTag e;
    e.id = 1;
    // Bounds in twips: 200 by 20 pixels.
    e.bounds = {0, 4000, 0, 400};
    e.readOnly = true;
    e.initialText = "$skill";
    m.Add(swf::DefineEditText(e));
    swf::PlaceTag place;
    place.depth = 1;
    place.characterId = 1;
    m.Add(swf::PlaceObject2(place, 8));
    m.Add(swf::ShowFrameTag());
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(m.Build(bytes, error)) << error;
    folder.MakeFile("field.swf", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const std::string path = folder.NativeString("field.swf");
    auto shown = [&](bool withTranslator) {
        auto opener = GCountedRef<GmvFileOpener>::Adopt(new GmvFileOpener);
        GmvLoader loader(opener.Get(), nullptr, nullptr);
        if (withTranslator) loader.AssignState(State_Translator, &translator);
        GCountedRef<GmvMovieBinding> binding = loader.LoadMovie(path.c_str(), 3);
        GmvMovieRoot* root = binding ? GmvMovieRoot::CreateInstance(binding.Get()) : nullptr;
        std::string text = "no movie";
        GmvCharacter* c = root ? root->GetRoot()->GetDisplayList().GetCharacterAtDepth(1) : nullptr;
        if (c && c->QueryObjectType() == GASObjectType_TextField)
            text = static_cast<GmvTextField*>(c)->GetText(false).ToCStr();
        // The root is released here; the loader and the binding let go of theirs when they leave
        // scope.
        if (root) root->Release();
        return text;
    };
    EXPECT_EQ(shown(true), "Skills");
    EXPECT_EQ(shown(false), "$skill");
}

TEST_F(Translator, WithoutAKeyMapTheInterfaceTextStays) {
    ASSERT_NE(game.GetWorld(), nullptr);
    // With the key map gone, the hint stays in the text.
    keys.reset();
    EXPECT_EQ(Shown(u"$inventory"), u"Inventory (I)");
}

TEST_F(TranslatorTexts, WithoutAWorldNothingIsSet) {
    EXPECT_EQ(game.GetWorld(), nullptr);
    EXPECT_EQ(Shown(u"$inventory"), u"movie's own");
}

TEST_F(Translator, TranslateTextGivesTheInterfaceTextWithoutTheKey) {
    // The buffer starts with "buffer" so an unchanged result can be told apart.
    GWideTextBuffer buffer(u"buffer", 6);
    EXPECT_TRUE(base->TranslateText(&buffer, u"$inventory"));
    EXPECT_EQ(MoString(buffer.GetBuffer()), u"Inventory (I)");
    buffer.SetText(u"buffer");
    // A key without "$" and an unknown key both answer false and leave the buffer as it was.
    EXPECT_FALSE(base->TranslateText(&buffer, u"inventory"));
    EXPECT_FALSE(base->TranslateText(&buffer, u"$missing"));
    EXPECT_EQ(MoString(buffer.GetBuffer()), u"buffer");
}

// The world hands the translator to its movie loader as state 3; the movie player finds it
// there and asks it through the base's operations.
TEST_F(Translator, StoredAsStateThreeItIsFoundAgainAndAnsweredThroughTheBase) {
    // The world's own loader may hold it already.
    const int held = translator.GetRefCount();
    // The store starts with its own reference and is freed by the Release below.
    auto* store = new GmvStateStore;
    store->AssignState(State_Translator, &translator);
    {
        GCountedRef<GmvTextTranslatorBase> found = store->FetchStateAs<GmvTextTranslatorBase>(State_Translator);
        ASSERT_EQ(found.Get(), &translator);
        EXPECT_EQ(found->GetCapabilityFlags(), 2u);
        GmvTranslateRecord record(u"$skill");
        found->Translate(&record);
        ASSERT_TRUE(record.HasResult());
        EXPECT_EQ(MoString(record.GetResult()), u"Skills");
        GmvTranslateRecord plain(u"Skills");
        found->Translate(&plain);
        // Text without the "$" key form gets no result.
        EXPECT_FALSE(plain.HasResult());
    }
    store->Release();
    // The store let go of its reference; the process-wide translator lives on.
    EXPECT_EQ(translator.GetRefCount(), held);
}

TEST(QelGameTranslatorAlone, AnswersNothingWithoutTheGame) {
    // Only the kernel exists; with no game the translator answers nothing.
    GSystem kernel;
    const GmvTextTranslatorBase& base = QelGameTranslator::Instance();
    GmvTranslateRecord record(u"$inventory");
    base.Translate(&record);
    EXPECT_FALSE(record.HasResult());
    GWideTextBuffer text(u"own", 3);
    EXPECT_FALSE(base.TranslateText(&text, u"$inventory"));
    EXPECT_EQ(MoString(text.GetBuffer()), u"own");
}

TEST(QelGameSettings, RangesAndPatchSizesByType) {
    LogCapture log;
    log.Reset();
    // Types 0 to 4 index these tables; out of range types log and fall back, 1280 for the range
    // and 10 for the patch size.
    const float ranges[] = {800.0f, 960.0f, 1280.0f, 1600.0f, 2240.0f};
    const int32_t sizes[] = {10, 10, 12, 12, 14};
    for (int32_t type = 0; type < 5; ++type) {
        EXPECT_EQ(QelGame::GetObjectRangeExceptPlants(type), ranges[type]);
        EXPECT_EQ(QelGame::GetNormalPatchSize(type), sizes[type]);
    }
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(QelGame::GetObjectRangeExceptPlants(5), 1280.0f);
    EXPECT_TRUE(log.Has("QelGame::GetObjectRangeExceptPlants"));
    EXPECT_TRUE(log.Has("invaild range"));
    EXPECT_EQ(QelGame::GetNormalPatchSize(-1), 10);
    EXPECT_TRUE(log.Has("QelGame::GetNormalPatchSize"));
}

TEST(QelGameMask, ForbiddenWordsBecomeStarsOfTheSameLength) {
    // The word is added in upper case and matched in lower case; four stars replace four letters.
    JlStringFilter::Instance().AddWord(u"QWZX");
    MoString text = u"say qwzx now";
    QelGame::MaskForbiddenWords(text);
    EXPECT_EQ(text, u"say **** now");
    text = u"hello, world!";
    QelGame::MaskForbiddenWords(text);
    EXPECT_EQ(text, u"hello, world!");
}

}  // namespace
