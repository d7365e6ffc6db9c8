/*
 * Parses a chunked mesh file into vertex buffers, index buffers, material records, named boxes and
 * position-only meshes held by QelMeshData. Load maps the file through the mesh manager and hands
 * the bytes to LoadBytes, which walks the top-level chunks; each mesh node then goes through
 * ReadVertices, ReadSubMeshes and ReadFaces, and finally CheckSubMeshes, which drops sub-meshes
 * whose indices reach past the vertex count. One ReadState carries the device, pool, usage,
 * skinning mode and bump option through a load, and its failed flag, set once by Fail, stops every
 * chunk walk. Short arrays are read as far as the bytes go and the rest is zero, while an index
 * buffer or vertex fill that fails ends the whole load.
 */
#include "engine/mesh/QelMeshData.h"

#include <algorithm>
#include <new>

#include "common/file/Chunk.h"
#include "common/file/MoMappedFile.h"
#include "common/file/MoStreamUtil.h"
#include "common/log/QelLog.h"
#include "common/string/MoString.h"
#include "common/thread/QelAutoLock.h"
#include "engine/mesh/QelSimpleVertexBuffer.h"
#include "engine/mesh/QelVertexBufferFactory.h"
#include "engine/render/QelRender.h"
#include "engine/resource/QelMeshMgr.h"
#include "platform/text/Unicode.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

// The element arrays of one vertex chunk, zero where the file has nothing.
struct VertexArrays {
    // Floats per vertex as ReadVertices reads them: positions 3, normals 3, texture coordinates 2,
    // colours 3, extra 4; each stays empty until its chunk is read.
    std::vector<float> positions, normals, texCoords, colours, extra;
    // Null until a links chunk is read; it then points at a table from AllocLinkTable for
    // CPU-skinned formats, or at the first entry of `lists` otherwise.
    QelVertexLinkList* links = nullptr;
    // For a buffer that is done with its links once filled, the lists and their links live
    // here instead of one stream-buffer block per vertex (`links` points into `lists`).
    std::vector<QelVertexLinkList> lists;
    // Every vertex's links back to back, vertex 0 first; the lists hold pointers into it.
    std::vector<QelVertexBoneLink> linkStore;
    bool seen[5] = {};  // positions, normals, texture coordinates, colours, extra set
    // Set only by a links chunk, so the empty table built later for a missing chunk still shows up
    // in the log of missing arrays.
    bool linksSeen = false;
};

// `count` elements of `floats` floats each: what the body holds, the rest zero.
std::vector<float> ReadFloatArray(ByteReader& body, uint16_t count, size_t floats) {
    // Sized and zeroed before the read, so a short body leaves zeros at the end: count 4 with 3
    // floats is 12 floats, and a 40-byte body fills only the first 10.
    std::vector<float> out(size_t(count) * floats);
    body.BytesUpTo(out.data(), out.size() * sizeof(float));
    return out;
}

// The links of every vertex: a count byte, then that many (bone index, weight) pairs, each
// read whole; the heaviest link moved to the front by swapping it with the first whenever a
// later one is strictly heavier. A vertex cut short keeps the links read whole; the vertices
// after it have none. `alloc(n)` gives the room for a vertex's n links.
template <class Alloc>
void ReadLinksInto(ByteReader& body, uint16_t count, QelVertexLinkList* table, Alloc&& alloc) {
    for (uint16_t v = 0; v < count; ++v) {
        uint8_t k = 0;
        // A vertex with no count byte ends the walk, and it and the later entries keep their table
        // defaults.
        if (!body.Whole(k)) break;
        // Six bytes a link, so only the links that fit in what remains are read: k = 3 with 13
        // bytes left gives 13 / 6 = 2, the vertex keeps 2 links and the loop stops further down.
        const uint8_t whole = uint8_t(std::min<size_t>(k, body.Remaining() / 6));
        QelVertexLinkList& list = table[v];
        if (whole) {
            // `alloc` runs only for a vertex with at least one whole link; a count byte of zero
            // leaves the list at its default.
            list.links = alloc(whole);
            for (uint8_t j = 0; j < whole; ++j) {
                list.links[j] = QelVertexBoneLink{};
                body.Whole(list.links[j].bone);
                body.Whole(list.links[j].weight);
            }
            list.count = whole;
            // One pass that ends with the heaviest link first but reorders the rest: weights 0.2,
            // 0.5, 0.3 become 0.5, 0.2, 0.3. Of equal weights the earlier link stays in front.
            for (uint8_t j = 1; j < whole; ++j)
                if (list.links[j].weight > list.links[0].weight) std::swap(list.links[0], list.links[j]);
        }
        // Stops after the cut-short vertex, because the bytes after it cannot belong to the next
        // vertex.
        if (whole < k) break;
    }
}

