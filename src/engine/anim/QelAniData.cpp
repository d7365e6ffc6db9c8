/*
 * Loads and saves chunked animation files. LoadBytes walks the top-level chunks, stores the header
 * values and hands the node list to ReadNodeList. ReadNodeList hands each node chunk to ReadNode,
 * which reads the id, the name and three tracks through ReadTrack and files the finished node with
 * AddNode. One Budget travels down that path and counts resampled keys for the whole file. Once
 * the budget is exceeded every loop stops and the node in progress is dropped. Save writes the
 * same chunk nesting back from memory under m_Lock.
 */
#include "engine/anim/QelAniData.h"

#include <new>
#include <optional>
#include <string>

#include "common/file/Chunk.h"
#include "common/file/MoFileStream.h"
#include "common/file/MoMappedFile.h"
#include "common/log/QelLog.h"
#include "engine/resource/QelAniDataMgr.h"
#include "platform/text/CodePage.h"

namespace {

using plat::d3dx::Quaternion;
using plat::d3dx::Vector3;

// These are three floats, twelve bytes; with the two-byte frame a position or scale key takes
// kVectorKeyBytes, 14.
void ReadValue(ByteReader& r, Vector3& out) { out = {r.F32(), r.F32(), r.F32()}; }
// These are four floats; with the frame a rotation key takes kRotationKeyBytes, 18.
void ReadValue(ByteReader& r, Quaternion& out) { out = {r.F32(), r.F32(), r.F32(), r.F32()}; }

using qelmodel::Interpolate;
using qelmodel::SameValue;

// The track's value at integer frame f: clamped at both ends, the stored value on a key's
// frame, else between the two keys around f.
template <class Key>
auto SampleAt(const std::vector<Key>& keys, uint32_t f) {
    if (f <= keys.front().frame) return keys.front().value;
    if (f >= keys.back().frame) return keys.back().value;
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        if (f >= keys[i + 1].frame) continue;
        // The keys passed over put f at or after key i, so key i + 1 lies strictly later.
        if (f == keys[i].frame) return keys[i].value;
        // Example: with keys at frames 10 and 20 and f = 15, t is 0.5, halfway between their
        // values.
        const float t = float(f - keys[i].frame) / float(keys[i + 1].frame - keys[i].frame);
        auto value = keys[i].value;
        Interpolate(keys[i].value, keys[i + 1].value, t, &value);
        return value;
    }
    return keys.back().value;
}

void WriteValue(MoStream& s, const Vector3& v) { s.Write(&v, sizeof(float), 3); }
void WriteValue(MoStream& s, const Quaternion& q) { s.Write(&q, sizeof(float), 4); }

template <class Key>
void WriteTrack(MoStream& s, uint32_t tag, const std::vector<Key>& keys) {
    // BeginChunk fills start and EndChunk is given it back, so each pair closes the chunk it
    // opened.
    int64_t start = 0;
    s.BeginChunk(tag, start);
    // The cast keeps only the low 16 bits; Save refuses any longer track before it writes
    // anything.
    const uint16_t count = uint16_t(keys.size());
    s.Write(&count, sizeof count, 1);
    for (const Key& key : keys) {
        s.Write(&key.frame, sizeof key.frame, 1);
        WriteValue(s, key.value);
    }
    s.EndChunk(start);
}

void WriteU32Chunk(MoStream& s, uint32_t tag, uint32_t value) {
    int64_t start = 0;
    s.BeginChunk(tag, start);
    s.Write(&value, sizeof value, 1);
    s.EndChunk(start);
}

}  // namespace

// The resampled keys of one file so far, against kMaxResampledKeys.
struct QelAniData::Budget {
    uint64_t used = 0;
    bool exceeded = false;
};

