#pragma once
// Controllers that act on a particle emitter: the emission timer, its two region variants
// that also choose start positions, and the orbit that moves the emitter on a circle.
#include <vector>

#include "engine/fx/QelFxIController.h"
#include "engine/scene/QelOBB.h"
#include "engine/scene/QelVecMath.h"

// What an emitter offers its controllers to write into.
struct QelFxEmitTargets {
    uint8_t* emitRequest = nullptr;
    int32_t* emitCount = nullptr;
    void* params = nullptr;
    std::vector<QelFxVec3>* startPositions = nullptr;
    QelFxVec3* positionOffset = nullptr;
};

// The most particles one emission may ask for: the particle buffer holds 4096 quads.
constexpr int32_t kFxMaxEmitCount = 4096;

class QelFxEmitController : public QelFxIController {
public:
    static constexpr uint32_t kTagOpen = 113, kTagClose = 114, kTagInterval = 115, kTagSpan = 116, kTagCounts = 117;

    QelFxEmitController();
    void Stop() override;
    bool ResetParams() override;
    void Disconnect() override {}
    uint32_t Update(float elapsed) override;
    void Save(QelFxChunkOut& out) override;
    bool Load(QelFxChunkIn& in) override;
    const char16_t* GetClassName() const override { return u"QelFxEmitController\n"; }
    void ScaleTime(float factor) override;
    QelFxIController* Clone(QelFxSceneNode* newOwner) override;
    virtual void ConnectTargets(uint8_t* emitRequest, int32_t* emitCount, void* params);
    virtual int32_t AppendedZero() { return 0; }

    uint8_t* m_pEmitRequest = nullptr;
    int32_t* m_pEmitCount = nullptr;
    float m_fInterval = 1.0f;
    float m_fStart = 0.0f;
    float m_fEnd = 100.0f;
    int32_t m_nMinCount = 1;
    int32_t m_nMaxCount = 1;
    float m_fEmitTimer = 0.0f;
    float m_fLifeTimer = 0.0f;

protected:
    uint32_t OpenTag() const;
    uint32_t CloseTag() const;
};

// A random point of the axis-aligned box round a triangle (9 floats: three corners).
QelFxVec3 QelFxRandomInTriangleBox(const float triangle[9]);

class QelFxRegionMeshEmitController : public QelFxEmitController {
public:
    static constexpr uint32_t kTagOpen = 1025, kTagClose = 1026;
    using Triangle = std::array<float, 9>;

    QelFxRegionMeshEmitController();
    uint32_t Update(float elapsed) override;
    const char16_t* GetClassName() const override { return u"QelFxRegionMeshEmitController\n"; }

    float m_fScale = 1.0f;
    int32_t m_nTriangleCount = 0;
    std::vector<QelFxVec3>* m_pPositions = nullptr;
    Triangle* m_pFaces = nullptr;
    std::vector<Triangle> m_Triangles;
};

class QelFxRegionOBBEmitController : public QelFxRegionMeshEmitController {
public:
    static constexpr uint32_t kTagOpen = 1280, kTagClose = 1281;

    QelFxRegionOBBEmitController();
    void Disconnect() override { m_bConnected = false; }
    uint32_t Update(float elapsed) override;
    const char16_t* GetClassName() const override { return u"QelFxRegionOBBEmitController\n"; }

    QelOBB m_Box;
    // Nothing fills the box yet: an identity matrix and zeroed faces put every position at
    // the box origin instead of reading unset values.
    QelFxMatrix m_BoxMatrix;
    std::array<Triangle, 12> m_FaceTriangles{};
    std::array<QelFxVec3, 8> m_Corners{};
    std::array<QelFxVec3, 36> m_Points{};
    std::vector<Triangle> m_FaceArray;
};

class QelFxMoveOrbitController : public QelFxIController {
public:
    static constexpr uint32_t kTagOpen = 129, kTagClose = 130, kTagRadius = 131, kTagAxis = 132, kTagSpan = 133,
                              kTagSpare = 134;
    static constexpr float kTwoPi = 6.2831855f;

    QelFxMoveOrbitController();
    void Start() override;
    void Stop() override {}
    void Pause() override {}
    void Disconnect() override;
    uint32_t Update(float elapsed) override;
    void Save(QelFxChunkOut& out) override;
    bool Load(QelFxChunkIn& in) override;
    const char16_t* GetClassName() const override { return u"QelFxMoveOrbitController\n"; }
    void ScaleTime(float factor) override;
    QelFxIController* Clone(QelFxSceneNode* newOwner) override;
    virtual int32_t AppendedZero() { return 0; }
    QelFxMoveOrbitController* ConnectValue(QelFxVec3* target, QelFxIController* controller);

    QelFxVec3* m_pTarget = nullptr;
    uint8_t m_nReservedByte = 0;
    float m_fRadius = 0.0f;
    QelFxVec3 m_Axis{0.0f, 1.0f, 0.0f};
    float m_fSpare = 0.0f;
    float m_fStart = 0.0f;
    float m_fEnd = 0.0f;
    QelFxVec3 m_Offset{0.0f, 0.0f, 0.0f};
    float m_fAngle = 0.0f;
    float m_fLocalTime = 0.0f;
    int32_t m_nReserved2 = 0;
};
