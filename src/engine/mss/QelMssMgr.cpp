/*
 * Runs the sound manager. The constructor starts the library, opens the driver, sizes the 3D
 * limits from the library's mixer count and creates the music and world-ambience channels. An
 * effect sound takes a channel from a per-file pool (or a new one), plays it and moves it into a
 * current-play list; when that list is full, its weakest entry is evicted first. Each frame,
 * SetListener runs an update that offers finished channels back to the pools and re-ranks looping
 * node sounds by distance, so that at most the nearest ten hold channels. The stop, clear and
 * unload methods tear these layers down, and DumpStatus writes all of it to a text file.
 */
#include "engine/mss/QelMssMgr.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/core/QelSingletonPointer.h"
#include "engine/scene/QelNode.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"

using namespace plat;
using Vector3 = plat::d3dx::Vector3;

// Declares a scoped guard named guard on the manager's lock, tagged with this file and line.
// Locked methods that call other locked methods (StopAllSounds calling ClearSoundPool) take it
// again while already holding it.
#define MSS_LOCK QelAutoLock guard(m_Lock, "mss/QelMssMgr", __LINE__)

namespace {

// UpdateLoopSounds also tests distance < kOutOfRange to decide whether an entry may be given a new
// channel.
constexpr float kOutOfRange = 100000000.0f;  // sorts an entry behind every one that may play
// How many loop sounds, counted nearest first after sorting, may hold a channel at once; entries
// ranked lower lose theirs in UpdateLoopSounds.
constexpr size_t kLoopChannels = 10;

// Straight-line distance; for example, (0,0,0) to (3,4,0) gives 5.
float Distance(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The counts are compared as the unsigned numbers they were kept in.
bool AtLeast(size_t size, int32_t count) { return size >= size_t(uint32_t(count)); }

// The same-file limit over a current-play list: whether at least `limit` loaded channels of
// that name (in any letter case) hold a sample, and the earliest started of them.
bool SameFileLimitReached(const QelMssMgr::ChannelList& list, const MoString& name, int32_t limit,
                          QelMixerChannel** oldest) {
    *oldest = nullptr;
    // A limit of 0 or less turns the check off, so oldest stays null and the caller goes on to
    // play.
    if (limit <= 0 || list.empty()) return false;
    const MoString upper = ToUpperString(name);
    int32_t count = 0;
    for (const auto& channel : list) {
        // Only loaded channels that still hold a sample count, and both names are upper-cased
        // before comparing. Example: with limit 2, playing "a.wav" and "A.WAV" give count 2, so
        // the limit is reached and the earlier start is returned.
        if (!channel->m_bLoaded || !channel->m_hMileSample || ToUpperString(channel->m_FileName) != upper) continue;
        ++count;
        // Only a strictly earlier start replaces the current pick, so on equal start times the
        // first in list order is kept.
        if (!*oldest || channel->m_uStartTime < (*oldest)->m_uStartTime) *oldest = channel.get();
    }
    return count >= limit;
}

// Playing channels first (then `better` between two playing ones), stable.
template <class Better>
void SortForEviction(QelMssMgr::ChannelList& list, Better better) {
    // Each playing flag is read once before sorting, so the comparator sees a fixed key even if a
    // sample ends during the sort.
    struct Keyed {
        bool playing;
        std::unique_ptr<QelMixerChannel> channel;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(list.size());
    for (auto& channel : list) {
        const bool playing = channel->IsPlaying();
        keyed.push_back({playing, std::move(channel)});
    }
    // Non-playing channels compare equal to each other, so stable_sort keeps their order. The list
    // ends with the finished channels, and just before them comes the worst playing one.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.playing != b.playing) return a.playing;
        return a.playing && better(*a.channel, *b.channel);
    });
    // Moves the sorted channels back into the same slots; the list size is unchanged.
    for (size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].channel);
}

// Only splits playing from finished channels and keeps the order within each group;
// ReclaimFinished then pops the finished ones from the back.
void PlayingFirst(QelMssMgr::ChannelList& list) {
    SortForEviction(list, [](const QelMixerChannel&, const QelMixerChannel&) { return false; });
}

}  // namespace

