#pragma once
// The base of every effect controller and the key-track family. A controller is attached to
// one owner (an effect node, a particle emitter or a particle), keeps its own local time and
// each frame writes one value through a pointer into its owner. Times are in thirtieths of
// a second.
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "engine/fx/QelFxChunk.h"
#include "platform/render/D3DXMath.h"

using QelFxVec3 = plat::d3dx::Vector3;
using QelFxQuat = plat::d3dx::Quaternion;
using QelFxMatrix = plat::d3dx::Matrix;

class QelFxSceneNode;
struct QelFxParticle;

class QelFxIController {
public:
    enum State : int32_t { kPlaying = 0, kStopped = 1, kPaused = 2, kEnded = 3, kFinished = 4, kFinishing = 5 };
    // Update results, or-ed together by the owners' lists (which start from kRunning).
    enum Result : uint32_t {
        kNothing = 1,
        kDone = 8,
        kRunning = 16,
        kRemoveOwner = 32,
        kStopOwner = 64,
        kTexStopOwner = 128,
    };
    enum Kind : int32_t {
        kKindKey = 1,
        kKindNodeTiming = 2,
        kKindEmit = 3,
        kKindRegionMeshEmit = 4,
        kKindRegionOBBEmit = 5,
        kKindMoveOrbit = 6,
        kKindMoveParticle = 7,
        kKindParticleKeyPos = 8,
        kKindAlpha = 9,
        kKindColor = 10,
        kKindSize = 11,
        kKindRotate = 12,
        kKindTexture = 13,
        kKindAxis = 14,
        kKindMeshUV = 15,
        kKindMeshAlpha = 16,  // a pool kind only: an alpha controller on a mesh
        kKindMeshColor = 17,
        kKindMeshTexAni = 18,
    };
    // Tags every record shares.
    static constexpr uint32_t kTagName = 16, kTagKind = 19, kTagLoop = 81, kTagEndRemoves = 82, kTagEndStops = 83;

    QelFxIController() = default;
    QelFxIController(const QelFxIController&) = delete;
    QelFxIController& operator=(const QelFxIController&) = delete;

    virtual void Start() { m_nState = kPlaying; }
    virtual void Stop() { m_nState = kStopped; }
    virtual void Pause() { m_nState = kPaused; }
    virtual ~QelFxIController() = default;
    virtual void Finish() { m_nState = kFinishing; }
    virtual bool ResetParams();
    virtual void Disconnect() = 0;
    virtual uint32_t Update(float elapsed) = 0;
    virtual void Save(QelFxChunkOut& out) = 0;
    virtual bool Load(QelFxChunkIn& in) = 0;
    virtual void PostLoad() {}
    virtual QelFxIController* CreateForParticle(QelFxIController* templ, QelFxParticle* particle) { return nullptr; }
    virtual const char16_t* GetClassName() const = 0;
    virtual void ScaleTime(float factor) {}
    virtual void CopyTo(QelFxIController* other) const;
    virtual QelFxIController* Clone(QelFxSceneNode* newOwner) { return nullptr; }

    // Whether the class has a key track (the dump and the writer list its keys).
    virtual bool HasKeyTrack() const { return false; }

    // What every frame's update reads comes first, beside the virtual table pointer; the
    // names, read only by loading, saving and lookups, last (a family's own per-frame fields
    // follow them).
    int32_t m_nState = kStopped;
    bool m_bConnected = false;
    bool m_bLoop = true;
    bool m_bEndRemovesOwner = false;
    bool m_bEndStopsOwner = false;
    QelFxSceneNode* m_pOwner = nullptr;
    int32_t m_nReserved = 0;
    int32_t m_nKind = 0;
    MoString m_strName;
    MoString m_strTypeName;

protected:
    // An instance made for a particle takes its template's loop and end flags and name; a
    // started one also takes the template's owner and starts; the template's state is
    // copied last.
    void TakeTemplate(const QelFxIController& templ, bool started);
    // The end of every Clone: the copy's owner, the base fields and this state. Returns it.
    QelFxIController* FinishClone(QelFxIController* copy, QelFxSceneNode* newOwner) const;
    // The common chunks (name, kind, loop and end flags): true when `h` was one of them.
    bool LoadCommon(QelFxChunkIn& in, const MoChunkHeader& h);
    // The opening chunk, name and kind.
    void SaveHead(QelFxChunkOut& out, uint32_t openTag) const;
};

// Reads the chunks of a record up to `closeTag`. `body` reads a known chunk's payload and
// answers 1 (handled), 0 (unknown: skipped by its size) or -1 (refuse the record). The end
// of the data ends the record with success; a header cut to fewer than 5 bytes fails it,
// 5 to 7 bytes count as a header read (the data then ends).
template <class F>
bool QelFxReadRecord(QelFxChunkIn& in, uint32_t closeTag, F&& body) {
    MoChunkHeader h;
    for (;;) {
        switch (in.Next(h)) {
        case QelFxChunkIn::kEnd:
            return true;
        case QelFxChunkIn::kShort:
            return in.Left() >= 5;
        case QelFxChunkIn::kChunk:
            break;
        }
        if (h.tag == closeTag) return true;
        const int r = body(h);
        if (r < 0) return false;
        if (r == 0 && !in.Skip(h)) return false;
    }
}

