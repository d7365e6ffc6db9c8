#include "demobuild/DemoBuild.h"

#include <gtest/gtest.h>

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

TEST(DemoBuild, WritesEveryArchiveThePropertiesAndTheGameData) {
    fstest::TempDir dir;
    std::string out, err;
    EXPECT_EQ(demobuild::RunDemoBuild({dir.NativeString("client")}, out, err), 0) << err;
    EXPECT_EQ(out, "demobuild: wrote the client folder " + dir.NativeString("client") + "\n");
    const std::string prop = dir.ReadFile("client/Data/Prop.ini");
    EXPECT_EQ(prop.rfind("[GAME]\r\nLANGUAGE=ENG\r\nBGLOADING=TRUE\r\nOPENSOUND=FALSE\r\n[FONTEN]\r\nDEFAULTFONT=Tahoma\r\n", 0), 0u)
        << prop;
    EXPECT_NE(prop.find("[FONTKR]\r\nDEFAULTFONT=Gulim\r\n"), std::string::npos);
    EXPECT_NE(prop.find("FONTMAP=$TitleFont=Tahoma, $NormalFont=Tahoma,"), std::string::npos);
    // The world text: the scrambled name-pad fonts, the scene, the frames and the icons.
    for (const char* font : {"client/Data/korfont.ttx", "client/Data/jpnfont.ttx", "client/Data/rusfont.ttx"})
        EXPECT_GT(dir.ReadFile(font).size(), 10000u) << font;
    EXPECT_EQ(dir.ReadFile("client/overlay.txt"), demobuild::DemoOverlayScene());
    for (const std::u16string& name : demobuild::DemoArchiveNames()) {
        MoVDFile archive;
        EXPECT_TRUE(archive.Open(dir.Game(u"client\\Data\\" + name))) << plat::Utf16ToUtf8Lossy(name);
        const bool movies = name == u"FlashUI.mvd" || name == u"Icon.mvd";
        if (name == u"CBD.mvd") {
            EXPECT_NE(archive.FindEntry(u"vdisk root\\cltexcel\\cbd.cbd"), nullptr);
        } else if (name == u"Sound.mvd") {
            EXPECT_NE(archive.FindEntry(u"vdisk root\\ui\\demo_chime.wav"), nullptr);
            EXPECT_NE(archive.FindEntry(u"vdisk root\\background\\demo_hum.mp3"), nullptr);
        } else if (name == u"Movie.mvd") {
            EXPECT_NE(archive.FindEntry(u"vdisk root\\movie\\advent.avi"), nullptr);
        } else {
            EXPECT_EQ(archive.FindEntry(u"vdisk root\\readme.txt") != nullptr, !movies) << plat::Utf16ToUtf8Lossy(name);
        }
        if (name == u"Animation.mvd") {
            EXPECT_NE(archive.FindEntry(u"vdisk root\\skeleton\\figure.mbf"), nullptr);
            EXPECT_NE(archive.FindEntry(u"vdisk root\\bango\\figure_walk.maf"), nullptr);
            EXPECT_NE(archive.FindEntry(u"vdisk root\\bango\\figure_idle.maf"), nullptr);
        }
        if (name == u"FxTexture.mvd") {
            for (const char16_t* piece : {u"LeftTop.dds", u"Center.dds", u"RightTail.dds"})
                EXPECT_NE(archive.FindEntry(std::u16string(u"vdisk root\\custom\\") + piece), nullptr);
        }
        if (name == u"Icon.mvd") {
            EXPECT_NE(archive.FindEntry(u"vdisk root\\icon\\icon_enemy.png"), nullptr);
        }
        if (name == u"FlashUI.mvd") {
            for (const char* movie : demobuild::kDemoMovieNames) {
                const std::u16string path = u"vdisk root\\flashui\\" + plat::Utf8ToUtf16(movie).value_or(u"") + u".swf";
                EXPECT_NE(archive.FindEntry(path), nullptr) << movie;
            }
        }
    }
    EXPECT_EQ(dir.ReadFile("client/sound.mss").rfind("# mssrun script", 0), 0u);
    SfBaseCtrl* data = SfBaseCtrl::LoadFile(dir.Game(u"client\\Data\\saldorine.gbd").c_str());
    ASSERT_NE(data, nullptr);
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
    std::map<std::string, size_t> functions;
    std::set<std::string> commands;
};

MovieContract ContractOf(const std::string& dump) {
    MovieContract c;
    const std::regex function(R"re(DefineFunction2? "(\w+)"(?: \d+ \d+)? \(([^)]*)\) \{)re");
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), function); it != std::sregex_iterator(); ++it) {
        const std::string params = (*it)[2];
        c.functions[(*it)[1]] = params.empty() ? 0 : size_t(std::count(params.begin(), params.end(), ',')) + 1;
    }
    // A command may carry its first argument after "@" ("TextFucusInput@1").
    const std::regex command(R"re("FSCommand:([\w@]*)"(?:[^"\n]*"([\w@]+)")?)re");
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), command); it != std::sregex_iterator(); ++it)
        c.commands.insert((*it)[1].length() ? std::string((*it)[1]) : std::string((*it)[2]));
    return c;
}