// Published before anything else, so GetInstance finds the manager even when start-up fails and it
// stays silent.
QelMssMgr::QelMssMgr() {
    QelSingletonPointer<QelMssMgr>::Publish(this);
    MSS_LOCK;
    m_bSoundOn = 0;
    m_bReady = 0;
    QelDebugScreenText(60, 6, "MSS OFF", 0);
    m_pDigDriver = nullptr;
    m_bTrace = false;

    // The current directory is converted into a 256-byte ANSI buffer, and "\MssRedist" is appended
    // to it.
    char folder[256] = {};
    WideToAnsiBuffer(GetCurrentDirectory().c_str(), folder);
    const std::string redist = std::string(folder) + "\\MssRedist";
    const char* kept = AIL_set_redist_directory(redist.c_str());
    QelDebugTrace("set miles sound directory %s\n", kept ? kept : "");
    // The start-up result is only traced, not checked.
    const int32_t started = AIL_startup();
    QelDebugTrace("AIL_startup %d\n", started);

    // Without a driver the manager stays not ready, the two fixed channels are never created, and
    // every other method returns at its driver check.
    m_pDigDriver = AIL_open_digital_driver(49152, 16, 2, 0);
    if (!m_pDigDriver) {
        QelLogPrintf(u"pDigdriver Create Failed !!!!");
        return;
    }
    // Derives both 3D limits from the mixer count: pool = count − 23, capped at 50, and playing =
    // min(pool, 31). For example, 64 gives 41 and 31; 100 gives 77, capped to 50, and 31; 40 gives
    // 17 and 17.
    m_nMaxChanelCount = int32_t(AIL_get_preference(DIG_MIXER_CHANNELS));
    m_n3DMixPoolCount = m_nMaxChanelCount - 23;
    if (m_n3DMixPoolCount > 50) m_n3DMixPoolCount = 50;
    m_n3DMixChannelCount = uint32_t(m_n3DMixPoolCount) <= 31u ? m_n3DMixPoolCount : 31;
    // A library with fewer than 23 samples leaves no 3D pool at all: a negative count would
    // read as no limit in the unsigned comparisons, so it stops start-up as 0 does.
    if (m_n3DMixPoolCount <= 0) {
        // Term closes the driver and shuts down the library, so this path ends the same way as a
        // failed open.
        Term();
        return;
    }
    // Reserves room for the playing limits: 5 2D entries (the default of m_n2DMixChannelCount) and
    // the 3D limit computed above.
    m_k2DCurrentPlay.reserve(5);
    m_k3DCurrentPlay.reserve(size_t(m_n3DMixChannelCount));
    // These repeat the member defaults; within this file, m_fMinDistance and m_fMaxDistance are
    // read only by DumpStatus.
    m_fFxVolume = 0.5f;
    m_fBGMVolume = 0.5f;
    m_fEnvironmentVolume = 1.0f;
    m_fMinDistance = 30.0f;
    m_fMaxDistance = 300.0f;
    m_fRollOff = 1.75f;
    m_f3Ddistance = 0.1f;
    m_bFxOn = m_bEnvOn = m_bBGMOn = m_bWorldEnvOn = true;
    // The music and world-ambience channels are made once and reused for every track; they are
    // never put into a pool.
    m_pBGMPlay = std::make_unique<QelMixerChannel>(this);
    m_pWEnvPlay = std::make_unique<QelMixerChannel>(this);
    QelDebugScreenText(60, 6, "MSS ON ", 0);
    m_bListenerValid = 0;
    // Ready and sound-on are set only after every earlier step has succeeded.
    m_bReady = 1;
    m_bSoundOn = 1;
    // The distance and rolloff factors are set once on the driver.
    AIL_set_3D_distance_factor(m_pDigDriver, m_f3Ddistance);
    AIL_set_3D_rolloff_factor(m_pDigDriver, m_fRollOff);
}

// Term runs first (taking the lock itself), so sounds stop and the driver closes before the
// remaining channels are destroyed under the lock.
QelMssMgr::~QelMssMgr() {
    Term();
    {
        MSS_LOCK;
        m_LoopSounds.clear();
        m_k3DPool.clear();
        m_k2DPool.clear();
        m_pWEnvPlay.reset();
        m_pBGMPlay.reset();
        m_kLoopCurrentPlayEnv.clear();
        m_kLoopCurrentPlayFX.clear();
        m_k3DCurrentPlay.clear();
        m_k2DCurrentPlay.clear();
    }
    // Withdrawn last, so GetInstance still finds the manager while it shuts down.
    QelSingletonPointer<QelMssMgr>::Withdraw(this);
}

QelMssMgr* QelMssMgr::GetInstance() { return QelSingletonPointer<QelMssMgr>::Get(); }

// A second call finds no driver and returns at once.
void QelMssMgr::Term() {
    MSS_LOCK;
    if (!m_pDigDriver) return;
    QelLogPrintf(u"QelMSSMGr::Term Start");
    // Everything is stopped while the driver is still open; then the driver is closed and the
    // library shut down, in that order.
    StopAllSounds();
    AIL_close_digital_driver(m_pDigDriver);
    AIL_shutdown();
    m_pDigDriver = nullptr;
    m_bReady = 0;
    m_pBGMPlay.reset();
    m_pWEnvPlay.reset();
    QelLogPrintf(u"QelMSSMGr::Term End");
}

// Allocates a channel and shows the size of its pool on the debug screen; the caller takes
// ownership.
QelMixerChannel* QelMssMgr::NewChannel(bool is3D) {
    auto* channel = new QelMixerChannel(this);
    if (is3D)
        QelDebugScreenText(20, 12, "Cur 3D Pool Count %d\n", int32_t(m_k3DPool.size()));
    else
        QelDebugScreenText(20, 11, "Cur 2D Pool Count %d\n", int32_t(m_k2DPool.size()));
    return channel;
}

