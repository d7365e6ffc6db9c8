/*
 * Loads effect resources as raw bytes and reads two XML definition formats. QelFxRsc keeps its
 * bytes as shared data guarded by its lock. It hands out streams, each with a slot that callers
 * return through ReleaseStream or ReleaseStreamAndData. The definition resources walk the root
 * element's children and fill their file-name and pair records from attributes.
 */
#include "engine/fx/QelFxRsc.h"

#include <cstdlib>

#include "common/file/MoMappedFile.h"
#include "common/log/QelLog.h"
#include "engine/fx/FxXMLDecodeText.h"
#include "engine/fx/FxXMLDoc.h"
#include "engine/fx/QelFxRscMgr.h"

namespace {
bool ReadFile(const MoString& name, std::vector<uint8_t>* out) {
    QelFxRscMgr* manager = QelFxRscMgr::GetInstance();
    if (!manager) return false;
    MoMappedFile reader;
    if (!manager->LoadFileData(reader, name)) return false;
    const uint8_t* data = reader.GetData();
    // The mapped bytes are copied, so the result outlives the mapping.
    out->assign(data, data + reader.GetSize());
    return true;
}

const std::u16string_view* Attr(const FxXMLNode* e, const char16_t* name) { return FxXMLNode::GetAttribute(e, name); }

void SetFrom(QelFxFixedName& record, const FxXMLNode* e, const char16_t* name) {
    // A missing attribute leaves the record as it was.
    if (const std::u16string_view* v = Attr(e, name)) record.Set(*v);
}

// The root element's children, in document order.
template <class F>
bool WalkDefinition(const uint8_t* data, size_t size, F&& visit) {
    const MoString text = FxXMLDecodeText(data, size);
    FxXMLDoc doc;
    doc.ParseText(text.c_str());
    const FxXMLNode* root = doc.GetFirstChild();
    // Only a missing root fails; the visitors pass over unknown elements.
    if (!root) return false;
    // Siblings form a circle: the parent's NextChild ends the walk.
    for (const FxXMLNode* e = root->GetFirstChild(); e; e = root->NextChild(e)) visit(e);
    return true;
}

template <class F>
void ForChildren(const FxXMLNode* list, const char16_t* name, F&& visit) {
    for (const FxXMLNode* c = list->GetFirstChild(); c; c = list->NextChild(c))
        if (c->GetName() == name) visit(c);
}
// The elements both definition classes read: true when `e` was one of them.
bool ReadShared(const FxXMLNode* e, QelFxFixedName& boneFile, std::vector<QelFxFixedName>& aniFiles) {
    const std::u16string_view n = e->GetName();
    if (n == u"BoneFileName") {
        // A second one overwrites the first.
        boneFile = QelFxFixedName();
        SetFrom(boneFile, e, u"File");
        return true;
    }
    if (n == u"StartAniFileList") {
        // One entry is added per AniFileName, even one without a File attribute; a second list
        // appends to the first.
        ForChildren(e, u"AniFileName", [&](const FxXMLNode* c) { SetFrom(aniFiles.emplace_back(), c, u"File"); });
        return true;
    }
    return false;
}
}  // namespace

bool QelFxRsc::Load(const MoString& name) {
    m_Lock.Enter();
    bool ok = false;
    // An already loaded resource is left alone and the call returns false.
    if (!IsLoaded()) {
        std::vector<uint8_t> bytes;
        if (ReadFile(name, &bytes)) {
            m_Data = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
            SetName(name);
            SetLoaded(true);
            ok = true;
        } else {
            // A failed read drops any data held, and the resource stays unloaded.
            m_Data.reset();
        }
    }
    m_Lock.Leave();
    return ok;
}

void QelFxRsc::SetData(std::vector<uint8_t> bytes) {
    m_Lock.Enter();
    // Unlike Load, this does not set the name.
    m_Data = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    SetLoaded(true);
    m_Lock.Leave();
}

size_t QelFxRsc::DataSize() const { return m_Data ? m_Data->size() : 0; }

