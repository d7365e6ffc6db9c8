#pragma once
// Fixtures of the resource tests: archives built with the archive tool's code in a temporary
// folder, mounted through a virtual-disk manager, and a resource kind of the tests' own.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/file/LogCapture.h"
#include "common/vdisk/MoVDFile.h"
#include "engine/core/QelApp.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "mvdtool/MvdWriter.h"
#include "platform/fs/FsTestSupport.h"

namespace rsc_test {

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline mvd::PackEntry File(std::u16string path, std::vector<uint8_t> bytes, uint16_t kind = kVDStoreGzipXor) {
    mvd::PackEntry e;
    e.path = std::move(path);
    e.bytes = std::move(bytes);
    e.kind = kind;
    e.key = 0x3c;
    return e;
}

// Writes the archive into the folder and answers its game path.
inline std::u16string Archive(const fstest::TempDir& dir, const std::string& name, const std::vector<mvd::PackEntry>& files,
                              mvd::DataForm form = mvd::DataForm::kLocation) {
    std::vector<uint8_t> image;
    std::string error;
    if (!mvd::BuildArchive(files, image, error, 0, form)) return u"";
    dir.MakeFile(name, std::string(image.begin(), image.end()));
    return dir.Game(std::u16string(name.begin(), name.end()));
}

inline std::string ReadAll(const MoMappedFile& reader) {
    return std::string(reinterpret_cast<const char*>(reader.GetData()), reader.GetSize());
}

// A resource kind of the tests: its content is the text of its file.
class TextRsc : public QelRsc {
public:
    static inline std::atomic<int> live{0};
    static inline QelRscMgr* reader = nullptr;  // where Load reads; null: no file needed
    TextRsc() { ++live; }
    ~TextRsc() override { --live; }
    bool Load(const MoString& name) override {
        SetName(name);
        if (reader) {
            MoMappedFile file;
            if (!reader->LoadFileData(file, name)) return false;
            text = ReadAll(file);
        }
        SetLoaded(true);
        return true;
    }
    void Unload() override { SetLoaded(false); }
    std::string text;
};

// A manager of the tests' kind.
class TextMgr : public QelRscMgr {
public:
    ~TextMgr() override { ReleaseAll(); }
    QelRscHandle<QelRsc> Load(const MoString& name) override { return LoadText(name); }
    QelRscHandle<TextRsc> LoadText(const MoString& name) {
        QelLoadShape<TextRsc> shape;
        shape.create = [] { return new TextRsc; };
        return LoadStandard(name, shape);
    }
};

// Stores the frame tick for the test and puts the old one back.
struct FrameTick {
    uint32_t old = QelApp::GetFrameTick();
    explicit FrameTick(uint32_t tick) { QelApp::SetFrameTick(tick); }
    void Set(uint32_t tick) { QelApp::SetFrameTick(tick); }
    ~FrameTick() { QelApp::SetFrameTick(old); }
};

// Sets g_bVDiskOnly for the test.
struct VDiskOnly {
    bool old = g_bVDiskOnly.load();
    explicit VDiskOnly(bool on) { g_bVDiskOnly = on; }
    ~VDiskOnly() { g_bVDiskOnly = old; }
};

}  // namespace rsc_test
