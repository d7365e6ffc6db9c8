#pragma once
// Controllers that animate single particles. The emitter keeps one template of each class;
// a born particle gets an instance of every template bound to its fields. Key instances
// read the template's keys through a counted reference, never copying them.
#include "engine/fx/QelFxIController.h"
#include "engine/scene/QelVecMath.h"

// A key-track controller writing its value into a particle field (the template list's
// classes) or, for the alpha class, a mesh's alpha.
template <size_t N>
class QelFxParticleKeyController : public QelFxKeyController<N> {
public:
    using Base = QelFxKeyController<N>;
    using Track = typename Base::Track;

    void Disconnect() override {
        this->m_bConnected = false;
        m_pOutput = nullptr;
    }
    uint32_t Update(float elapsed) override;
    void Save(QelFxChunkOut& out) override;
    bool Load(QelFxChunkIn& in) override;
    QelFxIController* CreateForParticle(QelFxIController* templ, QelFxParticle* particle) override;
    QelFxIController* Clone(QelFxSceneNode* newOwner) override;

    // Binds to `target` and marks the controller connected.
    void Connect(float* target) {
        m_pOutput = target;
        this->m_bConnected = target != nullptr;
    }

    using Base::m_pOutput;
    using Base::m_pShared;

protected:
    virtual QelFxParticleKeyController* NewSame() const = 0;
    virtual float* ParticleField(QelFxParticle* p) const = 0;
    virtual uint32_t OpenTag() const = 0;
};

class QelFxParticleKeyPosController : public QelFxParticleKeyController<3> {
public:
    static constexpr uint32_t kTagOpen = 257;
    QelFxParticleKeyPosController();
    void Disconnect() override;
    const char16_t* GetClassName() const override { return u"QelFxParticleKeyPosController\n"; }

protected:
    QelFxParticleKeyController* NewSame() const override { return new QelFxParticleKeyPosController; }
    float* ParticleField(QelFxParticle* p) const override;
    uint32_t OpenTag() const override { return kTagOpen; }
};

class QelFxAxisController : public QelFxParticleKeyController<3> {
public:
    static constexpr uint32_t kTagOpen = 353;
    QelFxAxisController();
    const char16_t* GetClassName() const override { return u"QelFxAxisController\n"; }

protected:
    QelFxParticleKeyController* NewSame() const override { return new QelFxAxisController; }
    float* ParticleField(QelFxParticle* p) const override;
    uint32_t OpenTag() const override { return kTagOpen; }
};

class QelFxSizeController : public QelFxParticleKeyController<2> {
public:
    static constexpr uint32_t kTagOpen = 273;
    QelFxSizeController();
    void Disconnect() override;
    const char16_t* GetClassName() const override { return u"QelFxSizeController\n"; }

protected:
    QelFxParticleKeyController* NewSame() const override { return new QelFxSizeController; }
    float* ParticleField(QelFxParticle* p) const override;
    uint32_t OpenTag() const override { return kTagOpen; }
};

class QelFxRotateController : public QelFxParticleKeyController<1> {
public:
    static constexpr uint32_t kTagOpen = 289;
    QelFxRotateController();
    const char16_t* GetClassName() const override { return u"QelFxRotateController\n"; }

protected:
    QelFxParticleKeyController* NewSame() const override { return new QelFxRotateController; }
    float* ParticleField(QelFxParticle* p) const override;
    uint32_t OpenTag() const override { return kTagOpen; }
};

class QelFxAlphaController : public QelFxParticleKeyController<1> {
public:
    static constexpr uint32_t kTagOpen = 305;
    QelFxAlphaController();
    void Disconnect() override;
    const char16_t* GetClassName() const override { return u"QelFxAlphaController\n"; }

protected:
    QelFxParticleKeyController* NewSame() const override { return new QelFxAlphaController; }
    float* ParticleField(QelFxParticle* p) const override;
    uint32_t OpenTag() const override { return kTagOpen; }
};

class QelFxColorController : public QelFxParticleKeyController<4> {
public:
    static constexpr uint32_t kTagOpen = 321;
    QelFxColorController();
    const char16_t* GetClassName() const override { return u"QelFxColorController\n"; }

protected:
    QelFxParticleKeyController* NewSame() const override { return new QelFxColorController; }
    float* ParticleField(QelFxParticle* p) const override;
    uint32_t OpenTag() const override { return kTagOpen; }
};

// The texture-atlas animation: frames of a rows × columns grid over `duration`.
class QelFxTextureController : public QelFxIController {
public:
    static constexpr uint32_t kTagOpen = 337, kTagClose = 338, kTagRows = 341, kTagCols = 342, kTagWidth = 343,
                              kTagHeight = 344, kTagDuration = 345;