// The table a CPU-skinned buffer keeps: the table and each vertex's links are blocks of the
// stream-buffer pool, which the buffer gives back one by one.
QelVertexLinkList* ReadLinkTable(ByteReader& body, uint16_t count) {
    // One list per vertex; each vertex with links then gets its own pool block of n links.
    QelVertexLinkList* table = QelSimpleVertexBuffer::AllocLinkTable(count);
    ReadLinksInto(body, count, table, [](uint8_t n) {
        return reinterpret_cast<QelVertexBoneLink*>(MoStreamUtil::AllocBuffer(n * sizeof(QelVertexBoneLink)));
    });
    return table;
}

// The links of a buffer that only interleaves them: every vertex's links in one array.
void ReadLinksOnce(ByteReader& body, uint16_t count, VertexArrays& a) {
    // Resets the lists to `count` defaults so vertices after an early stop have no links.
    a.lists.assign(count, QelVertexLinkList{});
    // Six bytes a link at least, so the store never grows while the lists point into it.
    a.linkStore.clear();
    a.linkStore.reserve(body.Remaining() / 6);
    ReadLinksInto(body, count, a.lists.data(), [&a](uint8_t n) {
        // Appends n links and returns the first: vertex 0 with 3 links takes entries 0 to 2, the
        // next vertex starts at entry 3.
        const size_t at = a.linkStore.size();
        a.linkStore.resize(at + n);
        return a.linkStore.data() + at;
    });
    // The lists must not be resized after this, or `links` would point at freed storage.
    a.links = a.lists.data();
}

bool ReadByte(ByteReader& body, uint8_t& out) { return body.Whole(out); }

// The names the arrays of a vertex chunk have, for the line about missing ones.
constexpr const char16_t* kArrayNames[5] = {u"positions", u"normals", u"texture coordinates", u"colours", u"tangents"};

}  // namespace

// Unload does nothing on an object that was never loaded.
QelMeshData::~QelMeshData() { Unload(); }

// ---- Names ------------------------------------------------------------------------------------

MoString QelMeshData::TitleOf(const MoString& name) {
    // Both separators count, and the extension is cut after the folder is gone:
    // "data\\mesh\\sword.v2.msh" gives "sword.v2", and a name with no dot is kept whole.
    const size_t slash = name.find_last_of(u"\\/");
    MoString file = slash == MoString::npos ? name : name.substr(slash + 1);
    const size_t dot = file.find_last_of(u'.');
    if (dot != MoString::npos) file.resize(dot);
    return file;
}

MoString QelMeshData::TextureFileName(const MoString& name) {
    // An empty name stays empty, so callers can tell that no texture was named; "tex/rock.tga"
    // gives "rock.dds".
    if (name.empty()) return name;
    return TitleOf(name) + u".dds";
}

// ---- Loading ----------------------------------------------------------------------------------

bool QelMeshData::Load(const MoString& name) {
    // A loaded object refuses a second load; Unload must come first.
    if (IsLoaded()) return false;
    QelMeshMgr* manager = QelMeshMgr::GetInstance();
    MoMappedFile file;
    if (!manager || !manager->LoadFileData(file, name)) return false;
    // The mapping is closed after parsing, whether or not the parse succeeded.
    const bool result = LoadBytes(name, file.GetData(), file.GetSize());
    file.Close();
    return result;
}

