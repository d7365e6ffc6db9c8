/*
 * Runs the demobuild tool and reads its output back through the game's own loaders. RunDemoBuild
 * writes a client folder (Prop.ini, name-pad fonts, the .mvd archives, the sound script and
 * saldorine.gbd) that the tests reopen with MoVDFile, SfBaseCtrl, the effect resource managers and
 * the DDS decoder. For each intro and lobby movie, BuildDemoMovie's SWF bytes are listed with
 * swf::DumpMovie, and ContractOf pulls each defined function's parameter count and each FSCommand
 * name out of that text by regex, for comparison with per-movie tables. The button tables are
 * checked against the --buttons listing and for staying on a 1024 by 768 stage without overlap.
 * The last test checks usage handling, where bad arguments exit with 2 and an unwritable folder
 * exits with 1.
 */
#include "demobuild/DemoBuild.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "common/gamedata/SfBaseCtrl.h"
#include "engine/fx/QelFxEffectPtr.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxParticleEmitter.h"
#include "engine/fx/QelFxRsc.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelAniDataMgr.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelDataFolders.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "toolsupport/ToolDevice.h"
#include "common/vdisk/MoVDEntry.h"
#include "common/vdisk/MoVDFile.h"
#include "platform/render/ImageCodec.h"
#include "platform/fs/FsTestSupport.h"
#include "swf/SwfDump.h"

#include <algorithm>
#include <map>
#include <regex>
#include <set>