std::unique_ptr<QelMixerChannel> QelMssMgr::GetChannel(ChannelPool& pool, const ChannelList& list, int32_t poolCount,
                                                       bool is3D, const MoString& name) {
    // Three cases. A pooled channel of exactly this name is reused. Otherwise, when pooled plus
    // playing channels reach poolCount, the oldest pooled channel is destroyed and a fresh one is
    // made; for example, a 2D count of 8 with 3 pooled and 5 playing drops one. Otherwise a fresh
    // one is made, so an empty pool never blocks a request.
    auto found = pool.find(name);
    if (found == pool.end() && AtLeast(pool.size() + list.size(), poolCount) && !pool.empty()) {
        // The least recently started pooled channel makes room; the first in key order wins ties.
        auto oldest = pool.begin();
        for (auto it = pool.begin(); it != pool.end(); ++it)
            if (it->second->m_uStartTime < oldest->second->m_uStartTime) oldest = it;
        // Erasing the pool entry destroys that pooled channel.
        pool.erase(oldest);
        return std::unique_ptr<QelMixerChannel>(NewChannel(is3D));
    }
    if (found != pool.end()) {
        std::unique_ptr<QelMixerChannel> channel = std::move(found->second);
        pool.erase(found);
        return channel;
    }
    return std::unique_ptr<QelMixerChannel>(NewChannel(is3D));
}

std::unique_ptr<QelMixerChannel> QelMssMgr::Get2DChannel(const MoString& name) {
    return GetChannel(m_k2DPool, m_k2DCurrentPlay, m_n2DMixPoolCount, false, name);
}

std::unique_ptr<QelMixerChannel> QelMssMgr::Get3DChannel(const MoString& name) {
    return GetChannel(m_k3DPool, m_k3DCurrentPlay, m_n3DMixPoolCount, true, name);
}

// Without a driver the channel is not even stopped. With one, the channel is stopped and then
// pooled only if reason is 1 (MSS_PLAY_OK) or 2 (what ReclaimFinished passes) and it has a file
// name. On false the caller still owns the channel.
bool QelMssMgr::ReturnChannel(ChannelPool& pool, std::unique_ptr<QelMixerChannel>& channel, int32_t reason) {
    if (!channel || !m_pDigDriver) return false;
    channel->Stop();
    if (channel->m_FileName.empty() || (reason != 1 && reason != 2)) return false;
    const MoString key = channel->m_FileName;
    // The multimap keeps duplicate keys, so several channels of one file can wait in the pool.
    pool.emplace(key, std::move(channel));
    return true;
}

bool QelMssMgr::Return2DChannel(std::unique_ptr<QelMixerChannel>& channel, int32_t reason) {
    return ReturnChannel(m_k2DPool, channel, reason);
}

bool QelMssMgr::Return3DChannel(std::unique_ptr<QelMixerChannel>& channel, int32_t reason) {
    return ReturnChannel(m_k3DPool, channel, reason);
}

void QelMssMgr::Play2DSound(const QelSound2DPlayInfo& info) {
    MSS_LOCK;
    // Effect sounds are dropped without a trace when the driver is missing, the manager is not
    // ready or effects are off.
    if (!m_pDigDriver || !m_bReady || !m_bFxOn) return;
    if (m_bTrace) QelDebugTrace("[SOUND2D] %S\n", info.m_FileName);
    // When the same-file limit is reached, no new channel is taken. With m_bRestart, the earliest
    // such channel is started again with this request's values and never loops; without it, the
    // request is dropped.
    if (info.m_nSameFileLimit > 0 && !m_k2DCurrentPlay.empty()) {
        QelMixerChannel* oldest = nullptr;
        if (SameFileLimitReached(m_k2DCurrentPlay, info.m_FileName, info.m_nSameFileLimit, &oldest) && oldest) {
            if (info.m_bRestart)
                oldest->Play(info.m_nPriority, m_pDigDriver, info.m_FileName, m_fFxVolume * info.m_fVolume,
                             info.m_fPan, false);
            return;
        }
    }
    // The list is full (5 by default), so it is sorted best-first: higher priority, then later
    // start. Example: playing priorities 3, 1 and 1, with the 1s started at 10 and 20, put the one
    // started at 10 at the back.
    if (AtLeast(m_k2DCurrentPlay.size(), m_n2DMixChannelCount)) {
        SortForEviction(m_k2DCurrentPlay, [](const QelMixerChannel& a, const QelMixerChannel& b) {
            if (a.m_nPriority != b.m_nPriority) return a.m_nPriority > b.m_nPriority;
            return a.m_uStartTime > b.m_uStartTime;
        });
        // A newcomer of lower priority than the back entry is dropped, and an equal priority
        // evicts it. The back entry's priority is used even when that entry has already finished.
        if (m_k2DCurrentPlay.back()->m_nPriority > info.m_nPriority) return;
        m_k2DCurrentPlay.back()->Stop();
        // The evicted channel is destroyed here, not pooled.
        m_k2DCurrentPlay.pop_back();
    }
    std::unique_ptr<QelMixerChannel> channel = Get2DChannel(info.m_FileName);
    if (!channel) {
        QelDebugTrace("(!)%s(%d)\n", "QelLib::QelMssMgr::Play2DSound", 541);
        return;
    }
    // The played volume is the effects volume times the request's; for example, 0.5 × 0.8 = 0.4.
    const int32_t result = channel->Play(info.m_nPriority, m_pDigDriver, info.m_FileName,
                                         m_fFxVolume * info.m_fVolume, info.m_fPan, info.m_bLoop != 0);
    // A started channel joins the current list; a failed one is offered back to the pool and
    // otherwise destroyed.
    if (result == MSS_PLAY_OK) {
        m_k2DCurrentPlay.push_back(std::move(channel));
    } else if (!Return2DChannel(channel, result)) {
        channel.reset();
    }
}

