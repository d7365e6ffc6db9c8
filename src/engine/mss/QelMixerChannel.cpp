/*
 * One mixer voice of the sound manager: it holds an AIL sample handle, the sound resource loaded
 * into it, and the loaded file's name. Play, Play3D and PlayBGM all go through BeginStart, which
 * drops a dead or different sample and answers 2 when the same file (any letter case) is already
 * loaded, 1 when a fresh handle was allocated for a newly loaded resource, or a failure code,
 * which callers pass on when it is below 1. The start then loads the data into the handle on 1,
 * sets volume, pan, loop and 3D data, and starts the sample. Update3D follows a node's position
 * and distance.
 */
#include "engine/mss/QelMixerChannel.h"

#include <cmath>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/mss/QelMssMgr.h"
#include "engine/mss/QelSoundRscMgr.h"
#include "engine/scene/QelNode.h"
#include "platform/time/Clock.h"

using namespace plat;

// What each start names in its log lines and traces.
struct QelMixerChannel::StartNames {
    const char* operation;           // the trace's qualified name
    int32_t invalidLine;             // the trace line of a freed handle
    const char16_t* nonClear;        // a loaded file without a handle
    const char16_t* allocFailed;     // no handle
    // Only adds the "m_bLoaded On" log line when a different file replaces a loaded one.
    bool bgm;
};

QelMixerChannel::QelMixerChannel(QelMssMgr* owner) : m_pOwner(owner) {}

QelMixerChannel::~QelMixerChannel() {
    // The handle goes before the resource whose data was handed to it.
    ReleaseHandle();
    m_spRsc.Reset();
}

void QelMixerChannel::ReleaseHandle() {
    // Ends and releases, then nulls, so repeated calls are harmless.
    if (!m_hMileSample) return;
    AIL_end_sample(m_hMileSample);
    AIL_release_sample_handle(m_hMileSample);
    m_hMileSample = nullptr;
}

int32_t QelMixerChannel::BeginStart(HDIGDRIVER driver, const MoString& name, const StartNames& names) {
    if (m_hMileSample) {
        const uint32_t status = AIL_sample_status(m_hMileSample);
        // A handle the library reports as released or free is dropped together with its file, so
        // the name check below cannot reuse it.
        if (status == SMP_PLAYINGBUTRELEASED || status == SMP_FREE) {
            QelLogPrintf(u"nChannel Status is Invalid(%d) %s", int32_t(status), name);
            QelDebugTrace("(!)%s(%d)\n", names.operation, names.invalidLine);
            ReleaseHandle();
            m_bLoaded = 0;
            m_spRsc.Reset();
        }
    }
    // The comparison ignores case: "bgm.wav" loaded and "BGM.WAV" asked for returns 2 and reuses
    // the sample without reloading.
    if (m_bLoaded && ToUpperString(m_FileName) == ToUpperString(name)) return 2;
    if (m_bLoaded) {
        m_spRsc.Reset();
        if (names.bgm) QelLogPrintf(u"PlaySound m_bLoaded On");
        if (m_hMileSample) {
            ReleaseHandle();
            m_bLoaded = 0;
        } else {
            QelLogPrintf(u"%s", names.nonClear);
        }
    } else {
        // A handle never outlives its file.
        ReleaseHandle();
    }
    m_spRsc.Reset();
    if (QelSoundRscMgr* manager = QelSoundRscMgr::GetInstance()) m_spRsc = manager->LoadSound(name);
    // Data shorter than 16 bytes is treated as no resource at all.
    if (!m_spRsc || !m_spRsc->GetData() || m_spRsc->GetSize() < 16) {
        m_spRsc.Reset();
        m_bLoaded = 0;
        return MSS_NO_RESOURCE;
    }
    // The cap comes from the owner; the resource loaded above stays held with m_bLoaded 0 until
    // the next start or Clear.
    if (AIL_active_sample_count(driver) >= m_pOwner->m_nMaxChanelCount) {
        QelLogPrintf(u"active_sample_count Max Handle Count Over");
        return MSS_MAX_ACTIVE;
    }
    m_hMileSample = AIL_allocate_sample_handle(driver);
    if (!m_hMileSample) {
        AIL_active_sample_count(driver);
        QelLogPrintf(u"%s", names.allocFailed);
        return MSS_OUT_OF_HANDLE;
    }
    return 1;
}