namespace {

// A single build into an empty temporary folder, followed by a second build over the same folder
// at the end, which must also return 0.
TEST(DemoBuild, WritesEveryArchiveThePropertiesAndTheGameData) {
    fstest::TempDir dir;
    std::string out, err;
    EXPECT_EQ(demobuild::RunDemoBuild({dir.NativeString("client")}, out, err), 0) << err;
    // On success the only output is one line naming the folder that was written.
    EXPECT_EQ(out, "demobuild: wrote the client folder " + dir.NativeString("client") + "\n");
    const std::string prop = dir.ReadFile("client/Data/Prop.ini");
    // rfind with a start position of 0 can only match at the beginning, so this checks that
    // Prop.ini starts with the [GAME] and [FONTEN] sections, using CRLF line ends.
    EXPECT_EQ(prop.rfind("[GAME]\r\nLANGUAGE=ENG\r\nBGLOADING=TRUE\r\nOPENSOUND=FALSE\r\n[FONTEN]\r\nDEFAULTFONT=Tahoma\r\n", 0), 0u)
        << prop;
    EXPECT_NE(prop.find("[FONTKR]\r\nDEFAULTFONT=Gulim\r\n"), std::string::npos);
    EXPECT_NE(prop.find("FONTMAP=$TitleFont=Tahoma, $NormalFont=Tahoma,"), std::string::npos);
    // The world text: the scrambled name-pad fonts, the scene, the frames and the icons.
    for (const char* font : {"client/Data/korfont.ttx", "client/Data/jpnfont.ttx", "client/Data/rusfont.ttx"})
        EXPECT_GT(dir.ReadFile(font).size(), 10000u) << font;
    // overlay.txt must equal the scene text that DemoOverlayScene returns, byte for byte.
    EXPECT_EQ(dir.ReadFile("client/overlay.txt"), demobuild::DemoOverlayScene());
    // Every archive named by DemoArchiveNames must open, and each is then checked for the entries
    // that belong to it, using backslash paths under "vdisk root".
    for (const std::u16string& name : demobuild::DemoArchiveNames()) {
        MoVDFile archive;
        EXPECT_TRUE(archive.Open(dir.Game(u"client\\Data\\" + name))) << plat::Utf16ToUtf8Lossy(name);
        // The two movie archives are the only ones expected to have no readme.txt.
        const bool movies = name == u"FlashUI.mvd" || name == u"Icon.mvd";
        if (name == u"CBD.mvd") {
            EXPECT_NE(archive.FindEntry(u"vdisk root\\cltexcel\\cbd.cbd"), nullptr);
        } else if (name == u"Sound.mvd") {
            EXPECT_NE(archive.FindEntry(u"vdisk root\\ui\\demo_chime.wav"), nullptr);
            EXPECT_NE(archive.FindEntry(u"vdisk root\\background\\demo_hum.mp3"), nullptr);
        } else if (name == u"Movie.mvd") {
            EXPECT_NE(archive.FindEntry(u"vdisk root\\movie\\advent.avi"), nullptr);
        } else {
            // The archives not special-cased above must have readme.txt exactly when they are not
            // FlashUI.mvd or Icon.mvd, so for those two the check requires that it is absent.
            EXPECT_EQ(archive.FindEntry(u"vdisk root\\readme.txt") != nullptr, !movies) << plat::Utf16ToUtf8Lossy(name);
        }
        // The skeleton and the two animations must be present, and this check runs on top of the
        // readme check above.
        if (name == u"Animation.mvd") {
            EXPECT_NE(archive.FindEntry(u"vdisk root\\skeleton\\figure.mbf"), nullptr);
            EXPECT_NE(archive.FindEntry(u"vdisk root\\bango\\figure_walk.maf"), nullptr);
            EXPECT_NE(archive.FindEntry(u"vdisk root\\bango\\figure_idle.maf"), nullptr);
        }
        if (name == u"FxTexture.mvd") {
            // The three custom effect texture pieces must be stored as DDS files under custom.
            for (const char16_t* piece : {u"LeftTop.dds", u"Center.dds", u"RightTail.dds"})
                EXPECT_NE(archive.FindEntry(std::u16string(u"vdisk root\\custom\\") + piece), nullptr);
        }
        if (name == u"Icon.mvd") {
            EXPECT_NE(archive.FindEntry(u"vdisk root\\icon\\icon_enemy.png"), nullptr);
        }
        if (name == u"FlashUI.mvd") {
            for (const char* movie : demobuild::kDemoMovieNames) {
                // If the movie name fails UTF-8 to UTF-16 conversion, the path collapses to
                // "flashui\\.swf", the lookup fails and the message names the movie.
                const std::u16string path = u"vdisk root\\flashui\\" + plat::Utf8ToUtf16(movie).value_or(u"") + u".swf";
                EXPECT_NE(archive.FindEntry(path), nullptr) << movie;
            }
        }
    }
    // sound.mss must begin with the mssrun script header line.
    EXPECT_EQ(dir.ReadFile("client/sound.mss").rfind("# mssrun script", 0), 0u);
    // LoadFile hands back an object that this test deletes at the end; the static FindRow and
    // TablePointer lookups are made between the load and the delete.
    SfBaseCtrl* data = SfBaseCtrl::LoadFile(dir.Game(u"client\\Data\\saldorine.gbd").c_str());
    ASSERT_NE(data, nullptr);
    // The message zone must hold row 0x300, and tables 0x1300 and 0x1800 must exist.
    EXPECT_NE(SfBaseCtrl::FindRow(demobuild::kMessageZone, 0x300), nullptr);
    ASSERT_NE(SfBaseCtrl::TablePointer(0x1300), nullptr);
    ASSERT_NE(SfBaseCtrl::TablePointer(0x1800), nullptr);
    delete data;
    // Over a folder written before.
    EXPECT_EQ(demobuild::RunDemoBuild({dir.NativeString("client")}, out, err), 0) << err;
}

// The functions a movie defines (name and parameter count) and the commands it sends, as
// swfdump lists them.
struct MovieContract {
    // Maps each function name to its parameter count; if a name is defined twice, the later
    // definition's count replaces the earlier one.
    std::map<std::string, size_t> functions;
    // A set, so a command sent from several places is counted once.
    std::set<std::string> commands;
};

// Both scans run over the whole dump text independently, so the order of functions and commands in
// the dump does not matter.
MovieContract ContractOf(const std::string& dump) {
    MovieContract c;
    // Matches "DefineFunction" or "DefineFunction2" followed by the quoted name, an optional pair
    // of numbers and the parameter list in parentheses before "{"; group 1 is the name and group 2
    // is the raw list.
    const std::regex function(R"re(DefineFunction2? "(\w+)"(?: \d+ \d+)? \(([^)]*)\) \{)re");
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), function); it != std::sregex_iterator(); ++it) {
        const std::string params = (*it)[2];
        // The count is the number of commas plus one, with an empty list counting as 0: "(a, b,
        // c)" has two commas and gives 3, while "()" gives 0.
        c.functions[(*it)[1]] = params.empty() ? 0 : size_t(std::count(params.begin(), params.end(), ',')) + 1;
    }
    // A command may carry its first argument after "@" ("TextFucusInput@1").
    const std::regex command(R"re("FSCommand:([\w@]*)"(?:[^"\n]*"([\w@]+)")?)re");
    // Group 1 is the text right after "FSCommand:" inside the same quotes; when it is empty, group
    // 2 takes the next quoted word on the same line, which is how a command pushed as a separate
    // string is picked up.
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), command); it != std::sregex_iterator(); ++it)
        c.commands.insert((*it)[1].length() ? std::string((*it)[1]) : std::string((*it)[2]));
    return c;
}