// The whole number of periods in `time` taken off it: the float arithmetic of the original
// where time / period fits an unsigned 32-bit value, a floating remainder beyond it. The
// result is never negative and below the period.
float QelFxWrapTime(float time, float period);

template <size_t N>
struct QelFxKey {
    float time = 0.0f;
    int32_t mark = 0;
    std::array<float, N> value{};
};

template <size_t N>
class QelFxKeyController : public QelFxIController {
public:
    using Key = QelFxKey<N>;
    using Track = std::vector<Key>;
    static constexpr uint32_t kTagTrackOpen = 97, kTagTrackClose = 98, kTagKeyCount = 99, kTagKey = 100,
                              kTagTrackExtra = 101;
    // Evaluate's results.
    enum : int { kEvalNone = 1, kEvalValue = 2, kEvalEnded = 4 };

    QelFxKeyController() : m_pKeys(std::make_shared<Track>()) {
        m_nKind = kKindKey;
        m_strTypeName = u"QelFxKeyController";
    }

    void Start() override {
        m_fLocalTime = 0.0f;
        m_nState = kPlaying;
    }
    void Stop() override {
        m_fLocalTime = 0.0f;
        m_nState = kStopped;
    }
    void Pause() override { m_nState = kPaused; }
    void ScaleTime(float) override {
        for (Key& k : *m_pKeys) k.time *= 30.0f;
    }
    void CopyTo(QelFxIController* other) const override {
        QelFxIController::CopyTo(other);
        if (auto* o = dynamic_cast<QelFxKeyController<N>*>(other)) {
            o->m_nTrackExtra = m_nTrackExtra;
            *o->m_pKeys = *m_pKeys;
            o->OwnKeysChanged();
        }
    }
    bool HasKeyTrack() const override { return true; }
    virtual bool RemoveKey(uint32_t index) {
        if (index >= m_pKeys->size()) return false;
        m_pKeys->erase(m_pKeys->begin() + index);
        OwnKeysChanged();
        return true;
    }
    virtual void AfterRemoveKey() {}

    // Appends a key while holding the key lock (records may load on the loader's thread).
    void AppendKey(float time, const std::array<float, N>& value) {
        m_KeyLock.Enter();
        m_pKeys->push_back(Key{time, 0, value});
        OwnKeysChanged();
        m_KeyLock.Leave();
    }

    // The interpolation every key controller's update runs: null means the controller's
    // own keys. Answers kEvalNone (no usable track), kEvalValue or kEvalEnded (a track
    // without loop has ended and its last value was written).
    static int Evaluate(const Track* track, QelFxKeyController* c, float elapsed, float* out);

    // The fields each frame's evaluation reads, together after the base's.
    const Track* m_pCurTrack = nullptr;
    // Shared so that particle instances keep the keys they read alive.
    std::shared_ptr<Track> m_pKeys;
    // The current track's keys and count while it is the controller's own track, so that a
    // frame reaches its keys without a load of the track's header. Every change of the own
    // keys goes through OwnKeysChanged.
    const Key* m_pCurKeys = nullptr;
    uint32_t m_nCurKeyCount = 0;
    float m_fLocalTime = 0.0f;
    float m_fPeriod = 0.0f;
    uint32_t m_nCurIndex = 0;
    // Where the value goes (the mesh and particle classes connect it).
    float* m_pOutput = nullptr;
    // A particle instance's template keys, read in place of its own; null for the rest.
    std::shared_ptr<Track> m_pShared;
    int32_t m_nTrackExtra = 100;
    QelThreadLock m_KeyLock;

protected:
    // Keeps the cached keys and count of the own track current after its keys changed, and
    // its period: a period left beyond the last key (the last key removed, or a shorter
    // track copied in, during play) wrapped the local time to a point past every key, and
    // the step never ended.
    void OwnKeysChanged() {
        if (m_pCurTrack != m_pKeys.get()) return;
        m_pCurKeys = m_pKeys->data();
        m_nCurKeyCount = uint32_t(m_pKeys->size());
        if (!m_pKeys->empty()) m_fPeriod = m_pKeys->back().time;
    }
    // Reads the key-track block after its opening chunk.
    bool LoadTrack(QelFxChunkIn& in);
    void SaveTrack(QelFxChunkOut& out) const;
    // Handles the common chunks and the track block; 1, 0 or -1 as QelFxReadRecord wants.
    int LoadKeyChunk(QelFxChunkIn& in, const MoChunkHeader& h) {
        if (LoadCommon(in, h)) return 1;
        if (h.tag == kTagTrackOpen) return LoadTrack(in) ? 1 : -1;
        return 0;
    }
};

extern template class QelFxKeyController<1>;
extern template class QelFxKeyController<2>;
extern template class QelFxKeyController<3>;
extern template class QelFxKeyController<4>;