int32_t QelMssMgr::Play3DSound(QelSoundPlayInfo& info) {
    MSS_LOCK;
    if (!m_pDigDriver || !m_bReady) return MSS_NOT_READY;
    if (!m_bFxOn) return MSS_FX_OFF;
    // A looping request with a node is refused with MSS_BAD_FILE; any other loop flag is cleared,
    // so sounds started here never loop.
    if (info.m_bLoop && info.m_pNode) return MSS_BAD_FILE;
    info.m_bLoop = 0;
    if (m_bTrace) QelDebugTrace("[SOUND3D] %S\n", info.m_FileName);
    // The distance runs from the node's world position (or, without a node, the request's
    // position) to the listener the game last wrote. The request keeps this distance and its
    // volume scaled by the effects volume after the call.
    const Vector3 at = info.m_pNode ? info.m_pNode->GetWorldPos() : info.m_Position;
    info.m_fDistance = Distance(at, m_vListenerPos);
    info.m_fVolume *= m_fFxVolume;
    if (info.m_nSameFileLimit > 0 && !m_k3DCurrentPlay.empty()) {
        QelMixerChannel* oldest = nullptr;
        // When the limit is reached, the result is the restart's result, or MSS_PLAY_OK with
        // nothing played.
        if (SameFileLimitReached(m_k3DCurrentPlay, info.m_FileName, info.m_nSameFileLimit, &oldest) && oldest)
            return info.m_bRestart ? oldest->Play3D(m_pDigDriver, info) : int32_t(MSS_PLAY_OK);
    }
    // Sorted best-first by higher priority, then nearer distance, so the back is the farthest of
    // the lowest-priority playing channels.
    if (AtLeast(m_k3DCurrentPlay.size(), m_n3DMixChannelCount)) {
        SortForEviction(m_k3DCurrentPlay, [](const QelMixerChannel& a, const QelMixerChannel& b) {
            if (a.m_nPriority != b.m_nPriority) return a.m_nPriority > b.m_nPriority;
            return a.m_fDistance < b.m_fDistance;
        });
        const QelMixerChannel& last = *m_k3DCurrentPlay.back();
        // With m_bDistanceTieBreak and equal priority, the newcomer loses only if it is farther
        // than the back entry; otherwise it loses only to a strictly higher priority. Example:
        // both at priority 2 with the back at 80, a newcomer at 120 loses and one at 50 evicts.
        const bool loses = info.m_bDistanceTieBreak && last.m_nPriority == info.m_nPriority
                               ? info.m_fDistance > last.m_fDistance
                               : last.m_nPriority > info.m_nPriority;
        if (loses) {
            QelDebugTrace("(!)%s(%d)\n", "QelLib::QelMssMgr::Play3DSound", 651);
            // A sound that loses still reports MSS_PLAY_OK.
            return MSS_PLAY_OK;
        }
        m_k3DCurrentPlay.back()->Stop();
        m_k3DCurrentPlay.pop_back();
    }
    std::unique_ptr<QelMixerChannel> channel = Get3DChannel(info.m_FileName);
    if (!channel) {
        QelDebugTrace("(!)%s(%d)\n", "QelLib::QelMssMgr::Play3DSound", 669);
        return MSS_NO_CHANNEL;
    }
    const int32_t result = channel->Play3D(m_pDigDriver, info);
    if (result == MSS_PLAY_OK) {
        m_k3DCurrentPlay.push_back(std::move(channel));
    } else if (result == MSS_OUT_OF_HANDLE) {
        ClearSoundPool();
        QelLogPrintf(u"Result_PlayErr::MSS_OUT_OF_HANDLE  ClearSoundPool()");
        channel.reset();
    } else if (!Return3DChannel(channel, result)) {
        channel.reset();
    }
    return result;
}

// The request is marked as a looping environment sound, so UpdateLoopSounds gates it on m_bEnvOn
// and scales it by the environment volume; the caller's request keeps both flags.
int32_t QelMssMgr::AddEnvSound(QelSoundPlayInfo& info) {
    MSS_LOCK;
    if (!m_pDigDriver) return 0;
    info.m_bLoop = 1;
    info.m_bEnvironment = 1;
    return AddLoopSound(info);
}

int32_t QelMssMgr::AddLoopSound(const QelSoundPlayInfo& info) {
    MSS_LOCK;
    if (!m_pDigDriver) return 0;
    // A duplicate id is refused with 0. Ids are the only duplicate check, so one file may be added
    // under several ids.
    for (const auto& entry : m_LoopSounds)
        if (entry->info.m_nId == info.m_nId) return 0;
    auto entry = std::make_unique<LoopSound>();
    // Stored as a copy with the loop flag set and no channel; UpdateLoopSounds gives it one when
    // it ranks among the nearest ten.
    entry->info = info;
    entry->info.m_bLoop = 1;
    m_LoopSounds.push_back(std::move(entry));
    return 1;
}