int32_t QelMixerChannel::Play(int32_t priority, HDIGDRIVER driver, const MoString& name, float volume, float pan,
                              bool loop) {
    static const StartNames names{"QelLib::QelMixerChannel::Play", 304,
                                  u"QelMixerChannel::Play NonClear MileSample !!!!!!!!!!!!!!",
                                  u"AIL_allocate_sample_handle failed 300", false};
    const int32_t begun = BeginStart(driver, name, names);
    // A channel that could not load drops its priority, so the manager can treat it as free.
    if (begun == MSS_NO_RESOURCE) m_nPriority = 0;
    if (begun < 1) return begun;
    if (begun == 1) {
        // Only a fresh handle gets the data; a reused sample (2) already holds it.
        if (!AIL_set_sample_file(m_hMileSample, m_spRsc->GetData(), int32_t(m_spRsc->GetSize()))) {
            AIL_release_sample_handle(m_hMileSample);
            m_spRsc.Reset();
            m_hMileSample = nullptr;
            m_nPriority = 0;
            return MSS_BAD_FILE;
        }
        m_FileName = name;
        m_bLoaded = 1;
        AIL_set_sample_is_3D(m_hMileSample, 0);
    }
    // A reused sample keeps the loop count it had.
    if (loop) AIL_set_sample_loop_count(m_hMileSample, 0);
    AIL_set_sample_volume_pan(m_hMileSample, volume, pan);
    AIL_start_sample(m_hMileSample);
    m_nPriority = priority;
    m_uStartTime = TimeGetTime();
    return MSS_PLAY_OK;
}

int32_t QelMixerChannel::Play3D(HDIGDRIVER driver, const QelSoundPlayInfo& info) {
    static const StartNames names{"QelLib::QelMixerChannel::Play3D", 410,
                                  u"QelMixerChannel::Play3D NonClear MileSample !!!!!!!!!!!!!!",
                                  u"AIL_allocate_sample_handle failed 388", false};
    const int32_t begun = BeginStart(driver, info.m_FileName, names);
    if (begun == MSS_NO_RESOURCE) QelDebugTrace("(!)%s(%d)\n", names.operation, 454);
    if (begun < 1) return begun;
    if (begun == 1) {
        if (!AIL_set_sample_file(m_hMileSample, m_spRsc->GetData(), int32_t(m_spRsc->GetSize()))) {
            QelDebugTrace("(!)%s(%d)\n", names.operation, 474);
            m_spRsc.Reset();
            AIL_release_sample_handle(m_hMileSample);
            m_hMileSample = nullptr;
            return MSS_BAD_FILE;
        }
        m_FileName = info.m_FileName;
        m_bLoaded = 1;
        AIL_set_sample_is_3D(m_hMileSample, 1);
    }
    m_pNode = info.m_pNode;
    m_fMinDistance = info.m_fMinDistance;
    m_fMaxDistance = info.m_fMaxDistance;
    AIL_set_sample_3D_distances(m_hMileSample, m_fMaxDistance, m_fMinDistance, 0);
    // A node given with the request wins over the request's fixed position, and Update3D keeps
    // following it.
    m_Position = m_pNode ? m_pNode->GetWorldPos() : info.m_Position;
    // The manager has just measured the request's distance; the channel starts with it, so
    // a request compared against it in the same frame meets a real distance.
    m_fDistance = info.m_fDistance;
    // A loop count of 0 repeats without end; 1 plays once.
    AIL_set_sample_loop_count(m_hMileSample, info.m_bLoop ? 0 : 1);
    AIL_set_sample_3D_position(m_hMileSample, m_Position.x, m_Position.y, m_Position.z);
    AIL_set_sample_volume_pan(m_hMileSample, info.m_fVolume, 0.5f);
    AIL_start_sample(m_hMileSample);
    m_nPriority = info.m_nPriority;
    m_uStartTime = TimeGetTime();
    return MSS_PLAY_OK;
}

