/*
 * Reads per-character option files, XML inside the script archive, and caches one
 * QelCharacterOption per key. An option holds a Mesh, Node, Entity, SubMesh texture tree, scales,
 * a mesh colour, always-on effect names and knock-back values. GetOrLoad checks the cache under
 * the lock, loads the file outside it, then inserts under the lock again. A failed load leaves no
 * entry, so a later call tries the file again.
 */
#include "game/character/QelCharacterOptionList.h"

#include <new>

#include "common/file/MoMappedFile.h"
#include "common/memory/TracedAlloc.h"
#include "common/thread/QelAutoLock.h"
#include "common/xml/MiniXML.h"
#include "engine/resource/QelRscMgr.h"
#include "engine/resource/QelVDiskMgr.h"
#include "platform/text/WideString.h"

namespace {

const char16_t kScriptArchive[] = u"Script.mvd";
// The lock's source name in the list's log lines.
const char kLockSource[] = ".\\Objects\\QelCharacterOptionList.cpp";

// A missing attribute reads as an empty text, which reads as the number 0.
MoString Attribute(const MiniXMLNode& node, const char16_t* name) {
    const MoString* value = MiniXMLNode::GetAttribute(&node, name);
    return value ? *value : MoString();
}

float FloatAttribute(const MiniXMLNode& node, const char16_t* name) {
    // A missing or non-numeric attribute reads as 0.
    return ParseFloatW(Attribute(node, name).c_str());
}

// The children of `parent` named `name`, in document order.
template <class F>
void ForChildren(const MiniXMLNode& parent, const char16_t* name, F&& f) {
    for (size_t i = 0; i < parent.GetChildCount(); ++i) {
        const MiniXMLNode& child = *parent.GetChild(i);
        // Children whose name differs are skipped, so unknown elements are ignored at every level.
        if (child.GetName() == name) f(child);
    }
}

const MiniXMLNode* FirstChild(const MiniXMLNode& parent, const char16_t* name) {
    for (size_t i = 0; i < parent.GetChildCount(); ++i)
        if (parent.GetChild(i)->GetName() == name) return parent.GetChild(i);
    return nullptr;
}

void ReadTexture(const MiniXMLNode& texture, std::vector<std::unique_ptr<QelOptionMesh>>* meshes) {
    ForChildren(texture, u"Mesh", [&](const MiniXMLNode& meshNode) {
        auto mesh = std::make_unique<QelOptionMesh>();
        mesh->name = Attribute(meshNode, u"name");
        ForChildren(meshNode, u"Node", [&](const MiniXMLNode& nodeNode) {
            auto node = std::make_unique<QelOptionNode>();
            node->name = Attribute(nodeNode, u"name");
            ForChildren(nodeNode, u"Entity", [&](const MiniXMLNode& entityNode) {
                auto entity = std::make_unique<QelOptionEntity>();
                entity->name = Attribute(entityNode, u"name");
                ForChildren(entityNode, u"SubMesh", [&](const MiniXMLNode& subNode) {
                    auto sub = std::make_unique<QelOptionSubMesh>();
                    // The id parses from text; a missing id gives 0.
                    sub->id = plat::u16toi(Attribute(subNode, u"id").c_str());
                    sub->texture = Attribute(subNode, u"tex");
                    entity->subMeshes.push_back(std::move(sub));
                });
                node->entities.push_back(std::move(entity));
            });
            mesh->nodes.push_back(std::move(node));
        });
        meshes->push_back(std::move(mesh));
    });
}

}  // namespace

// ---- QelCharacterOption -------------------------------------------------------------------

bool QelCharacterOption::LoadFromFolder(const MoString& folder, const MoString& fileName) {
    if (fileName.empty()) return false;
    QelVDiskMgr* disks = QelVDiskMgr::GetInstance();
    const std::shared_ptr<MoVDFile> archive = disks ? disks->FindVDisk(kScriptArchive) : nullptr;
    // The path is the folder and file name joined with no separator added, so the folder must end
    // with one.
    return archive && LoadFromArchive(archive.get(), folder + fileName);
}

bool QelCharacterOption::LoadFromArchive(MoVDFile* archive, const MoString& path) {
    MoMappedFile file;
    if (!archive || !QelRscMgr::OpenFileInDir(path, archive, file)) return false;
    return LoadBytes(file.GetData(), file.GetSize());
}