void QelMssMgr::RemoveNodeSounds(QelNode* node) {
    MSS_LOCK;
    if (!m_pDigDriver || !node) return;
    // Channels bound to the node are stopped and unbound but stay in the list until the reclaim
    // finds them no longer playing.
    for (auto& channel : m_k3DCurrentPlay)
        if (channel->m_pNode == node) {
            channel->Stop();
            channel->m_pNode = nullptr;
        }
    // Every entry of the node lets go of it (two sounds of one name share the node the
    // terrain made for them); the next loop update removes them.
    for (auto& entry : m_LoopSounds)
        if (entry->info.m_pNode == node) {
            // Clearing the loop flag and the node marks the entry for removal in the next loop
            // update, and the channel is unbound right away.
            entry->info.m_pNode = nullptr;
            entry->info.m_bLoop = 0;
            if (entry->channel) entry->channel->m_pNode = nullptr;
        }
}

// Names are compared exactly, with letter case, unlike the same-file limit; stopped channels stay
// listed until they are reclaimed.
void QelMssMgr::Stop3DSound(const MoString& name) {
    MSS_LOCK;
    if (!m_pDigDriver) return;
    for (auto& channel : m_k3DCurrentPlay)
        if (channel->m_FileName == name) channel->Stop();
}

// The lock is released before SetBGMPlaying, which takes it itself. With the master switch off,
// the new track is paused right after it starts; with m_bBGMOn false, it starts muted.
void QelMssMgr::PlayBGM(const MoString& name) {
    int32_t soundOn = 1;
    {
        MSS_LOCK;
        if (!m_pDigDriver) return;
        if (m_pBGMPlay) m_pBGMPlay->PlayBGM(m_pDigDriver, name, m_fBGMVolume, !m_bBGMOn);
        soundOn = m_bSoundOn;
    }
    if (soundOn == 0) SetBGMPlaying(false);
}

void QelMssMgr::PlayWorldEnv(const MoString& name) {
    MSS_LOCK;
    if (!m_pDigDriver) return;
    // The name is stored even when the ambience channel is missing.
    m_WorldEnvName = name;
    if (m_pWEnvPlay) m_pWEnvPlay->PlayBGM(m_pDigDriver, name, m_fEnvironmentVolume, !m_bWorldEnvOn);
}

void QelMssMgr::StopBGM() {
    MSS_LOCK;
    if (m_pDigDriver && m_pBGMPlay) m_pBGMPlay->Stop();
}

// The new volume is applied as given; SetBGMPlaying applies it again on resume.
void QelMssMgr::SetBGMVolume(float volume) {
    MSS_LOCK;
    if (!m_pDigDriver) return;
    m_fBGMVolume = volume;
    if (m_pBGMPlay) m_pBGMPlay->SetVolume(volume);
}

// Each playing effect channel is passed the group volume alone, not the product it started with.
// m_bVolumeUpdated makes the next loop update apply the volume to existing loop channels.
void QelMssMgr::SetFxVolume(float volume) {
    MSS_LOCK;
    if (!m_pDigDriver) return;
    m_fFxVolume = volume;
    for (auto& channel : m_k3DCurrentPlay) channel->SetVolume(volume);
    for (auto& channel : m_k2DCurrentPlay) channel->SetVolume(volume);
    m_bVolumeUpdated = true;
}

// Only a change does anything. Turning effects off stops every 2D and 3D effect channel; turning
// them on restarts none of them.
void QelMssMgr::SetFxOn(bool on) {
    MSS_LOCK;
    if (!m_pDigDriver || m_bFxOn == on) return;
    m_bFxOn = on;
    if (on) return;
    for (auto& channel : m_k3DCurrentPlay) channel->Stop();
    for (auto& channel : m_k2DCurrentPlay) channel->Stop();
}

// Only records the switch; loop sounds read it on their next update.
void QelMssMgr::SetEnvOn(bool on) {
    MSS_LOCK;
    if (m_pDigDriver && m_bEnvOn != on) m_bEnvOn = on;
}

// Turning on restarts the ambience channel and applies the environment volume again; turning off
// stops it.
void QelMssMgr::SetWorldEnvOn(bool on) {
    MSS_LOCK;
    if (!m_pDigDriver || m_bWorldEnvOn == on) return;
    m_bWorldEnvOn = on;
    if (!m_pWEnvPlay) return;
    if (on) {
        m_pWEnvPlay->Start();
        m_pWEnvPlay->SetVolume(m_fEnvironmentVolume);
    } else {
        m_pWEnvPlay->Stop();
    }
}

// Ignored while m_bBGMOn is false; otherwise records the state, then resumes (applying the volume
// again) or pauses the music.
void QelMssMgr::SetBGMPlaying(bool playing) {
    MSS_LOCK;
    if (!m_pDigDriver || !m_bBGMOn) return;
    m_bBGMPlaying = playing;
    if (!m_pBGMPlay) return;
    if (playing) {
        m_pBGMPlay->Resume();
        m_pBGMPlay->SetVolume(m_fBGMVolume);
    } else {
        m_pBGMPlay->Pause();
    }
}

