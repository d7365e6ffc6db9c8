#pragma once
// The game zone in the whole game: the demo client folder (with its zones A and B, their
// archives and zone A's tree set) started as the process entry starts it, on the recording
// device with the driven clock, a local player of the tests, and the lines a watcher of the
// zone's loading and of the archive mounts records, in order.
#include <memory>
#include <string>
#include <vector>

#include "demobuild/DemoBuild.h"
#include "engine/resource/QelDataFolders.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "game/character/CharacterTestSupport.h"
#include "game/shell/ShellTestSupport.h"
#include "game/zone/QelGameZone.h"
#include "platform/text/Format.h"
#include "platform/text/Unicode.h"

namespace zonetest {

// Every event of the zone's loading as a line, in order.
class LineMonitor : public QelGameZoneMonitor {
public:
    void OnLoadProgress(float value, float scale) override { Add(plat::FormatA("progress %g %g", value, scale)); }
    void OnProgressBarMove(float percent) override { Add(plat::FormatA("loading %g", percent)); }
    void OnMove(uint32_t proto, const plat::d3dx::Vector3& p, uint16_t channel, bool admin) override {
        Add(plat::FormatA("move 0x%08x %g %g %g %d %d", proto, p.x, p.y, p.z, int(channel), int(admin)));
    }
    void OnMoveFailed(uint32_t proto) override { Add(plat::FormatA("move-failed 0x%08x", proto)); }
    void OnFade(int32_t mode, uint32_t durationMs) override { Add(plat::FormatA("fade %d %u", mode, durationMs)); }
    void OnNotice(int32_t notice) override { Add(plat::FormatA("notice %d", notice)); }
    void OnReady() override { Add("ready"); }
    void OnLoaded(uint32_t proto) override { Add(plat::FormatA("loaded 0x%08x", proto)); }
    void OnStarted() override { Add("started"); }
    void OnLeave() override { Add("leave"); }
    void OnDestroyed() override { Add("destroyed"); }

    void Add(const std::string& line) { lines.push_back(line); }
    // The lines that begin with `prefix`, in order.
    std::vector<std::string> With(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    std::vector<std::string> lines;
};

// The archive folders of the manager of that name, as "ARCHIVE:FOLDER" ("?" for an
// archive that is no longer mounted).
inline std::vector<std::string> Folders(const char16_t* manager) {
    std::vector<std::string> out;
    QelRscMgr* m = QelDataFolderManager(manager);
    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    if (!m || !disks) return out;
    const auto mounted = disks->GetMounted();
    for (const auto& [archive, folder] : m->GetArchiveFolders()) {
        std::string name = "?";
        for (const auto& [n, a] : mounted)
            if (a.get() == archive) name = plat::Utf16ToUtf8Lossy(n);
        out.push_back(name + ":" + plat::Utf16ToUtf8Lossy(folder));
    }
    return out;
}

// The folders of the managers a zone's archive gives folders to, as "MANAGER ARCHIVE:FOLDER".
inline std::vector<std::string> AllFolders() {
    std::vector<std::string> out;
    for (const char16_t* m : {u"QelAniDataMgr", u"QelBipDataMgr", u"QelMeshMgr", u"QelMeshTxtrMgr", u"QelTZoneMgr",
                              u"QelTerrainTxtrMgr", u"QelFxRscMgr", u"QelFxTxtrMgr", u"FrkTxtrMgr"})
        for (const std::string& f : Folders(m)) out.push_back(plat::Utf16ToUtf8Lossy(m) + " " + f);
    return out;
}

class ZoneFixture : public shelltest::ShellFixture {
protected:
    explicit ZoneFixture(const demobuild::DemoOptions& options = {}) : ShellFixture(options) {}

    void SetUp() override {
        ShellFixture::SetUp();
        Start();
        QelGameZone::SetMonitor(&monitor);
        if (QelVDiskMgr* disks = QelVDiskMgr::GetInstance())
            disks->SetMountObserver([this](const MoString& name, bool mounted) {
                monitor.Add((mounted ? "mount " : "unmount ") + plat::Utf16ToUtf8Lossy(name));
            });
    }
    void TearDown() override {
        if (QelVDiskMgr* disks = QelVDiskMgr::GetInstance()) disks->SetMountObserver(nullptr);
        ShellFixture::TearDown();
        QelGameZone::SetMonitor(nullptr);
    }
    // The local player of the demo character, handed to the game.
    chartest::TestMyCharacter* AdoptPlayer(float x = 100.0f, float z = 100.0f) {
        auto made = std::make_unique<chartest::TestMyCharacter>(0x2A);
        made->UpdateDisplayName(u"Hero");
        made->m_nProto = demobuild::kDemoCharacterProto;
        made->m_Position = {x, 0.0f, z};
        return static_cast<chartest::TestMyCharacter*>(game->SetMyCharacter(std::move(made)));
    }
    // The zone flow entered for `proto`: the first move inside the enter.
    QelGameZone* EnterZone(uint32_t proto) {
        game->m_nCurrentZoneProto = proto;
        game->SetNextGameFlow(QelGame::kFlowZone);
        return g_pGameZone;
    }
    // The whole game log as text, error entries included.
    std::string RawLog() const {
        const std::string bytes = Dir().ReadFile("Data/QelGame.log");
        std::u16string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text += char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
        return plat::Utf16ToUtf8Lossy(text);
    }
    // Whether each of `wanted` is part of a line of the log, in this order.
    ::testing::AssertionResult LogInOrder(const std::vector<std::string>& wanted) const {
        const std::string text = RawLog();
        size_t at = 0;
        for (const std::string& w : wanted) {
            const size_t found = text.find(w, at);
            if (found == std::string::npos) return ::testing::AssertionFailure() << "missing or out of order: " << w;
            at = found + w.size();
        }
        return ::testing::AssertionSuccess();
    }
    size_t LogCount(const std::string& needle) const {
        const std::string text = RawLog();
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }

    LineMonitor monitor;
};

}  // namespace zonetest