// The demo effects, their definitions, the glow's cube and the sparks' texture, read back
// through the resource managers over the written archives as the game's data-path step
// mounts them.
TEST(DemoBuild, TheDemoEffectsLoadThroughTheResourceManagers) {
    fstest::TempDir dir;
    std::string out, err;
    ASSERT_EQ(demobuild::RunDemoBuild({dir.NativeString("client")}, out, err), 0) << err;
    tooldevice::ScratchDevice device;
    QelRender::PublishD3DDevice(device.Get());
    {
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
        QelMountDataArchives(data);
        QelAddDataFolders(data, dir.Game(u"client\\Sound\\"), dir.Game(u"client\\OST\\"), false);
        QelFxManager manager;

        QelFxEffectPtr glow(manager.CreateEffect(u"demo_glow.cfx"));
        ASSERT_TRUE(glow);
        ASSERT_NE(glow->GetRoot(), nullptr);
        EXPECT_EQ(glow->GetRoot()->m_MeshRecords.size(), 1u);
        EXPECT_EQ(glow->GetRoot()->m_MeshEntities.size(), 1u) << "the cube from Model.mvd";
        EXPECT_NE(glow->GetRoot()->FindDirectChild(u"flash"), nullptr);

        QelFxEffectPtr sparks(manager.CreateEffect(u"demo_sparks.cfx"));
        ASSERT_TRUE(sparks);
        auto* emitter = dynamic_cast<QelFxParticleEmitter*>(sparks->GetRoot()->FindDirectChild(u"emitter"));
        ASSERT_NE(emitter, nullptr);
        EXPECT_EQ(emitter->m_TextureNames[0], u"demo_spark.dds");
        EXPECT_EQ(emitter->m_Templates.Controllers().size(), 8u);
        EXPECT_TRUE(emitter->m_TextureHandles[0]) << "the texture from FxTexture.mvd";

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
        EXPECT_EQ(boneDef->m_Pairs[0].boneIndex, 3);
        EXPECT_EQ(boneDef->m_Pairs[1].bone.text, u"Bip01 R Hand");
    }
    QelRender::PublishD3DDevice(nullptr);
}

TEST(DemoBuild, TheIntroMoviesKeepTheirContract) {
    struct Case {
        const char* movie;
        std::map<std::string, size_t> functions;
        std::set<std::string> commands;
    };
    const std::map<std::string, size_t> notifications = {{"ProcessRDown", 2}, {"ProcessRClick", 2}, {"ProcessMDown", 2},
                                                         {"ProcessMClick", 2}, {"ProcessDBLClick", 2}, {"HideToolTip", 0}};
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
    EXPECT_NE(dump.find("DefineFont2"), std::string::npos) << dump;
    EXPECT_FALSE(demobuild::BuildDemoMovie("fonts_xx", &swf, error));
}

TEST(DemoBuild, TheButtonsAreListedWhereTheLanguageScreenPutsThem) {
    std::string out, err;
    EXPECT_EQ(demobuild::RunDemoBuild({"--buttons"}, out, err), 0) << err;
    std::string expected;
    for (const demobuild::DemoLanguageButton& b : demobuild::DemoLanguageButtons()) {
        std::string label = b.label;
        std::replace(label.begin(), label.end(), ' ', '_');
        expected += std::to_string(b.language) + " " + b.name + " " + label + " " + std::to_string(b.x) + " " +
                    std::to_string(b.y) + " " + std::to_string(b.width) + " " + std::to_string(b.height) + "\n";
    }
    EXPECT_EQ(out, expected);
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
        const MoVDEntry::SharedBytes bytes = entry->HoldData(size);
        ASSERT_NE(bytes, nullptr) << name;
        plat::d3dx::DecodedImage image;
        ASSERT_EQ(plat::d3dx::DecodeImage(bytes.get(), size, &image), plat::d3d::OK) << name;
        EXPECT_EQ(image.info.ImageFileFormat, plat::d3dx::IFF_DDS) << name;
        EXPECT_EQ(image.format, plat::d3d::FMT_A8R8G8B8) << name;
        EXPECT_EQ(image.LevelWidth(0), 64u) << name;
        EXPECT_EQ(image.LevelHeight(0), 64u) << name;
        plat::d3d::RgbaImage rgba;
        ASSERT_TRUE(image.LevelRgba(0, 0, &rgba)) << name;
        uint8_t lowestAlpha = 255;
        for (uint32_t y = 0; y < rgba.height; ++y)
            for (uint32_t x = 0; x < rgba.width; ++x) lowestAlpha = std::min(lowestAlpha, rgba.Row(y)[x * 4 + 3]);
        EXPECT_EQ(lowestAlpha < 255, f.someAlphaBelowOpaque) << name;
    }
}

TEST(DemoBuild, UsageAndAFolderThatCannotBeWritten) {
    fstest::TempDir dir;
    std::string out, err;
    EXPECT_EQ(demobuild::RunDemoBuild({"--help"}, out, err), 0);
    EXPECT_EQ(out.rfind("usage: demobuild FOLDER\n", 0), 0u);
    for (const std::vector<std::string>& bad : {std::vector<std::string>{}, {"a", "b"}, {"--folder"}}) {
        err.clear();
        EXPECT_EQ(demobuild::RunDemoBuild(bad, out, err), 2);
        EXPECT_EQ(err.rfind("usage: demobuild FOLDER\n", 0), 0u);
    }
    dir.MakeFile("file", "not a folder");
    err.clear();
    EXPECT_EQ(demobuild::RunDemoBuild({dir.NativeString("file")}, out, err), 1);
    EXPECT_EQ(err.rfind("demobuild: cannot make " + dir.NativeString("file/Data"), 0), 0u) << err;
}

}  // namespace