// Stores the master switch, then applies the four switches, each forced off when master is 0; the
// second argument is ignored. No lock is held here: each setter takes its own, so other calls can
// run between them.
void QelMssMgr::ApplySoundOptions(uint8_t effects, uint8_t, uint8_t music, uint8_t environment,
                                  uint8_t worldEnvironment, uint8_t master) {
    m_bSoundOn = master;
    if (master) {
        SetFxOn(effects != 0);
        SetWorldEnvOn(worldEnvironment != 0);
        SetEnvOn(environment != 0);
        SetBGMPlaying(music != 0);
    } else {
        SetFxOn(false);
        SetWorldEnvOn(false);
        SetEnvOn(false);
        SetBGMPlaying(false);
    }
}

// Does nothing until the game sets m_bListenerValid; the orientation pairs the game's front vector
// with a fixed up vector of (0,1,0).
void QelMssMgr::SetListener() {
    MSS_LOCK;
    if (!m_pDigDriver || !m_bReady || !m_bListenerValid) return;
    AIL_set_listener_3D_position(m_pDigDriver, m_vListenerPos.x, m_vListenerPos.y, m_vListenerPos.z);
    AIL_set_listener_3D_orientation(m_pDigDriver, m_vListenerFront.x, m_vListenerFront.y, m_vListenerFront.z, 0.0f,
                                    1.0f, 0.0f);
    UpdateChannels(m_vListenerPos);
}

// After PlayingFirst, finished channels sit at the back and are popped one by one. Each is
// returned with reason 2, so it is pooled when it has a file name and destroyed otherwise.
void QelMssMgr::ReclaimFinished(ChannelList& list, bool is3D) {
    PlayingFirst(list);
    while (!list.empty() && !list.back()->IsPlaying()) {
        std::unique_ptr<QelMixerChannel> channel = std::move(list.back());
        list.pop_back();
        if (!(is3D ? Return3DChannel(channel, 2) : Return2DChannel(channel, 2))) channel.reset();
    }
}

// Order matters. Loop sounds are ranked and started first, then 3D channels follow their nodes,
// and only then are finished channels reclaimed, so a sound that Update3D ends is collected in the
// same frame.
void QelMssMgr::UpdateChannels(const Vector3& listener) {
    UpdateLoopSounds(listener);
    for (auto& channel : m_k3DCurrentPlay) channel->Update3D(listener);
    ReclaimFinished(m_k3DCurrentPlay, true);
    ReclaimFinished(m_k2DCurrentPlay, false);
}

// First pass: removes entries without a loop flag or a node, and refreshes the position and
// distance of the rest. An entry that is disabled or lies more than 20 beyond its maximum distance
// gets kOutOfRange added. Example: max 300 at distance 330 exceeds 320, so it becomes 100000330.
void QelMssMgr::UpdateLoopSounds(const Vector3& listener) {
    for (size_t i = 0; i < m_LoopSounds.size();) {
        LoopSound& entry = *m_LoopSounds[i];
        if (!entry.info.m_bLoop || !entry.info.m_pNode) {
            // i is not advanced after an erase, so the entry that moved into slot i is checked
            // next.
            m_LoopSounds.erase(m_LoopSounds.begin() + ptrdiff_t(i));  // its channel ends with it
            continue;
        }
        entry.info.m_Position = entry.info.m_pNode->GetWorldPos();
        entry.info.m_fDistance = Distance(entry.info.m_Position, listener);
        const bool enabled = entry.info.m_bEnvironment ? m_bEnvOn : m_bFxOn;
        if (entry.info.m_fDistance > entry.info.m_fMaxDistance + 20.0f || !enabled)
            entry.info.m_fDistance += kOutOfRange;
        ++i;
    }
    // Nearest first; entries at equal distance keep their insertion order.
    std::stable_sort(m_LoopSounds.begin(), m_LoopSounds.end(),
                     [](const auto& a, const auto& b) { return a->info.m_fDistance < b->info.m_fDistance; });
    // Records which entries still hold a channel after the ranking pass; only those get volume and
    // position updates below.
    std::vector<bool> hadChannel(m_LoopSounds.size());
    for (size_t i = 0; i < m_LoopSounds.size(); ++i) {
        LoopSound& entry = *m_LoopSounds[i];
        hadChannel[i] = entry.channel != nullptr;
        if (!entry.channel) continue;
        // Channels among the nearest ten are started or stopped by the environment switch alone,
        // effect loops included, and an out-of-range entry here keeps its channel.
        if (i < kLoopChannels) {
            if (m_bEnvOn)
                entry.channel->Start();
            else
                entry.channel->Stop();
        } else {
            entry.channel.reset();  // not pooled
            hadChannel[i] = false;
        }
    }
    // Among the nearest ten, an in-range entry without a channel takes one from the 3D pool and
    // starts at its volume times the group volume. A failed start leaves the entry without a
    // channel, and it tries again next frame.
    for (size_t i = 0; i < m_LoopSounds.size() && i < kLoopChannels; ++i) {
        LoopSound& entry = *m_LoopSounds[i];
        const float group = entry.info.m_bEnvironment ? m_fEnvironmentVolume : m_fFxVolume;
        if (!entry.channel && entry.info.m_fDistance < kOutOfRange) {
            std::unique_ptr<QelMixerChannel> channel = Get3DChannel(entry.info.m_FileName);
            if (!channel) continue;
            QelSoundPlayInfo request = entry.info;
            request.m_fVolume *= group;
            const int32_t result = channel->Play3D(m_pDigDriver, request);
            if (result == MSS_PLAY_OK)
                entry.channel = std::move(channel);
            else if (!Return3DChannel(channel, result))
                channel.reset();
        } else if (entry.channel && hadChannel[i]) {
            // The group volume alone is applied only after SetFxVolume set the flag; the position
            // follows the node every frame.
            if (m_bVolumeUpdated) entry.channel->SetVolume(group);
            entry.channel->SetPosition(entry.info.m_Position.x, entry.info.m_Position.y, entry.info.m_Position.z);
        }
    }
    // Cleared after one pass, so each SetFxVolume causes at most one update of the loop volumes.
    m_bVolumeUpdated = false;
}