// The demo effects, their definitions, the glow's cube and the sparks' texture, read back
// through the resource managers over the written archives as the game's data-path step
// mounts them.
TEST(DemoBuild, TheDemoEffectsLoadThroughTheResourceManagers) {
    // The effects are read from a real build, so this test fails first if the build itself fails.
    fstest::TempDir dir;
    std::string out, err;
    ASSERT_EQ(demobuild::RunDemoBuild({dir.NativeString("client")}, out, err), 0) << err;
    tooldevice::ScratchDevice device;
    // The scratch device is published for the render code before any manager is made, and it is
    // cleared at the end, after the block below has ended every manager's lifetime.
    QelRender::PublishD3DDevice(device.Get());
    {
        // The managers live only inside this block, so they are destroyed in reverse order before
        // the device is unpublished.
        QelVDiskMgr disks;
        QelMeshMgr meshes;
        meshes.SetShaderOn(true);
        meshes.CreateShaderDecl();
        QelMeshTxtrMgr meshTextures;
        QelAniDataMgr animations;
        QelBipDataMgr skeletons;
        QelFxTxtrMgr fxTextures;
        QelFxRscMgr effects;
        const MoString data = dir.Game(u"client\\Data\\");
        // The archives in Data are mounted first, and then the data, Sound and OST folders are
        // added.
        QelMountDataArchives(data);
        QelAddDataFolders(data, dir.Game(u"client\\Sound\\"), dir.Game(u"client\\OST\\"), false);
        QelFxManager manager;

        // The glow effect's root must carry exactly one mesh record and one mesh entity, plus a
        // direct child named "flash".
        QelFxEffectPtr glow(manager.CreateEffect(u"demo_glow.cfx"));
        ASSERT_TRUE(glow);
        ASSERT_NE(glow->GetRoot(), nullptr);
        EXPECT_EQ(glow->GetRoot()->m_MeshRecords.size(), 1u);
        EXPECT_EQ(glow->GetRoot()->m_MeshEntities.size(), 1u) << "the cube from Model.mvd";
        EXPECT_NE(glow->GetRoot()->FindDirectChild(u"flash"), nullptr);

        QelFxEffectPtr sparks(manager.CreateEffect(u"demo_sparks.cfx"));
        ASSERT_TRUE(sparks);
        // dynamic_cast returns null when the "emitter" child exists but is not a particle emitter,
        // so the ASSERT also catches a child of the wrong type.
        auto* emitter = dynamic_cast<QelFxParticleEmitter*>(sparks->GetRoot()->FindDirectChild(u"emitter"));
        ASSERT_NE(emitter, nullptr);
        EXPECT_EQ(emitter->m_TextureNames[0], u"demo_spark.dds");
        // The emitter's templates must hold exactly 8 controllers, and its first texture handle
        // must have been resolved.
        EXPECT_EQ(emitter->m_Templates.Controllers().size(), 8u);
        EXPECT_TRUE(emitter->m_TextureHandles[0]) << "the texture from FxTexture.mvd";

        // The effects manager loads the definition files directly, and each downcast checks that
        // the loaded resource is of the expected kind.
        QelRscHandle<QelRsc> mesh = effects.Load(u"demo_glow.ofx");
        auto* meshDef = dynamic_cast<QelFxMeshDefRsc*>(mesh.GetPtr());
        ASSERT_NE(meshDef, nullptr);
        ASSERT_EQ(meshDef->m_MeshFiles.size(), 1u);
        EXPECT_EQ(meshDef->m_MeshFiles[0].text, u"cube.mmf");
        QelRscHandle<QelRsc> bone = effects.Load(u"demo_glow.afx");
        auto* boneDef = dynamic_cast<QelFxBoneDefRsc*>(bone.GetPtr());
        ASSERT_NE(boneDef, nullptr);
        EXPECT_EQ(boneDef->m_BoneFile.text, u"figure.mbf");
        ASSERT_EQ(boneDef->m_Pairs.size(), 2u);
        // The first pair names its bone by index 3 and the second by its name.
        EXPECT_EQ(boneDef->m_Pairs[0].boneIndex, 3);
        EXPECT_EQ(boneDef->m_Pairs[1].bone.text, u"Bip01 R Hand");
    }
    // Clears the device published above.
    QelRender::PublishD3DDevice(nullptr);
}

