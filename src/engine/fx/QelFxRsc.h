#pragma once
// The resources the effect resource manager makes: the bytes of an effect file, lent out as
// up to four read streams at a time, and the two definition files that list effect files
// against mesh nodes or bones.
//
// A stream holds a counted reference to the bytes it reads, so dropping the main data (after
// a failed load) never frees bytes another thread's stream still reads.
#include <memory>
#include <string_view>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "engine/resource/QelRsc.h"

class QelFxRsc : public QelRsc {
public:
    static constexpr int kSlots = 4;
    using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

    class Stream {
    public:
        Stream() = default;
        explicit Stream(Bytes bytes) : bytes_(std::move(bytes)) {}
        const uint8_t* Data() const { return bytes_ ? bytes_->data() : nullptr; }
        size_t Size() const { return bytes_ ? bytes_->size() : 0; }

    private:
        Bytes bytes_;
    };

    QelFxRsc() = default;
    ~QelFxRsc() override = default;
    bool Load(const MoString& name) override;
    void Unload() override {}
    // Slot index in *slot, -1 with the error line when all four are lent out (the caller
    // then reads its own stream over the same bytes).
    Stream GetStream(int32_t* slot);
    void ReleaseStream(int32_t slot);
    // Drops the main data and gives the slot back; the manager forgets the resource, so a
    // later load reads the file again.
    void ReleaseStreamAndData(int32_t slot);
    // The bytes without a file (the tools and tests).
    void SetData(std::vector<uint8_t> bytes);
    size_t DataSize() const;

private:
    QelThreadLock m_Lock;
    Bytes m_Data;
    bool m_InUse[kSlots] = {};
    int32_t m_nLastSlot = 0;
};

// A file or node name of at most 255 units; longer text leaves it empty.
struct QelFxFixedName {
    static constexpr size_t kCapacity = 255;
    MoString text;
    void Set(std::u16string_view value) { text = value.size() <= kCapacity ? MoString(value) : MoString(); }
};

class FxXMLNode;

// A definition file (".ofx", ".afx", ".bfx"): read once, by the class's own LoadBytes.
class QelFxDefinitionRsc : public QelRsc {
public:
    bool Load(const MoString& name) final;
    void Unload() override {}
    // Reads a definition from bytes; false without a root element.
    virtual bool LoadBytes(const uint8_t* data, size_t size) = 0;
};

class QelFxMeshDefRsc : public QelFxDefinitionRsc {
public:
    struct Pair {
        QelFxFixedName effect;
        QelFxFixedName node;
    };
    bool LoadBytes(const uint8_t* data, size_t size) override;

    QelFxFixedName m_BoneFile;
    std::vector<QelFxFixedName> m_MeshFiles;
    std::vector<QelFxFixedName> m_AniFiles;
    std::vector<Pair> m_Pairs;
};

class QelFxBoneDefRsc : public QelFxDefinitionRsc {
public:
    struct Pair {
        QelFxFixedName effect;
        std::vector<QelFxFixedName> unused;
        QelFxFixedName bone;
        int32_t boneIndex = -1;
    };
    bool LoadBytes(const uint8_t* data, size_t size) override;

    QelFxFixedName m_BoneFile;
    std::vector<QelFxFixedName> m_AniFiles;
    std::vector<Pair> m_Pairs;
};