    QelFxTextureController();
    void Start() override {
        m_fLocalTime = 0.0f;
        m_nState = kPlaying;
    }
    void Stop() override {
        m_fLocalTime = 0.0f;
        m_nFrame = 0;
        m_nState = kStopped;
    }
    void Disconnect() override {
        m_bConnected = false;
        m_pOutput = nullptr;
    }
    uint32_t Update(float elapsed) override;
    void Save(QelFxChunkOut& out) override;
    bool Load(QelFxChunkIn& in) override;
    void PostLoad() override { DeriveGrid(); }
    QelFxIController* CreateForParticle(QelFxIController* templ, QelFxParticle* particle) override;
    const char16_t* GetClassName() const override { return u"QelFxTextureController\n"; }
    QelFxIController* Clone(QelFxSceneNode* newOwner) override;
    void DeriveGrid();
    // The grid of another texture controller, derived.
    void TakeGrid(const QelFxTextureController& from);

    float* m_pOutput = nullptr;
    // The template an instance was made from. Its grid was copied at creation, so an
    // instance never reads it (templates may go before their particles).
    QelFxTextureController* m_pTemplate = nullptr;
    uint32_t m_nRows = 1;
    uint32_t m_nColumns = 1;
    float m_fDuration = 0.0f;
    float m_fWidth = 1.0f;
    float m_fHeight = 1.0f;
    uint32_t m_nFrame = 0;
    float m_fLocalTime = 0.0f;
    uint32_t m_nFrameCount = 0;
    float m_fFrameTime = 0.0f;
    float m_fCellWidth = 1.0f;
    float m_fCellHeight = 1.0f;
};

// The frame index of `localTime` at `frameTime` per frame, without an out-of-range
// conversion (a frame time of 0 or near it from a file).
uint32_t QelFxFrameIndex(float localTime, float frameTime);

// One step of an atlas animation of rows x columns (0 counts as 1) over width x height:
// advances the time and the frame, wraps a looping animation, and writes the frame's left
// and top. False, with nothing written, when an animation without loop has ended.
struct QelFxAtlas {
    uint32_t rows, columns, frameCount;
    float frameTime, width, height;
};
bool QelFxAtlasStep(const QelFxAtlas& atlas, bool loop, float elapsed, float* localTime, uint32_t* frame,
                    float leftTop[2]);

// The grid fields of an atlas record, as both atlas controllers store them: rows, columns,
// width, height and duration under five consecutive tags from `firstTag`.
struct QelFxAtlasGridFields {
    uint32_t& rows;
    uint32_t& columns;
    float& width;
    float& height;
    float& duration;
};
void QelFxSaveAtlasGrid(QelFxChunkOut& out, uint32_t firstTag, const QelFxAtlasGridFields& grid);
// Reads the field of `tag` when it is one of the five; false for any other tag.
bool QelFxLoadAtlasGrid(QelFxChunkIn& in, uint32_t tag, uint32_t firstTag, const QelFxAtlasGridFields& grid);

// The ballistic motion of a particle.
class QelFxMoveParticleController : public QelFxIController {
public:
    static constexpr uint32_t kTagOpen = 145, kTagClose = 146;

    QelFxMoveParticleController();
    void Disconnect() override { m_bConnected = false; }
    uint32_t Update(float elapsed) override;
    void Save(QelFxChunkOut& out) override;
    bool Load(QelFxChunkIn& in) override;
    QelFxIController* CreateForParticle(QelFxIController* templ, QelFxParticle* particle) override;
    const char16_t* GetClassName() const override { return u"QelFxMoveParticleController\n"; }
    QelFxIController* Clone(QelFxSceneNode* newOwner) override;
    // Binds the motion to the particle's position, motion parameters and velocity.
    void ConnectMotion(QelFxParticle* particle);

    QelFxVec3 m_LocalPosition{0, 0, 0};
    QelFxVec3* m_pPosition = nullptr;
    QelFxVec3* m_pVelocityTarget = nullptr;
    QelFxVec3 m_Direction{0, 1, 0};
    float m_fVerticalAccel = 1.0f;
    float m_fSpeed = 1.0f;
    QelFxQuat m_Orientation{0, 0, 0, 1};
    QelFxVec3 m_Impulse{0, 0, 0};
    QelFxVec3 m_Velocity{0, 0, 0};
    QelFxQuat m_FrameRotation{0, 0, 0, 1};
};