bool QelMeshData::LoadBytes(const MoString& name, const uint8_t* data, size_t size) {
    SetName(name);
    // ReloadExtendedVertexData loads this name again.
    m_strFileName = name;
    ReadState state;
    state.device = QelRender::GetD3DDevice();
    // CPU access picks dynamic system memory; otherwise a D3DEx device picks write-only
    // default-pool buffers; otherwise ReadState keeps its defaults. Index buffers use the same
    // choice.
    if (m_bCpuAccess) {
        state.usage = USAGE_DYNAMIC;
        state.pool = POOL_SYSTEMMEM;
    } else if (QelRender::IsD3DEx()) {
        state.usage = USAGE_WRITEONLY;
        state.pool = POOL_DEFAULT;
    }
    // Without a mesh manager the skinning mode and bump option keep their ReadState defaults.
    if (const QelMeshMgr* meshes = QelMeshMgr::GetInstance()) {
        state.skinningMode = meshes->GetSkinningMode();
        state.bump = meshes->GetBump();
    }
    // Node names are made as title@name from this.
    state.title = TitleOf(name);

    ChunkReader top(data, size);
    Chunk chunk;
    while (!state.failed && top.NextClamped(chunk)) {
        switch (chunk.tag) {
        case kTagMagic: {
            uint32_t value = 0;
            // A wrong value is only logged and the parse goes on.
            if (chunk.body.Whole(value) && value != kMagic)
                QelLogWriteError(u"QelLib::QelMeshData::ReadMagic", 176, u"[QelMeshData::ReadMagic] different file unique number");
            break;
        }
        case kTagVersion: {
            uint32_t value = 0;
            if (chunk.body.Whole(value) && value != kVersion)
                QelLogWriteError(u"QelLib::QelMeshData::ReadVersion", 191, u"[QelMeshData::ReadVersion] different file version");
            break;
        }
        case kTagFileBox:
            // The && makes the max corner be read only after the min corner was read.
            qelmodel::ReadVector(chunk.body, m_FileBoxMin) && qelmodel::ReadVector(chunk.body, m_FileBoxMax);
            m_bHasFileBox = 1;
            break;
        case kTagNamedBoxList: ReadNamedBoxes(chunk.body); break;
        case kTagBladePoints:
            // True only when both points were read whole.
            m_bHasBladePoints = qelmodel::ReadVector(chunk.body, m_BladeTip) &&
                                qelmodel::ReadVector(chunk.body, m_BladeBase);
            break;
        case kTagMeshList: ReadMeshList(chunk.body, state); break;
        default: break;
        }
    }
    // Marked loaded even when the parse failed, so Unload frees the partial data and a further
    // Load returns false until then.
    SetLoaded(true);
    if (top.Failed())
        QelLogPrintf(u"[QelMeshData::Load] %s: %s", name, plat::Utf8ToUtf16(top.Error()).value_or(u""));
    // Success needs both a chunk walk without error and no call to Fail.
    return !top.Failed() && !state.failed;
}

void QelMeshData::Fail(ReadState& state, const MoString& line) {
    // Only the first failure is logged; later calls do nothing.
    if (state.failed) return;
    state.failed = true;
    QelLogPrintf(u"%s", line);
}

void QelMeshData::ReadNamedBoxes(ByteReader body) {
    ChunkReader list(body);
    Chunk chunk;
    while (list.NextClamped(chunk)) {
        if (chunk.tag != kTagNamedBox) continue;
        auto box = std::make_unique<QelNamedBox>();
        box->Read(chunk.body, kTagNamedBox);
        const uint16_t id = box->id;
        // Keyed by id, as FindNamedBox looks boxes up.
        m_NamedBoxes.emplace(id, std::move(box));
    }
}

void QelMeshData::ReadMeshList(ByteReader body, ReadState& state) {
    ChunkReader list(body);
    Chunk chunk;
    while (!state.failed && list.NextClamped(chunk)) {
        if (chunk.tag == kTagMeshNode)
            ReadMeshNode(chunk.body, state);
        else if (chunk.tag == kTagSimpleMesh)
            ReadSimpleMesh(chunk.body);
        else if (chunk.size > kMaxMeshListChunk)
            break;
    }
}