QelFxRsc::Stream QelFxRsc::GetStream(int32_t* slot) {
    m_Lock.Enter();
    Stream stream(m_Data);
    int32_t found = -1;
    // The search starts after the last slot handed out and wraps round, trying that last slot
    // itself at the end: after slot 2 it tries 3 first.
    for (int i = 1; i <= kSlots; ++i) {
        const int32_t s = (m_nLastSlot + i) % kSlots;
        if (m_InUse[s]) continue;
        m_InUse[s] = true;
        m_nLastSlot = s;
        found = s;
        break;
    }
    // When every slot is taken, the caller gets -1 and an error is logged, but the stream is still
    // returned.
    if (slot) *slot = found;
    m_Lock.Leave();
    if (found < 0) QelLogPrintf(u"[QelFxRsc::GetStream] error");
    return stream;
}

void QelFxRsc::ReleaseStream(int32_t slot) {
    m_Lock.Enter();
    // Out-of-range slots, such as the -1 of a failed GetStream, are ignored.
    if (slot >= 0 && slot < kSlots) m_InUse[slot] = false;
    m_Lock.Leave();
}

// The manager's entry is removed only when the resource filed under this name is this very object,
// so another resource under the same name stays.
void QelFxRsc::ReleaseStreamAndData(int32_t slot) {
    m_Lock.Enter();
    m_Data.reset();
    if (slot >= 0 && slot < kSlots) m_InUse[slot] = false;
    m_Lock.Leave();
    // The manager forgets the resource (and drops its own reference); the caller's handle
    // keeps it alive until the caller lets go.
    if (QelRscMgr* manager = GetManager())
        if (manager->FindRsc(GetName()).GetPtr() == this) manager->RemoveRsc(GetName());
}

bool QelFxDefinitionRsc::Load(const MoString& name) {
    // A second Load returns false without reading; after a failed read or parse, the name and the
    // loaded flag stay unset.
    if (IsLoaded()) return false;
    std::vector<uint8_t> bytes;
    if (!ReadFile(name, &bytes) || !LoadBytes(bytes.data(), bytes.size())) return false;
    SetName(name);
    SetLoaded(true);
    return true;
}

bool QelFxMeshDefRsc::LoadBytes(const uint8_t* data, size_t size) {
    return WalkDefinition(data, size, [&](const FxXMLNode* e) {
        // The shared reader takes BoneFileName and StartAniFileList first.
        if (ReadShared(e, m_BoneFile, m_AniFiles)) return;
        const std::u16string_view n = e->GetName();
        if (n == u"StartMeshFileList") {
            ForChildren(e, u"MeshFileName", [&](const FxXMLNode* c) { SetFrom(m_MeshFiles.emplace_back(), c, u"File"); });
        } else if (n == u"StartDataPair") {
            ForChildren(e, u"EffectPair", [&](const FxXMLNode* c) {
                // A pair is appended even when both attributes are missing, leaving its names as
                // constructed.
                Pair& p = m_Pairs.emplace_back();
                SetFrom(p.effect, c, u"EffectName");
                SetFrom(p.node, c, u"MeshNodeName");
            });
        }
    });
}

bool QelFxBoneDefRsc::LoadBytes(const uint8_t* data, size_t size) {
    return WalkDefinition(data, size, [&](const FxXMLNode* e) {
        if (ReadShared(e, m_BoneFile, m_AniFiles)) return;
        if (e->GetName() == u"StartDataPair") {
            ForChildren(e, u"EffectPair", [&](const FxXMLNode* c) {
                Pair& p = m_Pairs.emplace_back();
                SetFrom(p.effect, c, u"EffectName");
                if (const std::u16string_view* idx = Attr(c, u"BoneIdx")) {
                    std::string narrow;
                    // Each non-ASCII unit becomes '?', and strtoll reads base 10 up to the first
                    // non-digit: "12" gives 12, "abc" gives 0, and "99999999999" is clamped to
                    // INT32_MAX.
                    for (char16_t u : *idx) narrow += u < 0x80 ? char(u) : '?';
                    const long long v = std::strtoll(narrow.c_str(), nullptr, 10);
                    p.boneIndex = v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v);
                } else {
                    // BoneName is read only when BoneIdx is absent; with both present, the name is
                    // ignored.
                    SetFrom(p.bone, c, u"BoneName");
                }
            });
        }
    });
}
