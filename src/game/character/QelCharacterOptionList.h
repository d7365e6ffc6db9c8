#pragma once
// The character definition files of "Script.mvd", read once and cached: for each model the
// textures its sub-meshes wear, its scale, effect scale and movement-animation speed, its
// mesh colour, its always-on effects and its knock-back values.
//
// The zone keeps one list keyed by model (files of "vdisk root\character\"); the game object
// keeps a second one of part options (files of "vdisk root\parts\", of which only the mesh
// colour and the always effects mean anything). Lookups and insertions hold the list's
// lock; files are read outside it, so two threads may read one key at once: the first
// insertion wins and the loser's copy is freed.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"

class MiniXMLNode;
class MoVDFile;

struct QelOptionSubMesh {
    int32_t id = 0;
    MoString texture;
};

struct QelOptionEntity {
    MoString name;
    std::vector<std::unique_ptr<QelOptionSubMesh>> subMeshes;
};

struct QelOptionNode {
    MoString name;
    std::vector<std::unique_ptr<QelOptionEntity>> entities;
};

struct QelOptionMesh {
    MoString name;
    std::vector<std::unique_ptr<QelOptionNode>> nodes;
};

class QelCharacterOption {
public:
    static constexpr const char16_t* kCharacterFolder = u"vdisk root\\character\\";
    static constexpr const char16_t* kPartsFolder = u"vdisk root\\parts\\";

    // The file of that name in the character folder of "Script.mvd"; false for an empty
    // name, without "Script.mvd", for a file that cannot be opened or is empty, or one that
    // does not parse into a document with a root element.
    bool Load(const MoString& fileName) { return LoadFromFolder(kCharacterFolder, fileName); }
    bool LoadFromFolder(const MoString& folder, const MoString& fileName);
    // The file at that path ("vdisk root\...") of an archive; false as above.
    bool LoadFromArchive(MoVDFile* archive, const MoString& path);
    // The file's bytes (UTF-16 after FF FE, else UTF-8): false when they do not parse into a
    // document with a root element.
    bool LoadBytes(const uint8_t* data, size_t size);

    // Fields in order, with their defaults.
    std::vector<std::unique_ptr<QelOptionMesh>> m_Meshes;
    float m_fScale = 1.0f;
    float m_fFxScale = 1.0f;
    float m_fMoveAniSpeed = 1.0f;
    float m_fMeshColor[3] = {1.0f, 1.0f, 1.0f};
    std::vector<MoString> m_AlwaysEffects;
    float m_fKnockBackDeadAni = 0.3f;
    float m_fKnockBackSpeed = 1.0f;

private:
    void ReadRoot(const MiniXMLNode& root);
};

class QelCharacterOptionList {
public:
    // A list of the character definitions (the zone's) or, with the parts folder, of the
    // part options (the game object's).
    explicit QelCharacterOptionList(const MoString& folder = QelCharacterOption::kCharacterFolder);
    ~QelCharacterOptionList();
    QelCharacterOptionList(const QelCharacterOptionList&) = delete;
    QelCharacterOptionList& operator=(const QelCharacterOptionList&) = delete;

    QelCharacterOption* Find(uint32_t key);
    // The cached definition of the key, else the file read into a new one and cached; null
    // when it does not load.
    QelCharacterOption* GetOrLoad(uint32_t key, const MoString& fileName);
    void Clear();
    size_t GetCount();
    const MoString& GetFolder() const { return m_strFolder; }

private:
    std::unordered_map<uint32_t, std::unique_ptr<QelCharacterOption>> m_Map;
    QelThreadLock m_Lock;
    MoString m_strFolder;
};