void QelMeshData::ReadMeshNode(ByteReader body, ReadState& state) {
    // Cleared per node so one glow node does not mark the next; ReadFaces reads it to pick the
    // texture slot.
    m_bGlow = 0;
    auto node = std::make_unique<QelExportedMesh>();
    uint8_t kind = 0;
    // The first byte of the node is this kind; a value other than 2 leaves the default.
    if (body.Whole(kind) && kind == 2) node->kind = 2;
    // The largest index of each sub-mesh, checked against the vertices once the node is read.
    std::vector<uint32_t> maxIndices;
    ChunkReader walk(body);
    Chunk chunk;
    MoString text;
    bool whole = true;
    // A vertex buffer that could not be created sets `whole` false and ends this node's walk; the
    // node is still checked and kept.
    while (whole && !state.failed && walk.NextClamped(chunk)) {
        ByteReader& b = chunk.body;
        switch (chunk.tag) {
        case kTagNodeId: b.Whole(node->id); break;
        case kTagNodeName:
            if (qelmodel::ReadString(b, text)) {
                node->name = state.title + u"@" + text;
                // Found in any case: "Blade_glow" turns glow on, and its diffuse texture goes to
                // the glow slot.
                m_bGlow = ToUpperString(text).find(u"_GLOW") != MoString::npos ? 1 : 0;
            }
            break;
        case kTagParentId: b.Whole(node->parentId); break;
        case kTagParentName:
            if (qelmodel::ReadString(b, text))
                node->parentName = node->parentId < kFileParentId ? text : state.title + u"@" + text;
            break;
        case kTagRenderA: {
            uint8_t v = 0;
            if (ReadByte(b, v)) {
                node->hasRenderA = 1;
                node->renderA = v;
            }
            break;
        }
        case kTagRenderB: {
            uint8_t v = 0;
            if (ReadByte(b, v)) {
                node->hasRenderB = 1;
                node->renderB = v;
            }
            break;
        }
        case kTagTransform:
            qelmodel::ReadVector(b, node->position) && qelmodel::ReadQuaternion(b, node->rotation) &&
                qelmodel::ReadVector(b, node->scale);
            break;
        case kTagMatrix: qelmodel::ReadMatrix43(b, node->matrix); break;
        case kTagPalette: {
            uint16_t n = 0;
            if (!b.Whole(n)) break;
            // Zeroed first, then up to two bytes an entry are read, so a short body leaves zero
            // entries.
            node->palette.assign(n, 0);
            b.BytesUpTo(node->palette.data(), size_t(n) * 2);
            break;
        }
        case kTagLinksPerVertex: {
            uint8_t v = 0;
            if (ReadByte(b, v)) node->linksPerVertex = v;
            break;
        }
        case kTagHasColour: ReadByte(b, node->hasColour); break;
        case kTagHasExtraSet: ReadByte(b, node->hasExtraSet); break;
        // The factory uses linksPerVertex, hasColour and hasExtraSet, so those chunks must come
        // before this one.
        case kTagVertices: whole = ReadVertices(b, *node, state); break;
        case kTagSubMeshList: ReadSubMeshes(b, *node, maxIndices, state); break;
        case kTagAABB: {
            // Starts from the current bounds, so a corner that is not read keeps its old value.
            dx::Vector3 low = node->aabb.GetMin(), high = node->aabb.GetMax();
            qelmodel::ReadVector(b, low) && qelmodel::ReadVector(b, high);
            node->aabb.Set(low, high);
            break;
        }
        case kTagOBB: qelmodel::ReadOBB(b, node->obb); break;
        default: break;
        }
    }
    // Runs even when the walk stopped early, dropping sub-meshes that no vertices back.
    CheckSubMeshes(*node, maxIndices);
    m_Meshes.push_back(std::move(node));
}

