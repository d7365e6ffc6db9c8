#pragma once
// One playing voice of the sound manager: a sample handle of the sound library with the file
// it was loaded from, its play parameters and, for a positional sound, the scene node it
// follows. A channel keeps its file loaded after the sound ends, so the manager's pools can
// hand it out again for the same file without reading or decoding it again. Only the manager
// creates, pools and destroys channels, and every operation runs under the manager's lock.
#include <cstdint>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "engine/mss/QelSoundPlayInfo.h"
#include "engine/mss/QelSoundRsc.h"
#include "engine/resource/QelRscHandle.h"
#include "platform/render/D3DXMath.h"
#include "platform/sound/SoundLibrary.h"

class QelMssMgr;
class QelNode;

// The results of the starts (and of QelMssMgr::Play3DSound, which adds -5 and -6).
enum Result_PlayErr : int32_t {
    MSS_PLAY_OK = 1,
    MSS_NOT_READY = 0,
    MSS_NO_RESOURCE = -1,
    MSS_BAD_FILE = -2,
    MSS_MAX_ACTIVE = -3,
    MSS_OUT_OF_HANDLE = -4,
    MSS_FX_OFF = -5,
    MSS_NO_CHANNEL = -6,
};

class QelMixerChannel {
public:
    explicit QelMixerChannel(QelMssMgr* owner);
    ~QelMixerChannel();
    QelMixerChannel(const QelMixerChannel&) = delete;
    QelMixerChannel& operator=(const QelMixerChannel&) = delete;

    int32_t Play(int32_t priority, plat::HDIGDRIVER driver, const MoString& name, float volume, float pan, bool loop);
    int32_t Play3D(plat::HDIGDRIVER driver, const QelSoundPlayInfo& info);
    // A looping track (music, world ambience), given to the library by name.
    void PlayBGM(plat::HDIGDRIVER driver, const MoString& name, float volume, bool muted);
    void Stop();
    void Pause();
    void Resume();
    // Restarts a sample that is not playing; a freed or released one lets go of everything.
    void Start();
    void SetVolume(float volume);
    void SetPosition(float x, float y, float z);
    // Follows the node, keeps the distance to the listener and ends the sound 100 beyond its
    // maximum distance.
    void Update3D(const plat::d3dx::Vector3& listener);
    void Clear();
    void Unload();
    bool IsPlaying() const;

    plat::HSAMPLE m_hMileSample = nullptr;
    int32_t m_nPriority = 0;
    uint32_t m_uStartTime = 0;
    MoString m_FileName;
    int32_t m_bLoaded = 0;
    QelRscHandle<QelSoundRsc> m_spRsc;
    QelNode* m_pNode = nullptr;
    plat::d3dx::Vector3 m_Position{0.0f, 0.0f, 0.0f};
    float m_fMinDistance = 0.0f;
    float m_fMaxDistance = 0.0f;
    float m_fDistance = 0.0f;
    QelMssMgr* m_pOwner = nullptr;
    QelThreadLock m_Lock;

private:
    struct StartNames;
    // The steps every start shares: a freed handle let go, the loaded file reused, the old
    // file let go, the resource read, the budget and the handle. Answers 1 to go on with a
    // new file, 2 to go on with the file already loaded, or the failure.
    int32_t BeginStart(plat::HDIGDRIVER driver, const MoString& name, const StartNames& names);
    void ReleaseHandle();
};