bool QelCharacterOption::LoadBytes(const uint8_t* data, size_t size) {
    // Null or empty data is rejected before parsing.
    if (!data || size == 0) return false;
    MiniXMLDoc doc;
    doc.ParseAll(MiniXMLDecodeText(data, size));
    // Only the document's first element is read; if there is none, the load fails.
    const MiniXMLNode* root = doc.Root().GetChild(0);
    if (!root) return false;
    ReadRoot(*root);
    // A root with none of the known children still counts as a successful load, with the option's
    // starting values kept.
    return true;
}

void QelCharacterOption::ReadRoot(const MiniXMLNode& root) {
    // Only the first element of each of these names is read.
    if (const MiniXMLNode* texture = FirstChild(root, u"Texture")) ReadTexture(*texture, &m_Meshes);
    if (const MiniXMLNode* scale = FirstChild(root, u"Scale")) m_fScale = FloatAttribute(*scale, u"value");
    if (const MiniXMLNode* scale = FirstChild(root, u"FxScale")) m_fFxScale = FloatAttribute(*scale, u"value");
    if (const MiniXMLNode* speed = FirstChild(root, u"MoveAniSpeed")) m_fMoveAniSpeed = FloatAttribute(*speed, u"value");
    if (const MiniXMLNode* colour = FirstChild(root, u"MeshColor")) {
        // A missing colour attribute sets that channel to 0, not to its previous value.
        m_fMeshColor[0] = FloatAttribute(*colour, u"Red");
        m_fMeshColor[1] = FloatAttribute(*colour, u"Green");
        m_fMeshColor[2] = FloatAttribute(*colour, u"Blue");
    }
    ForChildren(root, u"AlwaysEffect", [&](const MiniXMLNode& always) {
        ForChildren(always, u"EffectFile",
                    [&](const MiniXMLNode& effect) { m_AlwaysEffects.push_back(Attribute(effect, u"Name")); });
    });
    // Each KnockBack element overwrites both values, so the last one wins.
    ForChildren(root, u"KnockBack", [&](const MiniXMLNode& knockBack) {
        m_fKnockBackDeadAni = FloatAttribute(knockBack, u"DeadAni");
        m_fKnockBackSpeed = FloatAttribute(knockBack, u"KBSpeed");
    });
}

// ---- QelCharacterOptionList ---------------------------------------------------------------

QelCharacterOptionList::QelCharacterOptionList(const MoString& folder) : m_Map(8), m_strFolder(folder) {
    // Eight initial buckets, and up to four entries per bucket before a rehash.
    m_Map.max_load_factor(4.0f);
}

QelCharacterOptionList::~QelCharacterOptionList() { Clear(); }

QelCharacterOption* QelCharacterOptionList::Find(uint32_t key) {
    QelAutoLock lock(m_Lock, kLockSource, __LINE__);
    const auto it = m_Map.find(key);
    return it == m_Map.end() ? nullptr : it->second.get();
}

QelCharacterOption* QelCharacterOptionList::GetOrLoad(uint32_t key, const MoString& fileName) {
    // The first look is under the lock; the file is then read without it, so lookups for other
    // keys are not held up.
    if (QelCharacterOption* cached = Find(key)) return cached;
    std::unique_ptr<QelCharacterOption> option;
    try {
        // The traced allocation form takes the source position; running out of memory returns null
        // instead of throwing.
        option.reset(new (__FILE__, __LINE__) QelCharacterOption());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // A failed load is not cached.
    if (!option->LoadFromFolder(m_strFolder, fileName)) return nullptr;
    QelAutoLock lock(m_Lock, kLockSource, __LINE__);
    // Another thread that read the same file first keeps its entry; this copy goes, and the
    // caller gets the entry everyone else sees.
    const auto [it, inserted] = m_Map.try_emplace(key, std::move(option));
    // When the key was already present, try_emplace does not take the new option, and it is
    // destroyed as this function returns.
    return it->second.get();
}

void QelCharacterOptionList::Clear() {
    QelAutoLock lock(m_Lock, kLockSource, __LINE__);
    m_Map.clear();
}

size_t QelCharacterOptionList::GetCount() {
    QelAutoLock lock(m_Lock, kLockSource, __LINE__);
    return m_Map.size();
}