bool QelMeshData::ReadVertices(ByteReader body, QelExportedMesh& node, ReadState& state) {
    uint16_t count = 0;
    // A missing count leaves 0.
    body.Whole(count);
    // Tangents pass without a colour only while the bump option is on; the node keeps what
    // the file says.
    const bool colour = node.hasColour != 0;
    // hasExtraSet 1 with no colour and bump off gives false, so the factory picks a format without
    // the extra set.
    const bool extra = node.hasExtraSet != 0 && (colour || state.bump);
    std::unique_ptr<QelVertexBuffer> buffer(
        QelVertexBufferFactory::CreateVB(state.skinningMode, node.linksPerVertex, colour, extra));
    // No format fits: the node gets no vertex buffer, the walk goes on, and CheckSubMeshes drops
    // all its sub-meshes because the vertex count is 0.
    if (!buffer) return true;
    // Returns without Fail, so only this node's walk stops and the load's result is not changed.
    if (Failed(buffer->Create(state.device, count, state.usage, state.pool))) return false;

    const int32_t format = buffer->GetFormatId();
    // The format id indexes the table of layouts, which says what the buffer interleaves.
    const QelVertexLayout& layout = kQelVertexFormats[format].layout;
    // The CPU-skinned buffers keep the table; the others are done with it once filled.
    const bool cpuSkinned = format <= 1;
    VertexArrays a;
    ChunkReader walk(body);
    Chunk chunk;
    while (walk.NextClamped(chunk)) {
        switch (chunk.tag) {
        case kTagPositions: a.positions = ReadFloatArray(chunk.body, count, 3), a.seen[0] = true; break;
        case kTagNormals: a.normals = ReadFloatArray(chunk.body, count, 3), a.seen[1] = true; break;
        case kTagTexCoords: a.texCoords = ReadFloatArray(chunk.body, count, 2), a.seen[2] = true; break;
        case kTagColours: a.colours = ReadFloatArray(chunk.body, count, 3), a.seen[3] = true; break;
        case kTagExtraSet: a.extra = ReadFloatArray(chunk.body, count, 4), a.seen[4] = true; break;
        case kTagLinks:
            if (a.links) break;  // the first list of links counts
            if (cpuSkinned)
                a.links = ReadLinkTable(chunk.body, count);
            else
                ReadLinksOnce(chunk.body, count, a);
            a.linksSeen = true;
            break;
        default: break;  // among them the two arrays read and discarded
        }
    }

    // Links are needed when the layout interleaves them, or when a CPU-skinned format has links
    // per vertex.
    const bool wantsLinks = layout.links > 0 || (cpuSkinned && node.linksPerVertex > 0);
    // An array the format reads and the chunk lacks is read as zeros (colours as white).
    const bool wants[5] = {true, true, true, layout.colour, layout.tangent};
    MoString missing;
    for (int i = 0; i < 5; ++i)
        if (wants[i] && !a.seen[i]) missing += (missing.empty() ? u"" : u", ") + MoString(kArrayNames[i]);
    if (wantsLinks && !a.linksSeen) missing += (missing.empty() ? u"" : u", ") + MoString(u"bone links");
    if (!missing.empty()) QelLogPrintf(u"[QelMeshData::ReadVertices] %s: no %s, read as zeros", node.name, missing);
    // Gives a missing array count × floats zeros, so BuildVertices always gets one element per
    // vertex.
    auto orZeros = [count](std::vector<float>& v, size_t floats) {
        if (v.empty()) v.assign(size_t(count) * floats, 0.0f);
        return v.data();
    };
    // A table is always passed; with no links chunk each vertex gets an empty list.
    if (!a.links) {
        if (cpuSkinned) {
            a.links = QelSimpleVertexBuffer::AllocLinkTable(count);
        } else {
            a.lists.assign(count, QelVertexLinkList{});
            a.links = a.lists.data();
        }
    }
    const Result filled = buffer->BuildVertices(orZeros(a.positions, 3), orZeros(a.normals, 3), orZeros(a.texCoords, 2),
                                                a.seen[3] ? a.colours.data() : nullptr, orZeros(a.extra, 4), a.links);
    if (Failed(filled)) {
        Fail(state, FormatString(u"[QelMeshData::ReadVertices] %s: the vertex buffer could not be filled (%d)",
                                 node.name, filled));
        return false;
    }
    // The device copy is made only after the vertices and links are filled in.
    if (cpuSkinned && node.linksPerVertex > 0)
        static_cast<QelSimpleVertexBuffer*>(buffer.get())->CreateDeviceBuffer(state.device);
    node.SetVertexBuffer(std::move(buffer));
    return true;
}

void QelMeshData::ReadSubMeshes(ByteReader body, QelExportedMesh& node, std::vector<uint32_t>& maxIndices,
                                ReadState& state) {
    ChunkReader list(body);
    Chunk chunk;
    while (!state.failed && list.NextClamped(chunk))
        if (chunk.tag == kTagSubMesh) ReadFaces(chunk.body, node, maxIndices, state);
}