namespace {

// Reads a track into `keys` and resamples it: no key stays empty, one is kept, two keep the
// first; three or more collapse to the first when every key but the last equals it, and
// are otherwise resampled to one key per frame up to the last key's frame. Keys cut by the
// end of the chunk are not read.
template <class Key>
bool ReadTrack(ByteReader body, size_t keyBytes, std::vector<Key>& keys, uint64_t& used, bool& exceeded) {
    keys.clear();
    keys.shrink_to_fit();
    uint16_t count = 0;
    // A body too short for the count leaves the track empty and still counts as read.
    if (!body.Whole(count)) return true;
    // Only keys whose bytes are all present are read. Example: a count of 100 with 700 bytes left
    // in a position track reads 50 keys.
    const size_t present = std::min<size_t>(count, body.Remaining() / keyBytes);
    std::vector<Key> read(present);
    for (Key& key : read) {
        key.frame = body.U16();
        ReadValue(body, key.value);
    }
    // Two keys keep only the first, without comparing them.
    if (read.size() == 2) read.resize(1);
    if (read.size() >= 3) {
        bool constant = true;
        // The last key is never compared, so a track that changes only at its last key still
        // collapses to its first.
        for (size_t i = 1; i + 1 < read.size() && constant; ++i) constant = SameValue(read[i].value, read[0].value);
        if (constant) read.resize(1);
    }
    if (read.size() <= 1) {
        keys = std::move(read);
        return true;
    }
    // This gives one key per frame from 0 to the last key's frame. Example: keys at frames 0, 10
    // and 20 give 21 keys; frames before a later first key take that key's value.
    const uint32_t n = uint32_t(read.back().frame) + 1;
    // used is 64-bit and n is at most 65536, so the sum cannot overflow. When the budget is
    // exceeded, keys stays empty from the clear above.
    if (used + n > QelAniData::kMaxResampledKeys) {
        exceeded = true;
        return false;
    }
    used += n;
    std::vector<Key> resampled(n);
    for (uint32_t f = 0; f < n; ++f) {
        resampled[f].frame = uint16_t(f);
        resampled[f].value = SampleAt(read, f);
    }
    keys = std::move(resampled);
    return true;
}

}  // namespace

QelAniData::~QelAniData() { Unload(); }

bool QelAniData::Load(const MoString& name) {
    if (IsLoaded()) return false;
    QelAniDataMgr* manager = QelAniDataMgr::GetInstance();
    MoMappedFile file;
    // The manager maps the named file; without a manager or a file nothing is set.
    if (!manager || !manager->LoadFileData(file, name)) return false;
    const bool result = LoadBytes(name, file.GetData(), file.GetSize());
    file.Close();
    return result;
}

bool QelAniData::LoadBytes(const MoString& name, const uint8_t* data, size_t size) {
    SetName(name);
    Budget budget;
    ChunkReader top(data, size);
    Chunk chunk;
    while (top.NextClamped(chunk)) {
        switch (chunk.tag) {
        case kTagMagic:
            chunk.body.Whole(m_nMagic);
            break;
        case kTagVersion:
            chunk.body.Whole(m_nVersion);
            break;
        case kTagFrameCount: {
            uint16_t count = 0;
            if (chunk.body.Whole(count)) {
                m_nFirstFrame = 0;
                // A frame-count chunk starts the range at 0 and ends it at the count itself.
                m_nLastFrame = count;
                m_nFrameCount = count;
            }
            break;
        }
        case kTagFramesPerSecond:
            chunk.body.Whole(m_nFramesPerSecond);
            break;
        case kTagNodeList:
            ReadNodeList(chunk.body, budget);
            break;
        default:
            break;
        }
        if (budget.exceeded) break;
    }
    // The resource is marked loaded even when false is returned below.
    SetLoaded(true);
    if (budget.exceeded) {
        QelLogPrintf(u"[QelAniData::Load] %s: the tracks would hold more than %u keys", name,
                     uint32_t(kMaxResampledKeys));
        return false;
    }
    // Unknown chunks and values that cannot be read whole are passed over; the result depends only
    // on whether the top-level reader failed.
    return !top.Failed();
}

bool QelAniData::ReadNodeList(ByteReader body, Budget& budget) {
    ChunkReader list(body);
    Chunk chunk;
    while (!budget.exceeded && list.NextClamped(chunk))
        if (chunk.tag == kTagNode) ReadNode(chunk.body, budget);
    return !budget.exceeded;
}