// Calls Clear on every channel of the four lists; the lists keep their entries.
void QelMssMgr::ClearCurrentLists() {
    for (ChannelList* list : {&m_k2DCurrentPlay, &m_k3DCurrentPlay, &m_kLoopCurrentPlayFX, &m_kLoopCurrentPlayEnv})
        for (auto& channel : *list) channel->Clear();
}

// Clears the current channels, then the two fixed channels, then the loop entries (destroying
// their channels), then the pools.
void QelMssMgr::StopAllSounds() {
    MSS_LOCK;
    if (!m_pDigDriver) return;
    ClearCurrentLists();
    if (m_pBGMPlay) m_pBGMPlay->Clear();
    if (m_pWEnvPlay) m_pWEnvPlay->Clear();
    ClearLoopSounds();
    ClearSoundPool();
}

// Destroys every pooled channel and calls Clear on the current ones; the music, ambience and loop
// channels are left alone.
void QelMssMgr::ClearSoundPool() {
    MSS_LOCK;
    if (!m_pDigDriver) return;
    m_k2DPool.clear();
    m_k3DPool.clear();
    ClearCurrentLists();
}

// Destroying the loop entries also destroys the channels they own.
void QelMssMgr::ClearLoopSounds() {
    MSS_LOCK;
    if (!m_pDigDriver) return;
    for (auto& channel : m_kLoopCurrentPlayEnv) channel->Clear();
    m_LoopSounds.clear();
}

// Leaves the music alone; the ambience, loop sounds, pools and current channels are cleared.
void QelMssMgr::ClearWorldSounds() {
    MSS_LOCK;
    if (!m_pDigDriver) return;
    if (m_pWEnvPlay) m_pWEnvPlay->Clear();
    m_LoopSounds.clear();
    ClearSoundPool();
}

// Stops everything first, then unloads the files still held by the listed channels and by the two
// fixed channels.
void QelMssMgr::DeleteFileCache() {
    MSS_LOCK;
    if (!m_pDigDriver) return;
    StopAllSounds();
    for (ChannelList* list : {&m_k2DCurrentPlay, &m_k3DCurrentPlay, &m_kLoopCurrentPlayFX, &m_kLoopCurrentPlayEnv})
        for (auto& channel : *list) channel->Unload();
    for (ChannelPool* pool : {&m_k2DPool, &m_k3DPool})
        for (auto& [name, channel] : *pool) channel->Unload();
    if (m_pBGMPlay) m_pBGMPlay->Unload();
    if (m_pWEnvPlay) m_pWEnvPlay->Unload();
    QelDebugTrace("[SOUND ] File Cache is deleted\n");
}

void QelMssMgr::EnableSoundTrace() {
    MSS_LOCK;
    if (m_pDigDriver) m_bTrace = true;
}

namespace {

// Converts a wide string to ANSI text for the dump.
std::string Ansi(const MoString& text) { return WideToAnsiTls(text.c_str()); }

// One channel's block of the dump; a pool block starts with its key.
void DumpChannel(std::string& out, const char* label, const QelMixerChannel& channel, const MoString* poolKey) {
    // Only pool blocks pass a key, so list blocks start with the file name.
    if (poolKey) out += FormatA("\t%s Name %s\n", label, Ansi(*poolKey));
    out += FormatA("\t%s FileName : %s\n", label, Ansi(channel.m_FileName));
    if (channel.m_hMileSample)
        out += FormatA("\t%s pMix->m_hMileSample Address : %p\n", label, static_cast<const void*>(channel.m_hMileSample));
    else
        out += FormatA("\t%s pMix->m_hMileSample Address : 0x000000000 \n", label);
    out += FormatA("\t%s pMix->m_bLoaded : %d\n", label, channel.m_bLoaded);
    out += FormatA("\t%s pMix->m_spRsc Name %s\n", label,
                   channel.m_spRsc ? Ansi(channel.m_spRsc->GetName()) : std::string());
    out += "\n";
}

void DumpList(std::string& out, const char* member, const char* label, const QelMssMgr::ChannelList& list,
              const char* endTitle) {
    out += FormatA("===== %s Status Start =====\n", member);
    out += FormatA("%s size : %d\n", member, int32_t(list.size()));
    out += FormatA("**%s Channel Status**\n", label);
    for (const auto& channel : list) DumpChannel(out, label, *channel, nullptr);
    out += endTitle;
    out += FormatA("===== %s Status End =====\n\n", member);
}

void DumpPool(std::string& out, const char* member, const char* label, const QelMssMgr::ChannelPool& pool,
              const char* endLine) {
    out += FormatA("===== %s Status Start=====\n", member);
    out += FormatA("%s size : %d\n", member, int32_t(pool.size()));
    out += FormatA("**%s Channel Status**\n", label);
    for (const auto& [key, channel] : pool) DumpChannel(out, label, *channel, &key);
    out += FormatA("**%s Channel Status End**\n", label);
    out += endLine;
}

}  // namespace

