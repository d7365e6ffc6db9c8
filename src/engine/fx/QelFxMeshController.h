/*
 * Declares the mesh controllers and the node-timing controller. Each derives from
 * QelFxMeshKeyController, which fixes the float width N and takes from the subclass the tag that
 * opens its saved record. Each mesh controller binds its target through its own ConnectValue.
 */
#pragma once
// Controllers of an effect node's mesh (texture offset by keys or atlas frames, colour by
// keys) and the node-timing controller that starts and stops its owner at key times.
#include "engine/fx/QelFxIController.h"

// The key family's mesh branch: one more appended operation, answering 0.
template <size_t N>
class QelFxMeshKeyController : public QelFxKeyController<N> {
public:
    virtual int32_t AppendedZero2() { return 0; }
    uint32_t Update(float elapsed) override;
    // This branch clones to null; the timing controller overrides it.
    QelFxIController* Clone(QelFxSceneNode*) override { return nullptr; }
    void Save(QelFxChunkOut& out) override;
    bool Load(QelFxChunkIn& in) override;

    using QelFxKeyController<N>::m_pOutput;

protected:
    // The tag that opens this controller's record; the close is this tag plus one.
    virtual uint32_t OpenTag() const = 0;
};

class QelFxMeshUVController : public QelFxMeshKeyController<2> {
public:
    static constexpr uint32_t kTagOpen = 513;
    QelFxMeshUVController();
    ~QelFxMeshUVController() override;
    // Only the state changes; the bound floats keep their last values.
    void Start() override { m_nState = kPlaying; }
    void Stop() override { m_nState = kStopped; }
    void Disconnect() override;
    const char16_t* GetClassName() const override { return u"QelFxMeshUVController\n"; }
    QelFxMeshUVController* ConnectValue(float* target);

protected:
    uint32_t OpenTag() const override { return kTagOpen; }
};

class QelFxMeshColorController : public QelFxMeshKeyController<4> {
public:
    static constexpr uint32_t kTagOpen = 528;
    QelFxMeshColorController();
    // The colour last written stays in the target, unlike the UV controllers, which reset it to
    // 1.0.
    void Disconnect() override {
        m_bConnected = false;
        m_pOutput = nullptr;
    }
    const char16_t* GetClassName() const override { return u"QelFxMeshColorController\n"; }
    QelFxMeshColorController* ConnectValue(float* target);

protected:
    uint32_t OpenTag() const override { return kTagOpen; }
};

class QelFxMeshTexAniController : public QelFxMeshKeyController<2> {
public:
    static constexpr uint32_t kTagOpen = 544, kTagClose = 545, kTagRows = 546, kTagCols = 547, kTagWidth = 548,
                              kTagHeight = 549, kTagDuration = 550;
    QelFxMeshTexAniController();
    ~QelFxMeshTexAniController() override;
    void Stop() override {
        m_fAniTime = 0.0f;
        m_nFrame = 0;
        m_nState = kStopped;
    }
    // Start rewinds the time but not the frame.
    void Start() override {
        m_fAniTime = 0.0f;
        m_nState = kPlaying;
    }
    void Disconnect() override;
    uint32_t Update(float elapsed) override;
    void Save(QelFxChunkOut& out) override;
    bool Load(QelFxChunkIn& in) override;
    void PostLoad() override;
    const char16_t* GetClassName() const override { return u"QelFxMeshTexAniController\n"; }
    QelFxMeshTexAniController* ConnectValue(float* target);

    // Atlas grid; PostLoad counts 0 as 1.
    uint32_t m_nRows = 1;
    uint32_t m_nColumns = 1;
    float m_fDuration = 90.0f;
    float m_fWidth = 1.0f;
    float m_fHeight = 1.0f;
    // Playback position, advanced by QelFxAtlasStep and rewound by Stop.
    uint32_t m_nFrame = 0;
    float m_fAniTime = 0.0f;
    // Derived by PostLoad, not saved.
    uint32_t m_nFrameCount = 0;
    float m_fFrameTime = 0.0f;

protected:
    uint32_t OpenTag() const override { return kTagOpen; }
};

class QelFxNodeTimingController : public QelFxMeshKeyController<4> {
public:
    static constexpr uint32_t kTagOpen = 560, kTagClose = 561, kTagEntriesOpen = 562, kTagEntriesClose = 563,
                              kTagSlotsOpen = 564, kTagSlotsClose = 565, kTagEntryOpen = 576, kTagEntryName = 578,
                              kTagEntryFile = 579, kTagEntryA = 580, kTagEntryB = 581, kTagEntrySlot = 582,
                              kTagEntryClose = 583, kTagSlotOpen = 593, kTagSlotValue = 594, kTagSlotClose = 595;
    // An entry whose slot falls outside 0..9 stays in the list but never gets a flag.
    static constexpr int kSlots = 10;
    // A key's first value picks one of these in Process.
    enum Action { kActionStart = 1, kActionStop = 2, kActionLookup = 3 };

    // name is what a lookup finds and a removal deletes; file, a and b are only stored and saved
    // here.
    struct Entry {
        MoString name;
        MoString file;
        float a = 0.0f;
        float b = 0.0f;
        int32_t slot = 0;
    };

    QelFxNodeTimingController();
    // The generic play calls do nothing and Update answers a constant; the controller advances
    // only through Process and Reset.
    void Start() override {}
    void Stop() override {}
    void Pause() override {}
    void Disconnect() override {}
    uint32_t Update(float) override { return 2; }
    void Save(QelFxChunkOut& out) override;
    bool Load(QelFxChunkIn& in) override;
    const char16_t* GetClassName() const override { return u"QelFxNodeTimingController\n"; }
    QelFxIController* Clone(QelFxSceneNode* newOwner) override;
    bool RemoveKey(uint32_t index) override;

    // Steps the keys by the timing group; 8 once the last key has fired, else 16.
    uint32_t Process(float elapsed);
    void Reset();
    void AddEntry(int32_t slot, const MoString& name, const MoString& file, float a, float b);
    void RemoveEntry(int32_t slot);

    // Grown by Process, zeroed by Reset.
    float m_fTimingTime = 0.0f;
    float m_fLastFired = 0.0f;
    std::vector<Entry> m_Entries;
    MoString m_strUnused1, m_strUnused2;
    // 1 marks a taken slot; RemoveEntry acts only on those.
    uint8_t m_SlotFlags[kSlots] = {};
    // Slot flags filled so far by Load, never past kSlots.
    int32_t m_nLoadedSlots = 0;

protected:
    uint32_t OpenTag() const override { return kTagOpen; }
};
