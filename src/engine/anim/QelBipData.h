#pragma once
// One skeleton file (".mbf"): the bones with their ids, parents and rest transforms, the
// named boxes of the model, and a table of id pairs (bone index to bone id). The skeleton
// manager creates it and shares it by handle; it is only read after loading, so it has no
// lock.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/anim/QelExportedNode.h"
#include "engine/resource/QelRsc.h"

class QelBipData : public QelRsc {
public:
    // Top-level chunks.
    static constexpr uint32_t kTagValueA = 0x0987DCBA;
    static constexpr uint32_t kTagValueB = 0x0987EDCB;
    static constexpr uint32_t kTagBoneList = 0x0987ABCD;
    static constexpr uint32_t kTagPairList = 0x0975ACAD;
    static constexpr uint32_t kTagBoxList = 0x0987FCAD;
    // The bone chunk (a kind byte, then the sub-chunks) and its sub-chunks.
    static constexpr uint32_t kTagBone = 0x58361100;
    static constexpr uint32_t kTagBoneId = 0x58361101;
    static constexpr uint32_t kTagBoneName = 0x58361102;
    static constexpr uint32_t kTagParentId = 0x58361103;
    static constexpr uint32_t kTagParentName = 0x58361104;
    static constexpr uint32_t kTagRestTransform = 0x58361201;
    static constexpr uint32_t kTagRestMatrix = 0x58361202;
    static constexpr uint32_t kTagBoneBounds = 0x58361301;
    static constexpr uint32_t kTagBoneBox = 0x58361302;
    static constexpr uint32_t kTagExtraId = 0x58361401;
    // One id pair, and the base of a named box's chunk and sub-chunks.
    static constexpr uint32_t kTagPair = 0x20060720;
    static constexpr uint32_t kTagNamedBox = 0x87871500;

    using BoneMap = std::map<uint16_t, std::unique_ptr<QelExportedNode>>;
    using BoxList = std::vector<std::unique_ptr<QelNamedBox>>;
    using PairMap = std::map<uint16_t, uint16_t>;

    QelBipData() = default;
    ~QelBipData() override;

    // False when already loaded or when the skeleton manager finds no such file; otherwise
    // the result of the chunk loop.
    bool Load(const MoString& name) override;
    void Unload() override;
    // The chunk loop over a file's bytes: false when a top-level chunk's size is below 8.
    // The resource takes the name only when the loop succeeded.
    bool LoadBytes(const MoString& name, const uint8_t* data, size_t size);

    // The bone of that id, or null.
    const QelExportedNode* GetBone(uint16_t id) const;
    const BoneMap& GetBones() const { return m_Bones; }
    const BoxList& GetNamedBoxes() const { return m_NamedBoxes; }
    const PairMap& GetIdPairs() const { return m_IdPairs; }

private:
    void ReadBones(ByteReader body);
    void ReadBone(ByteReader body);
    void ReadPairs(ByteReader body);
    void ReadBoxes(ByteReader body);

    BoneMap m_Bones;
    BoxList m_NamedBoxes;
    PairMap m_IdPairs;
};