void QelMeshData::ReadFaces(ByteReader body, QelExportedMesh& node, std::vector<uint32_t>& maxIndices,
                            ReadState& state) {
    try {
        uint16_t faces = 0;
        body.Whole(faces);
        auto record = std::unique_ptr<QelMaterialInfo>(new (__FILE__, __LINE__) QelMaterialInfo);
        record->m_nPrimitiveCount = faces;
        uint32_t maxIndex = 0;
        MoString text;
        ChunkReader walk(body);
        Chunk chunk;
        while (!state.failed && walk.NextClamped(chunk)) {
            ByteReader& b = chunk.body;
            switch (chunk.tag) {
            case kTagTriangles: {
                if (record->m_pIndexBuffer) break;  // the first list of triangles counts
                // Three 16-bit indices a face, counted in 16 bits.
                if (uint32_t(faces) * 3 > 0xFFFF) {
                    QelLogPrintf(u"[QelMeshData::ReadFaces] %s: %d faces are more than 16-bit indices count", node.name,
                                 int32_t(faces));
                    break;
                }
                // Fits in 16 bits after the check: 21845 faces give 65535 indices, while 21846
                // would give 65538 and are refused, and that sub-mesh, left with no index buffer,
                // is dropped later.
                const uint16_t indices = uint16_t(faces * 3);
                Result r = record->CreateIndexBuffer(state.device, indices, state.usage, state.pool);
                if (Succeeded(r) && QelRender::IsD3DEx()) r = record->CreateIndexCopy(state.device);
                // On D3DEx the indices are written to the copy, and RestoreIndices is called
                // afterwards.
                IndexBuffer* target = record->m_pIndexCopy ? record->m_pIndexCopy : record->m_pIndexBuffer;
                void* data = nullptr;
                if (Succeeded(r) && target) r = target->Lock(0, 0, &data, 0);
                // Returns before AddSubMesh, so the record is freed and the sub-mesh list stays in
                // step with maxIndices.
                if (Failed(r) || !data) {
                    Fail(state, FormatString(u"[QelMeshData::ReadFaces] %s: the index buffer could not be made (%d)",
                                             node.name, Failed(r) ? r : ERR_INVALIDCALL));
                    return;
                }
                auto* out = static_cast<uint16_t*>(data);
                b.BytesUpTo(out, size_t(indices) * 2);
                // The largest index is checked against the vertex count by CheckSubMeshes.
                for (uint16_t i = 0; i < indices; ++i) maxIndex = std::max<uint32_t>(maxIndex, out[i]);
                target->Unlock();
                if (record->m_pIndexCopy) {
                    r = record->RestoreIndices();
                    if (Failed(r)) {
                        Fail(state, FormatString(u"[QelMeshData::ReadFaces] %s: the index buffer could not be made (%d)",
                                                 node.name, r));
                        return;
                    }
                }
                break;
            }
            case kTagDiffuse: {
                if (!qelmodel::ReadString(b, text)) break;
                const MoString file = TextureFileName(text);
                // "tex/iron.tga" gives "iron.dds" in the glow or diffuse slot, then "iron_s.dds",
                // "iron_r.dds" and the rest beside it.
                record->m_Names[m_bGlow ? QelMaterialInfo::kGlow : QelMaterialInfo::kDiffuse] = file;
                const MoString title = TitleOf(file);
                // An empty name leaves the slot empty and names no companion textures.
                if (file.empty()) break;
                record->m_Names[QelMaterialInfo::kSpecular] = title + u"_s.dds";
                record->m_Names[QelMaterialInfo::kReflect] = title + u"_r.dds";
                record->m_Names[QelMaterialInfo::kSkinUn] = title + u"_un.dds";
                record->m_Names[QelMaterialInfo::kSkinEn] = title + u"_en.dds";
                record->m_Names[QelMaterialInfo::kCross] = title + u"_x.dds";
                break;
            }
            case kTagSecondTexture:
                if (qelmodel::ReadString(b, text)) record->m_Names[QelMaterialInfo::kSecond] = TextureFileName(text);
                break;
            case kTagFlag1: {
                uint8_t v = 0;
                if (ReadByte(b, v)) record->m_bTwoSided = v == 1;
                break;
            }
            case kTagFlag2: {
                uint8_t v = 0;
                if (ReadByte(b, v)) record->m_bAlpha = v == 1;
                break;
            }
            case kTagFlag3: {
                uint8_t v = 0;
                if (ReadByte(b, v)) record->m_bAlphaTest = v == 1;
                break;
            }
            case kTagFourthTexture:
                if (qelmodel::ReadString(b, text)) {
                    record->m_Names[QelMaterialInfo::kFourth] = TextureFileName(text);
                    // Usable only for a non-empty name while the bump option is on.
                    record->m_bFourthUsable = !text.empty() && state.bump;
                }
                break;
            default: break;
            }
        }
        record->m_bGlow = m_bGlow;
        node.AddSubMesh(std::move(record));
        // Pushed together with the record, so entry i of maxIndices belongs to sub-mesh i.
        maxIndices.push_back(maxIndex);
    } catch (const std::bad_alloc& e) {
        QelLogPrintf(u"%d : [%s] Failed : new %s", 735, u"QelLib::QelMeshData::ReadFaces",
                     plat::Utf8ToUtf16(e.what()).value_or(u""));
    }
}

