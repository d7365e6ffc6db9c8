#pragma once
// One animation file (".maf"): a frame count, a frame rate and, for every animated node, a
// position, a rotation and a scale track. Every track of more than one key is resampled
// while it is read to one key per frame, so that the controller finds the two keys around a
// time by a division instead of a search.
//
// The animation manager creates it and shares it by handle. The controller reads it on the
// main thread (or a worker job) while a loader thread may be reading another animation; the
// node map and every track are reached under the animation's own lock.
#include <cstdint>
#include <map>
#include <memory>

#include "common/thread/QelAutoLock.h"
#include "common/thread/QelThreadLock.h"
#include "engine/anim/QelExportedNode.h"
#include "engine/resource/QelRsc.h"

class QelAniData : public QelRsc {
public:
    // Top-level chunks.
    static constexpr uint32_t kTagMagic = 0x09090909;
    static constexpr uint32_t kTagVersion = 0x38383838;
    static constexpr uint32_t kTagFrameCount = 0x10381038;
    static constexpr uint32_t kTagFramesPerSecond = 0x12345678;
    static constexpr uint32_t kTagNodeList = 0x89498949;
    // The node chunk and its sub-chunks.
    static constexpr uint32_t kTagNode = 0x70003000;
    static constexpr uint32_t kTagNodeId = 0x70003010;
    static constexpr uint32_t kTagNodeName = 0x70003020;
    static constexpr uint32_t kTagPositionTrack = 0x70003030;
    static constexpr uint32_t kTagRotationTrack = 0x70003040;
    static constexpr uint32_t kTagScaleTrack = 0x70003050;
    // The values a saved file carries; a read file's are not compared with anything.
    static constexpr uint32_t kMagic = 0x19741031;
    static constexpr uint32_t kVersion = 0x20051225;
    // Keys per file in position or scale and in rotation tracks.
    static constexpr size_t kVectorKeyBytes = 14;
    static constexpr size_t kRotationKeyBytes = 18;
    // The resampled keys one file may ask for in all its tracks (some 64 MiB): frame numbers
    // near 65535 on many nodes would otherwise ask for gigabytes.
    static constexpr uint64_t kMaxResampledKeys = 4194304;

    QelAniData() = default;
    ~QelAniData() override;

    // False when already loaded or when the animation manager finds no such file; otherwise
    // the result of the chunk loop.
    bool Load(const MoString& name) override;
    void Unload() override;
    // Writes the animation as it is in memory (one key per frame, or the single key of a
    // constant track). False when the name has no ANSI form of at most 255 bytes, when a
    // track holds more keys than a file can count, or when the file cannot be created.
    bool Save(const MoString& fileName) override;
    // The chunk loop over a file's bytes (the name for the log and the resource): false when
    // a top-level chunk's size is below 8 or the tracks would pass kMaxResampledKeys.
    bool LoadBytes(const MoString& name, const uint8_t* data, size_t size);

    // The node of that name, or null; under the lock.
    const QelExportedAniNode* FindNode(const MoString& name);
    // Calls visit(node) for every node in name order, under the lock.
    template <class F>
    void ForEachNode(F&& visit) {
        QelAutoLock guard(m_Lock, __FILE__, __LINE__);
        for (const auto& [name, node] : m_Nodes) visit(*node);
    }

    uint16_t GetFirstFrame() const { return m_nFirstFrame; }
    uint16_t GetLastFrame() const { return m_nLastFrame; }
    uint16_t GetFrameCount() const { return m_nFrameCount; }
    uint32_t GetFramesPerSecond() const { return m_nFramesPerSecond; }
    uint32_t GetNodeCount() const { return m_nNodeCount; }
    // -1.0 when the animation does not override the blend speed of the play call.
    float GetBlendSpeed() const { return m_fBlendSpeed; }
    void SetBlendSpeed(float speed) { m_fBlendSpeed = speed; }
    uint32_t GetMagic() const { return m_nMagic; }
    uint32_t GetVersion() const { return m_nVersion; }

private:
    struct Budget;
    bool ReadNodeList(ByteReader body, Budget& budget);
    void ReadNode(ByteReader body, Budget& budget);
    // Files the node under its name; a node already there is replaced and deleted.
    void AddNode(std::unique_ptr<QelExportedAniNode> node);

    uint16_t m_nFirstFrame = 0;
    uint16_t m_nLastFrame = 0;
    uint16_t m_nFrameCount = 0;
    uint32_t m_nFramesPerSecond = 0;
    std::map<MoString, std::unique_ptr<QelExportedAniNode>> m_Nodes;
    uint32_t m_nNodeCount = 0;
    float m_fBlendSpeed = -1.0f;
    uint32_t m_nMagic = 0;
    uint32_t m_nVersion = 0;
    QelThreadLock m_Lock;
};
