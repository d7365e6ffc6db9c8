#pragma once
// One mesh file (".mmf") in memory: the mesh nodes of a model with their vertex buffers and
// sub-mesh records (index buffers and texture names), built while the file is read so a
// loaded mesh is ready to draw; the named oriented boxes; the file's box; and two lists of
// position-only triangle meshes. The mesh manager creates one per file name (each request,
// for a file with position-only meshes) and hands it out by handle; mesh entities draw its
// nodes.
//
// The file is a tree of chunks read through the one chunk reader: a walk never leaves its
// parent; a known chunk is read by its content from its bounded body, and a field cut short
// keeps the value it had, while the elements an array lacks are zero (colours opaque white);
// a chunk that reaches beyond its parent is read from the bytes there and ends its list;
// unknown tags are skipped by size; a size below 8 ends the list, and at the top level fails
// the load. Nothing is read past a vertex's links or a node's vertices: a sub-mesh whose
// indices reach its node's vertex count is dropped with a line, as is a position-only mesh
// whose indices or normals do not fit it.
//
// A vertex fill, an index-buffer creation or an index lock that fails ends the load as a
// failure (one line), and the manager then hands out no mesh.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/io/ByteReader.h"
#include "engine/anim/QelExportedNode.h"
#include "engine/mesh/QelExportedMesh.h"
#include "engine/mesh/QelSimpleMesh.h"
#include "engine/resource/QelRsc.h"
#include "platform/render/Device.h"

class QelMeshData : public QelRsc {
public:
    // Top-level chunks and the values of the first two.
    static constexpr uint32_t kTagMagic = 0xABCD0123;
    static constexpr uint32_t kMagic = 0x19760601;
    static constexpr uint32_t kTagVersion = 0xABCD4567;
    static constexpr uint32_t kVersion = 0x20051225;
    static constexpr uint32_t kTagFileBox = 0x09876543;
    static constexpr uint32_t kTagNamedBoxList = 0xABCD8743;
    // A weapon's blade: its tip and its base (three floats each), the points of its sword trace.
    static constexpr uint32_t kTagBladePoints = 0x09876544;
    static constexpr uint32_t kTagMeshList = 0xABCD8901;
    // A named box (its id, name and box in + 1, + 2, + 3).
    static constexpr uint32_t kTagNamedBox = 0x60541000;
    // The mesh list: a mesh node (a kind byte, then its sub-chunks), a position-only mesh (a
    // kind byte, then its sub-chunks); a chunk of another tag larger than this ends the list.
    static constexpr uint32_t kTagMeshNode = 0x50531000;
    static constexpr uint32_t kTagSimpleMesh = 0x50541000;
    static constexpr uint32_t kMaxMeshListChunk = 0x6400000;
    // Mesh-node sub-chunks.
    static constexpr uint32_t kTagNodeId = 0x50531010;
    static constexpr uint32_t kTagNodeName = 0x50531011;
    static constexpr uint32_t kTagParentId = 0x50531012;
    static constexpr uint32_t kTagParentName = 0x50531013;
    static constexpr uint32_t kTagRenderA = 0x50531116;
    static constexpr uint32_t kTagRenderB = 0x50531117;
    static constexpr uint32_t kTagTransform = 0x50532020;
    static constexpr uint32_t kTagMatrix = 0x50532021;
    static constexpr uint32_t kTagPalette = 0x50533111;
    static constexpr uint32_t kTagLinksPerVertex = 0x50533112;
    static constexpr uint32_t kTagHasColour = 0x50533113;
    static constexpr uint32_t kTagIgnoredByte = 0x50533114;
    static constexpr uint32_t kTagHasExtraSet = 0x50533115;
    static constexpr uint32_t kTagVertices = 0x50534100;
    static constexpr uint32_t kTagSubMeshList = 0x50535000;
    static constexpr uint32_t kTagAABB = 0x50536000;
    static constexpr uint32_t kTagOBB = 0x50537000;
    // Vertex sub-chunks.
    static constexpr uint32_t kTagPositions = 0x50534121;
    static constexpr uint32_t kTagNormals = 0x50534122;
    static constexpr uint32_t kTagTexCoords = 0x50534123;
    static constexpr uint32_t kTagLinks = 0x50534124;
    static constexpr uint32_t kTagColours = 0x50534125;
    static constexpr uint32_t kTagTexCoords2 = 0x50534126;  // read and discarded
    static constexpr uint32_t kTagExtraSet = 0x50534127;
    static constexpr uint32_t kTagVectors3 = 0x50534128;  // read and discarded
    // Sub-mesh chunks and their sub-chunks.
    static constexpr uint32_t kTagSubMesh = 0x50535010;
    static constexpr uint32_t kTagTriangles = 0x50535011;
    static constexpr uint32_t kTagDiffuse = 0x50535012;
    static constexpr uint32_t kTagSecondTexture = 0x50535013;
    static constexpr uint32_t kTagFlag1 = 0x50535014;
    static constexpr uint32_t kTagFlag2 = 0x50535015;
    static constexpr uint32_t kTagFlag3 = 0x50535016;
    static constexpr uint32_t kTagFourthTexture = 0x50535017;
    // Position-only mesh sub-chunks.
    static constexpr uint32_t kTagSimplePositions = 0x50541010;
    static constexpr uint32_t kTagSimpleFaces = 0x50541020;
    static constexpr uint32_t kTagSimpleIndices = 0x50541021;
    static constexpr uint32_t kTagSimpleNormals = 0x50541022;
    // A parent id from here up names a node of the same file.
    static constexpr uint16_t kFileParentId = 1000;