void QelMeshData::CheckSubMeshes(QelExportedMesh& node, const std::vector<uint32_t>& maxIndices) {
    const QelVertexBuffer* buffer = node.GetVertexBuffer();
    const uint32_t vertices = buffer ? buffer->GetVertexCount() : 0;
    QelAutoLock lock(node.lock, __FILE__, __LINE__);
    auto& records = node.subMeshes;
    size_t kept = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        QelMaterialInfo* record = records[i].get();
        const uint32_t maxIndex = i < maxIndices.size() ? maxIndices[i] : 0;
        // With 100 vertices a largest index of 99 is kept and 100 is dropped; a node without
        // vertices drops every sub-mesh.
        const bool ok = record && record->m_pIndexBuffer && vertices > 0 && maxIndex < vertices;
        if (!ok) {
            QelLogPrintf(u"[QelMeshData::ReadFaces] %s: sub-mesh %d dropped: its triangles name vertex %d of %d",
                         node.name, int32_t(i), int32_t(maxIndex), int32_t(vertices));
            continue;
        }
        // Moves kept records forward in their order, so the list is compacted in place.
        records[kept++] = std::move(records[i]);
    }
    records.resize(kept);
}

void QelMeshData::ReadSimpleMesh(ByteReader body) {
    uint8_t kind = 0;
    // The kind byte comes first but is checked only after the whole body is read.
    body.Whole(kind);
    auto mesh = std::make_unique<QelSimpleMesh>();
    uint32_t normals = 0;
    ChunkReader walk(body);
    Chunk chunk;
    while (walk.NextClamped(chunk)) {
        if (chunk.tag == kTagSimplePositions) {
            uint16_t n = 0;
            if (!chunk.body.Whole(n)) continue;
            mesh->m_nVertexCount = n;
            // Zero-filled first, then filled from what the chunk holds.
            mesh->m_Positions.assign(n, dx::Vector3{0.0f, 0.0f, 0.0f});
            chunk.body.BytesUpTo(mesh->m_Positions.data(), size_t(n) * sizeof(dx::Vector3));
        } else if (chunk.tag == kTagSimpleFaces) {
            uint16_t faces = 0;
            if (!chunk.body.Whole(faces)) continue;
            mesh->m_nFaceCount = faces;
            mesh->m_nIndexCount = uint32_t(faces) * 3;
            mesh->m_Indices.assign(mesh->m_nIndexCount, 0);
            ChunkReader inner(chunk.body);
            Chunk part;
            while (inner.NextClamped(part)) {
                if (part.tag == kTagSimpleIndices) {
                    part.body.BytesUpTo(mesh->m_Indices.data(), mesh->m_Indices.size() * 2);
                } else if (part.tag == kTagSimpleNormals) {
                    // Counts whole vectors only: 10 faces with room for 8 vectors give 8, and the
                    // mesh is dropped below.
                    normals = uint32_t(std::min<size_t>(faces, part.body.Remaining() / sizeof(dx::Vector3)));
                    mesh->m_FaceNormals.assign(faces, dx::Vector3{0.0f, 0.0f, 0.0f});
                    part.body.BytesUpTo(mesh->m_FaceNormals.data(), size_t(normals) * sizeof(dx::Vector3));
                }
            }
        }
    }
    if (kind != 1 && kind != 2) {
        QelLogWriteError(u"QelLib::QelMeshData::ReadMeshList", 248, u"[QelMeshData::ReadMeshList] invaild index NFMesh");
        return;
    }
    const bool indicesFit = std::all_of(mesh->m_Indices.begin(), mesh->m_Indices.end(),
                                        [&](uint16_t i) { return i < mesh->m_nVertexCount; });
    // Dropped when any index is not below the vertex count or when there are fewer normals than
    // faces; with no normals chunk only a mesh of 0 faces passes.
    if (!indicesFit || normals != mesh->m_nFaceCount) {
        QelLogPrintf(u"[QelMeshData::ReadMeshList] a position-only mesh of %d vertices and %d faces with %d normals "
                     u"does not fit its indices or normals; dropped",
                     int32_t(mesh->m_nVertexCount), int32_t(mesh->m_nFaceCount), int32_t(normals));
        return;
    }
    (kind == 1 ? m_SimpleMeshes1 : m_SimpleMeshes2).push_back(std::move(mesh));
}