// Builds the whole report in memory under the lock, then writes it in one go; if the file cannot
// be opened, that is logged and nothing is written.
void QelMssMgr::DumpStatus() {
    MSS_LOCK;
    if (!m_pDigDriver) return;
    std::string out = "===== MSS DBG Filelog Start =====\n\nMSS Value Status Start\n";
    out += FormatA("\tm_pDigDriver address : %p \n", static_cast<const void*>(m_pDigDriver));
    out += FormatA("\tm_bReady :%d\n", m_bReady);
    out += FormatA("\tm_bFxOn :%d\n", int32_t(m_bFxOn));
    out += FormatA("\tm_bEnvOn :%d\n", int32_t(m_bEnvOn));
    out += FormatA("\tm_bWorldEnvOn :%d\n", int32_t(m_bWorldEnvOn));
    out += FormatA("\tm_bBGMOn :%d\n", int32_t(m_bBGMOn));
    out += FormatA("\tm_bVolumeUpdated :%d\n", int32_t(m_bVolumeUpdated));
    out += FormatA("\tm_fFxVolume : %f\n", m_fFxVolume);
    out += FormatA("\tm_fBGMVolume : %f\n", m_fBGMVolume);
    out += FormatA("\tm_fEnvironmentVolume : %f\n", m_fEnvironmentVolume);
    out += FormatA("\tm_fMinDistance : %f\n", m_fMinDistance);
    out += FormatA("\tm_fMaxDistance : %f\n", m_fMaxDistance);
    out += FormatA("\tm_fRollOff : %f\n", m_fRollOff);
    out += FormatA("\tm_f3Ddistance : %f\n", m_f3Ddistance);
    out += FormatA("\tm_nMaxChanelCount :%d\n", m_nMaxChanelCount);
    out += FormatA("\tm_n2DMixPoolCount :%d\n", m_n2DMixPoolCount);
    out += FormatA("\tm_n3DMixPoolCount :%d\n", m_n3DMixPoolCount);
    out += FormatA("\tm_n2DMixChannelCount :%d\n", m_n2DMixChannelCount);
    out += FormatA("\tm_n3DMixChannelCount :%d\n", m_n3DMixChannelCount);
    out += "MSS Value Status End\n\n";
    if (m_pBGMPlay) {
        out += FormatA("m_pBGMPlay Address %p\n", static_cast<const void*>(m_pBGMPlay.get()));
        if (m_pBGMPlay->m_hMileSample)
            out += FormatA("\tm_pBGMPlay m_hMileSample Address : %p\n",
                           static_cast<const void*>(m_pBGMPlay->m_hMileSample));
        else
            out += "\tm_pBGMPlay m_hMileSample Address : 0x00000000 \n";
        out += FormatA("\tm_pBGMPlay FileName :%s\n", Ansi(m_pBGMPlay->m_FileName));
    } else {
        out += "m_pBGMPlay Address 0x00000000\n";
    }
    if (m_pWEnvPlay) {
        out += FormatA("m_pWEnvPlay Address %p\n", static_cast<const void*>(m_pWEnvPlay.get()));
        if (m_pWEnvPlay->m_hMileSample)
            out += FormatA("\tm_pWEnvPlay m_hMileSample address: %p\n",
                           static_cast<const void*>(m_pWEnvPlay->m_hMileSample));
        else
            out += "\tm_pWEnvPlay m_hMileSample address: 0x00000000 \n";
        out += FormatA("\tm_pWEnvPlay FileName :%s\n", Ansi(m_pWEnvPlay->m_FileName));
    } else {
        out += "m_pWEnvPlay Address 0x00000000\n";
    }
    DumpList(out, "m_k2DCurrentPlay", "2DMixer", m_k2DCurrentPlay, "**2DMixer Channel Status End**\n");
    DumpList(out, "m_k3DCurrentPlay", "3DMixer", m_k3DCurrentPlay, "**3DMixer Channel Status End**\n");
    DumpList(out, "m_kLoopCurrentPlayFX", "PlayFX", m_kLoopCurrentPlayFX, "**PlayFX Channel Status End**\n");
    DumpList(out, "m_kLoopCurrentPlayEnv", "PlayEnv", m_kLoopCurrentPlayEnv, "**PlayEnv Channel Status End\n**");
    DumpPool(out, "m_k2DPool", "2DPool", m_k2DPool, "===== m_k2DPool Status end=====\n\n");
    DumpPool(out, "m_k3DPool", "3DPool", m_k3DPool, "===== m_k3DPool Status End=====\n\n");
    out += "===== MSS DBG Filelog END =====\n\n";
    File file;
    if (!file.Open(u"MssDbg.txt", "wt")) {
        QelLogPrintf(u"[QelMssMgr::DumpStatus] MssDbg.txt cannot be opened for writing");
        return;
    }
    file.WriteText(out);
    file.Close();
}