void QelAniData::ReadNode(ByteReader body, Budget& budget) {
    auto node = std::make_unique<QelExportedAniNode>();
    ChunkReader walk(body);
    Chunk chunk;
    while (!budget.exceeded && walk.NextClamped(chunk)) {
        switch (chunk.tag) {
        case kTagNodeId:
            chunk.body.Whole(node->id);
            break;
        case kTagNodeName:
            qelmodel::ReadString(chunk.body, node->name);
            break;
        case kTagPositionTrack: {
            QelAutoLock guard(m_Lock, __FILE__, __LINE__);
            // A failed allocation leaves this track empty, and reading goes on with the next
            // chunk.
            try {
                ReadTrack(chunk.body, kVectorKeyBytes, node->posKeys, budget.used, budget.exceeded);
            } catch (const std::bad_alloc&) {
                node->posKeys.clear();
                QelLogPrintf(u"QelAniData::ReadPosTrack() pPosKey alloc failed !!");
            }
            break;
        }
        case kTagRotationTrack: {
            QelAutoLock guard(m_Lock, __FILE__, __LINE__);
            try {
                ReadTrack(chunk.body, kRotationKeyBytes, node->rotKeys, budget.used, budget.exceeded);
            } catch (const std::bad_alloc&) {
                node->rotKeys.clear();
            }
            break;
        }
        case kTagScaleTrack: {
            QelAutoLock guard(m_Lock, __FILE__, __LINE__);
            try {
                ReadTrack(chunk.body, kVectorKeyBytes, node->sclKeys, budget.used, budget.exceeded);
            } catch (const std::bad_alloc&) {
                node->sclKeys.clear();
            }
            break;
        }
        default:
            break;
        }
    }
    // The node is kept only while the budget still held after its last chunk.
    if (!budget.exceeded) AddNode(std::move(node));
}

void QelAniData::AddNode(std::unique_ptr<QelExportedAniNode> node) {
    QelAutoLock guard(m_Lock, __FILE__, __LINE__);
    const MoString name = node->name;
    // A second node of the same name replaces the first. The count follows the map size, so it
    // counts distinct names.
    m_Nodes[name] = std::move(node);
    m_nNodeCount = uint32_t(m_Nodes.size());
}

void QelAniData::Unload() {
    {
        QelAutoLock guard(m_Lock, __FILE__, __LINE__);
        m_Nodes.clear();
        m_nNodeCount = 0;
    }
    SetLoaded(false);
}

const QelExportedAniNode* QelAniData::FindNode(const MoString& name) {
    QelAutoLock guard(m_Lock, __FILE__, __LINE__);
    const auto it = m_Nodes.find(name);
    return it == m_Nodes.end() ? nullptr : it->second.get();
}

bool QelAniData::Save(const MoString& fileName) {
    // The name is converted with the system's ANSI code page; a name with no such form gives no
    // path.
    const std::optional<std::string> path = plat::WideToMultiByte(plat::GetACP(), fileName);
    // A longer name would be cut to another file's name.
    if (!path || path->empty() || path->size() > 255) return false;
    QelAutoLock guard(m_Lock, __FILE__, __LINE__);
    for (const auto& [name, node] : m_Nodes) {
        // Every check comes before the file is opened, so a refused save creates or truncates
        // nothing.
        if (node->posKeys.size() > UINT16_MAX || node->rotKeys.size() > UINT16_MAX || node->sclKeys.size() > UINT16_MAX)
            return false;
    }
    MoFileStream stream;
    if (!stream.Open(path->c_str(), "wb")) return false;
    WriteU32Chunk(stream, kTagMagic, kMagic);
    WriteU32Chunk(stream, kTagVersion, kVersion);
    int64_t start = 0;
    stream.BeginChunk(kTagFrameCount, start);
    // The frame count is written as its two bytes, the uint16_t that LoadBytes reads back.
    stream.Write(&m_nFrameCount, sizeof m_nFrameCount, 1);
    stream.EndChunk(start);
    WriteU32Chunk(stream, kTagFramesPerSecond, m_nFramesPerSecond);
    int64_t list = 0;
    stream.BeginChunk(kTagNodeList, list);
    // Nodes are written in name order. The list chunk encloses each node chunk, and each node
    // chunk encloses its fields.
    for (const auto& [key, node] : m_Nodes) {
        // field is reused because each field chunk is closed before the next one opens.
        int64_t nodeStart = 0, field = 0;
        stream.BeginChunk(kTagNode, nodeStart);
        stream.BeginChunk(kTagNodeId, field);
        stream.Write(&node->id, sizeof node->id, 1);
        stream.EndChunk(field);
        stream.BeginChunk(kTagNodeName, field);
        // A name longer than 65535 units is cut to 65535.
        const uint16_t units = uint16_t(std::min<size_t>(node->name.size(), UINT16_MAX));
        stream.Write(&units, sizeof units, 1);
        stream.Write(node->name.data(), sizeof(char16_t), units);
        stream.EndChunk(field);
        WriteTrack(stream, kTagPositionTrack, node->posKeys);
        WriteTrack(stream, kTagRotationTrack, node->rotKeys);
        WriteTrack(stream, kTagScaleTrack, node->sclKeys);
        stream.EndChunk(nodeStart);
    }
    stream.EndChunk(list);
    stream.Close();
    return true;
}