TEST(DemoBuild, TheIntroMoviesKeepTheirContract) {
    struct Case {
        const char* movie;
        std::map<std::string, size_t> functions;
        std::set<std::string> commands;
    };
    // Functions that several intro movies define, added through with to the tables that call it.
    const std::map<std::string, size_t> notifications = {{"ProcessRDown", 2}, {"ProcessRClick", 2}, {"ProcessMDown", 2},
                                                         {"ProcessMClick", 2}, {"ProcessDBLClick", 2}, {"HideToolTip", 0}};
    // with takes a copy of the movie's own table and adds the shared entries; map::insert keeps an
    // existing key, so an entry in the own table wins over a shared one of the same name.
    auto with = [&](std::map<std::string, size_t> own) {
        own.insert(notifications.begin(), notifications.end());
        return own;
    };
    const Case cases[] = {
        {"selectedlanguage", with({{"ChangeLanguageType", 1}, {"SetDefaultLang", 1}}), {"RollOverInform", "SelectedLang"}},
        {"IntroCompanyLogo", with({{"LogoType", 1}, {"CompanyLogoShow", 0}, {"StudioLogoShow", 0}}), {}},
        {"fonts_en", {}, {}},
        {"main",
         with({{"OnReLoadeFlash", 0}, {"IsVisible", 1}, {"SetTooltip", 5}, {"SetToolTip2", 5}, {"SetType", 1},
               {"SetFlashTextFocus", 1}, {"MsgDlgOpen", 2}, {"MsgDlgClose", 0}, {"MsgDlgOnKeyPressed", 1},
               {"SetInputDlgSetMsg", 1}, {"InputDlgOpen", 4}, {"InputDlgClose", 1}, {"InputDlgTitle", 2},
               {"InputDlgInputText", 2}, {"InputRestrictNumber", 0}, {"ClearInput", 0}, {"InputTextKillFocus", 0},
               {"OpenCountBox", 2}, {"ClearCountBox", 0}, {"SetCountText", 1}, {"SetCountboxRange", 2},
               {"OnOkButtonClick", 0}, {"SetGameNoticeText", 1}, {"SetFlickeringNoticeText", 1},
               {"AnnouncementMessageShow", 2}, {"ClearGameNoticeText", 0}, {"UpdateItemCountOfSlot", 2},
               {"HalidomSlotUpdateItemCnt", 2}, {"QuickSlotChangeUse", 4}, {"UsableHalidomSkill", 4},
               {"QuickSlotAuraEffect", 2}, {"PocketItemMark", 3}, {"OtherCharInfoQuality", 2},
               {"PostReadItemQuality", 2}, {"LootingItemQuality", 2}, {"PocketSealedItemQuality", 3},
               {"SetQuickCoolDown", 3}, {"HalidomSlotBeginCoolDown", 3}, {"DeleteCoolDown", 1},
               {"HalidomSlotCancelCoolDown", 1}, {"SetLootingEffect", 0}, {"MoveToUserPos", 0}, {"CastingClose", 0},
               {"MsgDlg", 2}, {"InputDlgInit", 1}, {"InputDlgOk", 2}, {"InputDlgCancel", 1}, {"CountBoxDlg", 1},
               {"GameNotice", 1},
               {"UseSaveWindowPos", 1}, {"LoadWindowPos", 1}, {"SendWindowsPosition", 0}, {"FixUiPosition", 0},
               {"SetMaxPosY", 1}, {"InitInputDlg", 0}, {"MouseRollOver_3dotAddedText", 1},
               {"MouseRollOut_3dotAddedText", 0}, {"onCheckField", 0}, {"onMouseIconView", 1}, {"onMouseDelete", 0},
               {"onMouseWheel", 0}, {"OnTooltipHide", 0}, {"GetFlashDefineInfo", 1}, {"TextFucusInput", 2},
               {"Clipboard", 1}, {"DisplayMessage", 1}, {"SaveWindows", 1}, {"OnAllMoviesLoadComplete", 0},
               {"AutoGame", 0}, {"NoticeSystem", 0}, {"SendCommand", 2}}),
         {"MouseRollOver_3dotAddedText", "MouseRollOut_3dotAddedText", "onCheckField", "onMouseIconView",
          "onMouseDelete", "onMouseWheel", "OnTooltipHide", "GetFlashDefineInfo", "TextFucusInput@1",
          "TextFucusInput@0", "Clipboard", "DisplayMessage", "SaveWindows", "OnAllMoviesLoadComplete", "AutoGame",
          "NoticeSystem", "MsgDlg", "InputDlg@onInit", "InputDlg@ok", "InputDlg@cancel", "CountBoxDlg", "GameNotice",
          // SendCommand sends the "Window@command" its caller names: the dump shows the variable.
          "command"}},
        {"noticeDlg", {{"SetNoticeText", 1}, {"NoticeDlgOpen", 0}, {"NoticeDlgClose", 0}}, {}},
        {"msg_dialog",
         {{"MsgDlgOpen", 2}, {"MsgDlgClose", 0}, {"OnKeyPressed", 1}, {"SetExitMsg", 1}, {"first", 0}, {"second", 0},
          {"third", 0}, {"MsgDlgOk", 0}, {"onCheckField", 0}, {"StopDragDlg", 0}},
         {"MsgDlg", "MsgDlgOk", "onCheckField", "StopDragDlg"}},
        {"InputDlg",
         {{"SetInputDlgSetMsg", 1}, {"InputDlgOpen", 4}, {"InputDlgClose", 1}, {"OnKeyPressed", 2}, {"InputDlgTitle", 2},
          {"InputDlgInputText", 2}, {"KillFocus", 0}, {"checkField", 0}, {"ok", 0}, {"cancel", 0}, {"onCheckField", 0},
          {"TextFucusInput", 2}},
         {"InputDlg@onInit", "InputDlg@ok", "InputDlg@cancel", "onCheckField", "TextFucusInput@1", "TextFucusInput@0"}},
    };
    // Only the listed functions are checked, for presence and parameter count, so a movie may
    // define more; the command set must match exactly, so an empty set means the movie must send
    // none.
    for (const Case& c : cases) {
        std::vector<uint8_t> swf;
        std::string error, dump;
        ASSERT_TRUE(demobuild::BuildDemoMovie(c.movie, &swf, error)) << error;
        ASSERT_TRUE(swf::DumpMovie(swf, dump, error)) << c.movie << ": " << error;
        const MovieContract contract = ContractOf(dump);
        for (const auto& [name, params] : c.functions) {
            const auto at = contract.functions.find(name);
            ASSERT_NE(at, contract.functions.end()) << c.movie << " lacks " << name << "\n" << dump;
            EXPECT_EQ(at->second, params) << c.movie << " " << name;
        }
        EXPECT_EQ(contract.commands, c.commands) << c.movie << "\n" << dump;
    }
    // The font movie holds the font of the English texts.
    std::vector<uint8_t> swf;
    std::string error, dump;
    ASSERT_TRUE(demobuild::BuildDemoMovie("fonts_en", &swf, error));
    ASSERT_TRUE(swf::DumpMovie(swf, dump, error));
    // DefineFont2 is the SWF tag that embeds a font, so this shows that the English font movie
    // actually carries one.
    EXPECT_NE(dump.find("DefineFont2"), std::string::npos) << dump;
    // A language without a font movie is rejected.
    EXPECT_FALSE(demobuild::BuildDemoMovie("fonts_xx", &swf, error));
}