void QelMixerChannel::PlayBGM(HDIGDRIVER driver, const MoString& name, float volume, bool muted) {
    static const StartNames names{"QelLib::QelMixerChannel::PlayBGM", 185,
                                  u"QelMixerChannel::PlayBGM NonClear MileSample !!!!!!!!!!!!!!",
                                  u"AIL_allocate_sample_handle failed 198", true};
    const int32_t begun = BeginStart(driver, name, names);
    if (begun == MSS_NO_RESOURCE) m_nPriority = 0;
    if (begun < 1) return;
    // Same music already loaded: muting ends it, unmuting sets the volume and restarts it only if
    // it is not already playing.
    if (begun == 2) {
        if (muted) {
            if (IsPlaying()) AIL_end_sample(m_hMileSample);
        } else {
            AIL_set_sample_volume_pan(m_hMileSample, volume, 0.5f);
            if (!IsPlaying()) AIL_start_sample(m_hMileSample);
        }
        m_nPriority = 0;
        m_uStartTime = TimeGetTime();
        return;
    }
    // This start hands the library the resource's name, as a narrow string, along with the data.
    const char* ansiName = WideToAnsiTls(m_spRsc->GetName().c_str());
    if (!AIL_set_named_sample_file(m_hMileSample, ansiName, m_spRsc->GetData(), int32_t(m_spRsc->GetSize()), 0)) {
        AIL_release_sample_handle(m_hMileSample);
        m_spRsc.Reset();
        m_hMileSample = nullptr;
        m_nPriority = 0;
        return;
    }
    m_FileName = name;
    m_bLoaded = 1;
    AIL_set_sample_is_3D(m_hMileSample, 0);
    AIL_set_sample_loop_count(m_hMileSample, 0);
    AIL_set_sample_volume_pan(m_hMileSample, volume, 0.5f);
    // A muted start still loads the file, so a later unmuted call with the same name takes the
    // reuse path and starts it.
    if (!muted) AIL_start_sample(m_hMileSample);
    m_nPriority = 0;
    m_uStartTime = TimeGetTime();
}

void QelMixerChannel::Stop() {
    // Ends the sample; Pause below stops it so that Resume can carry on from where it was.
    if (IsPlaying()) AIL_end_sample(m_hMileSample);
}

void QelMixerChannel::Pause() {
    if (IsPlaying()) AIL_stop_sample(m_hMileSample);
}

void QelMixerChannel::Resume() {
    // Only a sample stopped by Pause resumes; an ended or playing one is left as it is.
    if (m_hMileSample && AIL_sample_status(m_hMileSample) == SMP_STOPPED) AIL_resume_sample(m_hMileSample);
}

void QelMixerChannel::Start() {
    if (!m_hMileSample) return;
    const uint32_t status = AIL_sample_status(m_hMileSample);
    if (status == SMP_PLAYING) return;
    // A handle the library has released or freed is not restarted; the channel drops it and its
    // file.
    if (status == SMP_PLAYINGBUTRELEASED || status == SMP_FREE) {
        Clear();
        return;
    }
    AIL_start_sample(m_hMileSample);
}

void QelMixerChannel::SetVolume(float volume) {
    if (IsPlaying()) AIL_set_sample_volume_pan(m_hMileSample, volume, 0.5f);
}

void QelMixerChannel::SetPosition(float x, float y, float z) {
    if (!m_bLoaded || !m_hMileSample) return;
    m_Position = {x, y, z};
    if (IsPlaying()) AIL_set_sample_3D_position(m_hMileSample, x, y, z);
}

void QelMixerChannel::Update3D(const plat::d3dx::Vector3& listener) {
    // Only a loaded, playing sample is followed; the lock below covers only the node's position.
    if (!m_bLoaded || !IsPlaying()) return;
    {
        QelAutoLock guard(m_Lock, "mss/QelMixerChannel", __LINE__);
        if (m_pNode) {
            const plat::d3dx::Vector3 at = m_pNode->GetWorldPos();
            if (at.x != m_Position.x || at.y != m_Position.y || at.z != m_Position.z) {
                m_Position = at;
                AIL_set_sample_3D_position(m_hMileSample, at.x, at.y, at.z);
            }
        }
    }
    const float dx = m_Position.x - listener.x, dy = m_Position.y - listener.y, dz = m_Position.z - listener.z;
    m_fDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The sample ends a margin of 100 past the far distance: with 1000 it ends at 1100 or more,
    // while handle and file stay loaded.
    if (m_fDistance >= m_fMaxDistance + 100.0f) AIL_end_sample(m_hMileSample);
}

void QelMixerChannel::Clear() {
    // Keeps m_FileName, but with m_bLoaded 0 the reuse check in BeginStart no longer matches it.
    ReleaseHandle();
    m_spRsc.Reset();
    m_bLoaded = 0;
}

void QelMixerChannel::Unload() {
    // Unlike Clear, the handle is kept; it is released by the next start or the destructor.
    m_FileName.clear();
    m_spRsc.Reset();
    m_bLoaded = 0;
}

bool QelMixerChannel::IsPlaying() const {
    return m_hMileSample && AIL_sample_status(m_hMileSample) == SMP_PLAYING;
}
