#pragma once
// The game's direct objects: named scene entities that stage the game's presentation and live
// in the world's extended scene manager for the whole run. There is one kind, the volume
// fader "VolumeFader", a timed fade from one value to another that the lobby runs when it
// connects to the zone server and the zone runs once its screen has faded in again.
//
// The manager is made by the game's start-up and deleted by its clean-up. Without the
// world's extended scene manager no object is made (the start-up logs that).
#include <cstdint>
#include <map>
#include <memory>

#include "common/string/MoString.h"
#include "engine/scene/QelEntity.h"

class QelExtSceneMgr;

// The base of the direct objects: a scene entity with the active and running flags. The
// scene manager applies every visible entity once a frame; a direct object's box is made
// large enough to be always visible, so that application is its per-frame update.
class QelDirectObject : public QelEntity {
public:
    // An entity kind no walk of the scene graph selects: applied like any visible entity,
    // never submitted to the render queue.
    static constexpr int32_t kType = 0;

    explicit QelDirectObject(const MoString& name) : QelEntity(name) {}

    int32_t GetType() const override { return kType; }
    void Apply(uintptr_t) override { Update(); }

    // The per-frame update.
    virtual void Update() = 0;
    virtual void Run() = 0;
    virtual void Stop() = 0;

    bool IsActive() const { return active_ != 0; }
    bool IsRunning() const { return running_ != 0; }

protected:
    uint8_t active_ = 0;
    uint8_t running_ = 0;
};

// A fade from `from` to `to` between two times of the platform clock; its value moves
// linearly and is truncated toward zero.
class QelVolumeFader : public QelDirectObject {
public:
    static constexpr char16_t kName[] = u"VolumeFader";

    QelVolumeFader();
    void SetFade(uint32_t startMs, uint32_t endMs, int32_t from, int32_t to);
    void Run() override { running_ = 1; }
    void Stop() override {
        active_ = 0;
        running_ = 0;
    }
    // Nothing unless active and running, and nothing before the start. After the end the
    // value is `to` and the fade stops; a fade whose end is its start does so at once.
    void Update() override;

    uint32_t GetStart() const { return start_; }
    uint32_t GetEnd() const { return end_; }
    int32_t GetValue() const { return value_; }

private:
    uint32_t start_ = 0;
    uint32_t end_ = 0;
    int32_t from_ = 0;
    int32_t to_ = 0;
    int32_t value_ = 0;
};

class QelGameDirectMgr {
public:
    QelGameDirectMgr() = default;
    ~QelGameDirectMgr();
    QelGameDirectMgr(const QelGameDirectMgr&) = delete;
    QelGameDirectMgr& operator=(const QelGameDirectMgr&) = delete;

    // Makes the volume fader; logs "[QelGameDirectMgr::Init] DT_VOLUME_FADER Create Failed"
    // when it could not. Always true.
    bool Init();
    // The fader, attached to the extended scene manager and entered under its name; null
    // (nothing kept) without the extended scene manager.
    QelDirectObject* CreateVolumeFader();
    // The game world's extended scene manager, or null with a log line saying which part is
    // missing.
    QelExtSceneMgr* __GetExtSceneMgr();
    QelDirectObject* Find(const MoString& name) const;
    // Detaches and deletes every object; without the extended scene manager nothing changes.
    void Clear();

private:
    std::map<MoString, std::unique_ptr<QelDirectObject>> objects_;
};