// The lobby's movies, listed with swfdump: every function the lobby calls, at its path, with
// the number of parameters of its argument pattern, and every command the lobby takes (the
// literal ones sent by fscommand, the table's ones pushed as the buttons' texts).
TEST(DemoBuild, TheLobbyMoviesKeepTheirContract) {
    // Same table shape as the intro test, except that a function may be given as "clip.name".
    struct Case {
        const char* movie;
        std::map<std::string, size_t> functions;
        std::set<std::string> commands;
    };
    const Case cases[] = {
        {"LobbyBack", {{"LobbyBackUIBGVisible", 1}, {"LobbyBackVisible", 1}}, {}},
        {"Login",
         {{"ShowLoingInputMovie", 1}, {"IsPCLoginVisible", 1}, {"LorvaneLogoType", 1}, {"CopyrightType", 1},
          {"SetSaveIDCheck", 1}, {"AddSaveID", 2}, {"SetIDstring", 2}, {"SetNewMemberBtnVisible", 1},
          {"SetLoginEnable", 1}, {"OnLogin", 0}, {"LoginClose", 0}, {"SettingPageClose", 0},
          {"myClipboardHandler.SelectAll", 0}, {"myClipboardHandler.CopySelection", 0},
          {"myClipboardHandler.CutSelection", 0}, {"myClipboardHandler.PasteSelection", 1}},
         {"msg_Lobby_Login_Okbutton", "msg_Lobby_Lo0gin_PCAuthbutton", "msg_Lobby_Login_Cancelbutton",
          "msg_Lobby_OpenExitDlg", "RemoveSaveID", "NewMemberOpen", "SettingPageOpen", "SettingPage@OnOk"}},
        {"ServerList",
         {{"SetServer", 6}, {"SetLastConnectServer", 1}, {"DrawServer", 1}, {"SetNoticeMsg", 1}, {"onEnter", 0}},
         {"msg_Lobby_SelectServer_OkButton", "msg_Lobby_OpenExitDlg"}},
        {"CharacterSelect",
         {{"SetCharacter", 13}, {"SetCharLockVisible", 2}, {"SetUseCharPassword", 1}, {"DrawCharList", 0},
          {"SelectedCharacter", 1}, {"SetCharPwdLockBtn", 1}, {"SetNoticeMsg", 2}, {"SetEnableSelect", 1},
          {"SetEnablePassword", 1}, {"SelectCharLoadInit", 1}, {"SetDeleteChar", 3}, {"DeleteCharInfo", 1},
          {"SetCharPetInfo", 3}, {"OpenCharPassword", 2}, {"CloseCharPassword", 0}, {"pTooltip.SetToolTip", 4},
          {"pTooltip.ShowToolTip", 0}, {"pTooltip.HideToolTip", 0}},
         {"msg_GameStart_ButtonDown", "msg_Lobby_SelectCharacter_SelectButton", "msg_Lobby_CharacterCreateButtonDown",
          "msg_Lobby_CharacterDelete", "msg_Lobby_CharacterDeleteCancel", "msg_Lobby_CharacterUnregPet",
          "msg_Lobby_Wheel_State", "msg_Lobby_CharacterPasswordSetting", "msg_Lobby_CharacterSelectedLockBtnDown",
          "msg_Lobby_CharacterCreate_CharPassword", "msg_Lobby_CharacterCreate_SetCharPassword",
          "msg_Lobby_CharacterCreate_ChangeCharPassword", "msg_Lobby_CharPassword_Clear",
          "msg_Lobby_CharacterCreate_CharDelCancel", "msg_Lobby_CharPassword_InputSize_Error",
          "msg_Lobby_CharPassword_Close", "msg_Lobby_OpenExitDlg", "MouseRollOver_3dotAddedText",
          "MouseRollOut_3dotAddedText"}},
        {"LobbySelectAlliance",
         {{"SetVisibleType", 1}, {"SetNotEnableCreateAlliance", 2}, {"SetNoticeMsg", 2}, {"SetEnableSelect", 1}},
         {"msg_Lobby_SelectAlliance", "msg_Lobby_SelectAllianceCancel", "msg_Lobby_NotCreateAlliance",
          "msg_Lobby_SelectedClass", "msg_Lobby_SelectClassOk", "msg_Lobby_SelectClassCancel"}},
        {"CharacterCreate",
         {{"SetFace", 1}, {"SetTattoo", 1}, {"SetHair", 1}, {"SetBoot", 1}, {"SetGlove", 1}, {"SetTrouser", 1},
          {"SetStature", 1}, {"SetForm", 1}, {"SetTotalFaceCnt", 1}, {"SetTotalDecalCnt", 1}, {"SetTotalHairCnt", 1},
          {"CharNameMaxSize", 1}, {"SetSex", 1}, {"SetInitColor", 2}, {"MyHitTest", 0}},
         {"msg_Lobby_CreateCharacter_OkButton", "msg_Lobby_CreateCharacter_BackButton", "msg_Lobby_CreateCharacter_Sex",
          "msg_Lobby_CreateCharacter_Change_Camera", "msg_Lobby_CreateCharacter_Face_Cnt",
          "msg_Lobby_CreateCharacter_Tattoo_Cnt", "msg_Lobby_CreateCharacter_Hair_Cnt",
          "msg_Lobby_CreateCharacter_Change_Glove", "msg_Lobby_CreateCharacter_Change_Boot",
          "msg_Lobby_CreateCharacter_Skin_Color", "msg_Lobby_CreateCharacter_HairColor",
          "msg_Lobby_CreateCharacter_Stature", "msg_Lobby_CreateCharacter_Form",
          "msg_Lobby_CreateCharacter_ViewLeftButton", "msg_Lobby_CreateCharacter_ViewRightButton",
          "msg_Lobby_CreateCharacter_ViewZoom", "msg_Lobby_CreateCharacter_Random",
          "msg_Lobby_CreateCharacter_Showcursor"}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> swf;
        std::string error, dump;
        ASSERT_TRUE(demobuild::BuildDemoMovie(c.movie, &swf, error)) << error;
        ASSERT_TRUE(swf::DumpMovie(swf, dump, error)) << c.movie << ": " << error;
        const MovieContract contract = ContractOf(dump);
        // For "pTooltip.SetToolTip" the clip "pTooltip" and the member "SetToolTip" must each
        // appear quoted somewhere in the dump; the parameter count is not checked for these, only
        // for plain names.
        for (const auto& [path, params] : c.functions) {
            // A function at a path is a member assigned to the clip of that name.
            const size_t dot = path.find('.');
            const std::string name = dot == std::string::npos ? path : path.substr(dot + 1);
            if (dot != std::string::npos) {
                EXPECT_NE(dump.find('"' + path.substr(0, dot) + '"'), std::string::npos) << c.movie << " " << path;
                EXPECT_NE(dump.find('"' + name + '"'), std::string::npos) << c.movie << " " << path;
                continue;
            }
            const auto at = contract.functions.find(name);
            ASSERT_NE(at, contract.functions.end()) << c.movie << " lacks " << name << "\n" << dump;
            EXPECT_EQ(at->second, params) << c.movie << " " << name;
        }
        // A command sent from a variable (the buttons' own, a choice between two) shows as the
        // variable's name, a plain lower-case word: the texts it takes are checked below.
        std::set<std::string> sent;
        // Drops names that start with a lower-case letter and contain neither "_" nor "@", since
        // such a name is a variable; for example, "msg_Lobby_OpenExitDlg" is kept because of its
        // "_".
        for (const std::string& command : contract.commands)
            if (!(std::islower(uint8_t(command[0])) && command.find_first_of("_@") == std::string::npos))
                sent.insert(command);
        // Each button of this movie that has a non-empty command other than "input" must have that
        // command quoted in the dump, and it then counts as sent.
        for (const demobuild::DemoLobbyButton& b : demobuild::DemoLobbyButtons())
            if (c.movie == std::string(b.movie) && *b.command && std::string(b.command) != "input") {
                EXPECT_NE(dump.find('"' + std::string(b.command) + '"'), std::string::npos) << c.movie << " " << b.name;
                sent.insert(b.command);
            }
        // An expected command counts as sent if it appears quoted anywhere in the dump, which
        // covers the texts a variable-sent command takes.
        for (const std::string& command : c.commands)
            if (dump.find('"' + command + '"') != std::string::npos) sent.insert(command);
        // The comparison fails if an expected command appears nowhere, or if a literal FSCommand
        // that is not in the table is sent.
        EXPECT_EQ(sent, c.commands) << c.movie << "\n" << dump;
    }
}

// With --buttons the tool prints one line per button: the language buttons first, keyed by
// language number, then the lobby buttons, keyed by movie name.
TEST(DemoBuild, TheButtonsAreListedWhereTheLanguageScreenPutsThem) {
    std::string out, err;
    EXPECT_EQ(demobuild::RunDemoBuild({"--buttons"}, out, err), 0) << err;
    std::string expected;
    const auto line = [&](const std::string& first, const char* name, std::string label, int32_t x, int32_t y,
                          int32_t w, int32_t h) {
        // Spaces in a label become underscores so that each line stays space-separated, and "Log
        // In" prints as "Log_In".
        std::replace(label.begin(), label.end(), ' ', '_');
        expected += first + " " + name + " " + label + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                    std::to_string(w) + " " + std::to_string(h) + "\n";
    };
    for (const demobuild::DemoLanguageButton& b : demobuild::DemoLanguageButtons())
        line(std::to_string(b.language), b.name, b.label, b.x, b.y, b.width, b.height);
    for (const demobuild::DemoLobbyButton& b : demobuild::DemoLobbyButtons())
        line(b.movie, b.name, b.label, b.x, b.y, b.width, b.height);
    EXPECT_EQ(out, expected);
    // The lobby's widgets lie on the stage, none over another of its movie, each name once.
    for (const auto& a : demobuild::DemoLobbyButtons()) {
        EXPECT_GE(a.x, 0) << a.name;
        EXPECT_LE(a.x + a.width, 1024) << a.name;
        EXPECT_LE(a.y + a.height, 768) << a.name;
        for (const auto& b : demobuild::DemoLobbyButtons()) {
            // Skips the button itself and buttons that belong to other movies.
            if (&a == &b || std::string(a.movie) != b.movie) continue;
            // The alliance screen's buttons and the class screen's share the panel: the movie
            // shows one set at a time.
            const auto set = [](const char* name) { return std::string(name).rfind("btn_class", 0) == 0; };
            // In the alliance movie, a pair made of one class button and one non-class button is
            // never compared.
            if (std::string(a.movie) == "LobbySelectAlliance" && set(a.name) != set(b.name)) continue;
            EXPECT_NE(std::string(a.name), b.name);
            // Two rectangles are apart if any of the four separations holds, and edges that touch
            // count as apart: a at x 0 with width 100 and b at x 100 give 100 <= 100, which
            // passes.
            EXPECT_TRUE(a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y)
                << a.movie << " " << a.name << " " << b.name;
        }
    }
    // Lookup is by movie and button name; "char_row_0" is not a button of the Login movie, so the
    // lookup returns null.
    ASSERT_NE(demobuild::FindDemoLobbyButton("Login", "btn_login_ok"), nullptr);
    EXPECT_STREQ(demobuild::FindDemoLobbyButton("Login", "btn_login_ok")->command, "msg_Lobby_Login_Okbutton");
    EXPECT_EQ(demobuild::FindDemoLobbyButton("Login", "char_row_0"), nullptr);
    // Language number 2 selects the English button, and that button has its region set.
    const demobuild::DemoLanguageButton& english = demobuild::DemoLanguageButtonOf(2);
    EXPECT_STREQ(english.name, "btn_eng");
    EXPECT_TRUE(english.region);
    // The buttons lie on the stage without overlapping.
    for (const auto& a : demobuild::DemoLanguageButtons()) {
        EXPECT_GE(a.x, 0);
        EXPECT_LE(a.x + a.width, 1024);
        EXPECT_LE(a.y + a.height, 768);
        for (const auto& b : demobuild::DemoLanguageButtons()) {
            if (&a == &b) continue;
            EXPECT_TRUE(a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y)
                << a.name << " " << b.name;
        }
    }
}

// The sky dome's layers, the clouds' alpha and the lake's bump map are DDS files that the
// texture loader's decoder reads back at their size, with the alpha the clouds blend by.
TEST(DemoBuild, TheSkyAndWaterTexturesDecodeAsDdsFiles) {
    fstest::TempDir dir;
    std::string out, err;
    ASSERT_EQ(demobuild::RunDemoBuild({dir.NativeString("client")}, out, err), 0) << err;
    const struct {
        const char16_t* archive;
        const char16_t* entry;
        // Whether at least one pixel of the top level must have an alpha below 255.
        bool someAlphaBelowOpaque;
    } files[] = {
        {u"Texture2.mvd", u"vdisk root\\bango\\fieldsky_03.dds", false},
        {u"Texture2.mvd", u"vdisk root\\bango\\skydome_layer02.dds", true},
        {u"Texture2.mvd", u"vdisk root\\bango\\skydome_layer03.dds", true},
        {u"ShaderObject.mvd", u"vdisk root\\shadertexture\\cloudalpha.dds", true},
        {u"ShaderObject.mvd", u"vdisk root\\shadertexture\\WaveBump2.dds", false},
    };
    for (const auto& f : files) {
        const std::string name = plat::Utf16ToUtf8Lossy(f.entry);
        MoVDFile archive;
        ASSERT_TRUE(archive.Open(dir.Game(u"client\\Data\\" + std::u16string(f.archive)))) << name;
        MoVDEntry* entry = archive.FindEntry(f.entry);
        ASSERT_NE(entry, nullptr) << name;
        uint32_t size = 0;
        // HoldData fills size with the entry's byte count, and the bytes it returns must not be
        // null.
        const MoVDEntry::SharedBytes bytes = entry->HoldData(size);
        ASSERT_NE(bytes, nullptr) << name;
        plat::d3dx::DecodedImage image;
        // Each texture must decode as a DDS file in A8R8G8B8 format, with a 64 by 64 top level.
        ASSERT_EQ(plat::d3dx::DecodeImage(bytes.get(), size, &image), plat::d3d::OK) << name;
        EXPECT_EQ(image.info.ImageFileFormat, plat::d3dx::IFF_DDS) << name;
        EXPECT_EQ(image.format, plat::d3d::FMT_A8R8G8B8) << name;
        EXPECT_EQ(image.LevelWidth(0), 64u) << name;
        EXPECT_EQ(image.LevelHeight(0), 64u) << name;
        plat::d3d::RgbaImage rgba;
        ASSERT_TRUE(image.LevelRgba(0, 0, &rgba)) << name;
        // Starting from 255, the minimum is taken over the alpha of every pixel, which is the
        // fourth byte at offset x*4+3 of each 4-byte RGBA pixel in the row.
        uint8_t lowestAlpha = 255;
        for (uint32_t y = 0; y < rgba.height; ++y)
            for (uint32_t x = 0; x < rgba.width; ++x) lowestAlpha = std::min(lowestAlpha, rgba.Row(y)[x * 4 + 3]);
        // The sky layers and the cloud alpha must have some translucent pixel, while the far sky
        // and the bump map must be fully opaque.
        EXPECT_EQ(lowestAlpha < 255, f.someAlphaBelowOpaque) << name;
    }
}

TEST(DemoBuild, UsageAndAFolderThatCannotBeWritten) {
    fstest::TempDir dir;
    std::string out, err;
    // --help prints the usage on out and returns 0.
    EXPECT_EQ(demobuild::RunDemoBuild({"--help"}, out, err), 0);
    EXPECT_EQ(out.rfind("usage: demobuild [--login-server HOST:PORT] FOLDER\n", 0), 0u);
    // No folder, two folders, an option with no folder, or a folder placed before the option each
    // return 2, with the usage line at the start of err.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{}, {"a", "b"}, {"--folder"},
                                                {"--login-server", "127.0.0.1:5000"}, {"x", "--login-server", "h:1"}}) {
        err.clear();
        EXPECT_EQ(demobuild::RunDemoBuild(bad, out, err), 2);
        EXPECT_EQ(err.rfind("usage: demobuild [--login-server HOST:PORT] FOLDER\n", 0), 0u) << err;
    }
    // A login server that is not HOST:PORT with a port of 1 to 65535.
    for (const char* server : {"127.0.0.1", "127.0.0.1:", ":80", "h:0", "h:65536", "h:12x", "h:123456", "a b:80"}) {
        err.clear();
        EXPECT_EQ(demobuild::RunDemoBuild({"--login-server", server, dir.NativeString("x")}, out, err), 2) << server;
        EXPECT_EQ(err, std::string("demobuild: --login-server takes HOST:PORT with a port of 1 to 65535, not ") +
                           server + "\n");
    }
    // None of the rejected runs created the folder x.
    EXPECT_FALSE(std::filesystem::exists(dir.Native("x")));
    // A plain file stands where the folder should be, so making its Data folder fails and the run
    // returns 1, with an error naming the path it could not make.
    dir.MakeFile("file", "not a folder");
    err.clear();
    EXPECT_EQ(demobuild::RunDemoBuild({dir.NativeString("file")}, out, err), 1);
    EXPECT_EQ(err.rfind("demobuild: cannot make " + dir.NativeString("file/Data"), 0), 0u) << err;
}

}  // namespace