    QelMeshData() = default;
    ~QelMeshData() override;

    // False when already loaded or when the mesh manager finds no such file; otherwise the
    // result of the chunk loop over its bytes.
    bool Load(const MoString& name) override;
    // The chunk loop over a file's bytes, read as the file `name`; the buffers go to the
    // render device's device (none without one: the nodes then have no vertex buffers).
    bool LoadBytes(const MoString& name, const uint8_t* data, size_t size);
    // The named boxes, the nodes and both lists deleted; not loaded.
    void Unload() override;

    QelExportedMesh* GetMesh(uint16_t index) const;
    uint32_t GetMeshCount() const { return uint32_t(m_Meshes.size()); }
    const std::vector<std::unique_ptr<QelExportedMesh>>& GetMeshes() const { return m_Meshes; }
    // The box of the id; false when there is none.
    bool FindNamedBox(uint16_t id, QelOBB* out) const;
    const std::map<uint16_t, std::unique_ptr<QelNamedBox>>& GetNamedBoxes() const { return m_NamedBoxes; }
    // The kind-1 and kind-2 position-only meshes.
    const std::vector<std::unique_ptr<QelSimpleMesh>>& GetSimpleMeshes(int kind) const {
        return kind == 1 ? m_SimpleMeshes1 : m_SimpleMeshes2;
    }
    bool HasFileBox() const { return m_bHasFileBox != 0; }
    const plat::d3dx::Vector3& GetFileBoxMin() const { return m_FileBoxMin; }
    const plat::d3dx::Vector3& GetFileBoxMax() const { return m_FileBoxMax; }
    // The file the mesh was read from (its resource name may carry a suffix of the manager).
    const MoString& GetFileName() const { return m_strFileName; }
    // The blade flag and the two blade points of a weapon mesh.
    bool HasBladePoints() const { return m_bHasBladePoints != 0; }
    const plat::d3dx::Vector3& GetBladeTip() const { return m_BladeTip; }
    const plat::d3dx::Vector3& GetBladeBase() const { return m_BladeBase; }

    // After the bump option changed: the nodes stored with the extra set get the vertex
    // buffers and fourth-texture flags of a second read of the file.
    void ReloadExtendedVertexData();

    // ---- What the mesh manager reads ----
    void SetCpuAccess(bool on) { m_bCpuAccess = on ? 1 : 0; }
    bool HasPositionOnlyMeshes() const { return !m_SimpleMeshes1.empty() || !m_SimpleMeshes2.empty(); }
    // The format id of each sub-mesh's vertex buffer: the colour-and-tangent formats (18 to
    // 22) keep their tangents whatever the bump option, so their meshes need no refresh.
    std::vector<uint32_t> GetSubMeshShaderIds() const;
    void RefreshMaterials() { ReloadExtendedVertexData(); }

    // The texture name's title (no folder, no extension) with ".dds".
    static MoString TextureFileName(const MoString& name);
    // The file name's title: no folder, nothing from its last ".".
    static MoString TitleOf(const MoString& name);

private:
    // What one read needs besides the records.
    struct ReadState {
        plat::d3d::Device* device = nullptr;
        uint32_t usage = 0;
        plat::d3d::Pool pool = plat::d3d::POOL_MANAGED;
        int32_t skinningMode = 0;
        bool bump = false;
        MoString title;
        // Set when a buffer could not be made or filled: the read stops and fails.
        bool failed = false;
    };

    void ReadNamedBoxes(ByteReader body);
    void ReadMeshList(ByteReader body, ReadState& state);
    void ReadMeshNode(ByteReader body, ReadState& state);
    // False when the rest of the node is not read (the buffer could not be created).
    bool ReadVertices(ByteReader body, QelExportedMesh& node, ReadState& state);
    void ReadSubMeshes(ByteReader body, QelExportedMesh& node, std::vector<uint32_t>& maxIndices, ReadState& state);
    void ReadFaces(ByteReader body, QelExportedMesh& node, std::vector<uint32_t>& maxIndices, ReadState& state);
    void ReadSimpleMesh(ByteReader body);
    // Drops the sub-meshes whose indices reach the node's vertex count (all of them without
    // vertices), and those without triangles.
    void CheckSubMeshes(QelExportedMesh& node, const std::vector<uint32_t>& maxIndices);
    void Fail(ReadState& state, const MoString& line);

    std::vector<std::unique_ptr<QelExportedMesh>> m_Meshes;
    uint8_t m_bHasFileBox = 0;
    plat::d3dx::Vector3 m_FileBoxMin{0.0f, 0.0f, 0.0f};
    plat::d3dx::Vector3 m_FileBoxMax{0.0f, 0.0f, 0.0f};
    uint8_t m_bHasBladePoints = 0;
    plat::d3dx::Vector3 m_BladeTip{0.0f, 0.0f, 0.0f};
    plat::d3dx::Vector3 m_BladeBase{0.0f, 0.0f, 0.0f};
    uint8_t m_bCpuAccess = 0;
    std::vector<std::unique_ptr<QelSimpleMesh>> m_SimpleMeshes1;
    std::vector<std::unique_ptr<QelSimpleMesh>> m_SimpleMeshes2;
    std::map<uint16_t, std::unique_ptr<QelNamedBox>> m_NamedBoxes;
    // The node being read is a glow node.
    uint8_t m_bGlow = 0;
    MoString m_strFileName;
};