// ---- After loading ----------------------------------------------------------------------------

void QelMeshData::Unload() {
    // Clears what a load fills and allows Load again.
    if (!IsLoaded()) return;
    m_NamedBoxes.clear();
    m_Meshes.clear();
    m_SimpleMeshes1.clear();
    m_SimpleMeshes2.clear();
    SetLoaded(false);
}

QelExportedMesh* QelMeshData::GetMesh(uint16_t index) const {
    // An index past the end gives null.
    return index < m_Meshes.size() ? m_Meshes[index].get() : nullptr;
}

bool QelMeshData::FindNamedBox(uint16_t id, QelOBB* out) const {
    const auto it = m_NamedBoxes.find(id);
    if (it == m_NamedBoxes.end()) return false;
    // `out` may be null to test only whether the id exists.
    if (out) *out = it->second->box;
    return true;
}

std::vector<uint32_t> QelMeshData::GetSubMeshShaderIds() const {
    std::vector<uint32_t> ids;
    for (const auto& node : m_Meshes) {
        const QelVertexBuffer* buffer = node->GetVertexBuffer();
        if (!buffer) continue;
        // One id per sub-mesh, each the node's format id; a node without a vertex buffer adds
        // none.
        for (size_t i = 0; i < node->subMeshes.size(); ++i) ids.push_back(uint32_t(buffer->GetFormatId()));
    }
    return ids;
}

void QelMeshData::ReloadExtendedVertexData() {
    const bool any = std::any_of(m_Meshes.begin(), m_Meshes.end(), [](const auto& n) { return n->hasExtraSet != 0; });
    // Nothing is reloaded unless some node has the extra set.
    if (!any) return;
    QelMeshData copy;
    copy.SetCpuAccess(m_bCpuAccess != 0);
    // The fresh load reads the mesh manager's current skinning mode and bump option, so a changed
    // option takes effect.
    if (!copy.Load(m_strFileName)) return;
    // Nodes and sub-meshes are matched by position in both objects.
    for (size_t i = 0; i < m_Meshes.size() && i < copy.m_Meshes.size(); ++i) {
        QelExportedMesh& node = *m_Meshes[i];
        QelExportedMesh& fresh = *copy.m_Meshes[i];
        if (!node.hasExtraSet) continue;
        // The fresh buffer moves into this node; the copy frees all the rest when it goes out of
        // scope.
        node.SetVertexBuffer(fresh.TakeVertexBuffer());
        QelAutoLock lock(node.lock, __FILE__, __LINE__);
        for (size_t s = 0; s < node.subMeshes.size() && s < fresh.subMeshes.size(); ++s)
            if (node.subMeshes[s] && fresh.subMeshes[s])
                node.subMeshes[s]->m_bFourthUsable = fresh.subMeshes[s]->m_bFourthUsable;
    }
}

// ---- QelExportedMesh --------------------------------------------------------------------------

void QelExportedMesh::SetVertexBuffer(std::unique_ptr<QelVertexBuffer> buffer) {
    // Taken so that readers under the same lock never see a buffer half swapped.
    QelAutoLock guard(lock, __FILE__, __LINE__);
    vertexBuffer = std::move(buffer);
}

std::unique_ptr<QelVertexBuffer> QelExportedMesh::TakeVertexBuffer() {
    QelAutoLock guard(lock, __FILE__, __LINE__);
    return std::move(vertexBuffer);
}

void QelExportedMesh::AddSubMesh(std::unique_ptr<QelMaterialInfo> record) {
    QelAutoLock guard(lock, __FILE__, __LINE__);
    subMeshes.push_back(std::move(record));
}
