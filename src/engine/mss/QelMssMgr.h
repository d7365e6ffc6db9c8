#pragma once
// The engine's sound manager over the sound library (platform/sound/SoundLibrary.h): it owns
// the digital driver, plays non-positional (2D) and positional (3D) effect sounds on pooled
// mixer channels, one music track and one world-ambience track, keeps looping positional
// sounds bound to scene nodes (the terrain's environment sounds), applies the listener once
// per rendered frame, and holds the switches and volumes the settings drive. One instance,
// made and deleted by the engine root and reached through GetInstance. Every operation takes
// the manager's re-entrant lock and does nothing while there is no driver (a machine without
// a sound device runs silent).
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "engine/mss/QelMixerChannel.h"
#include "engine/mss/QelSoundPlayInfo.h"
#include "platform/render/D3DXMath.h"
#include "platform/sound/SoundLibrary.h"

class QelNode;

class QelMssMgr {
public:
    // A looping positional sound: the request that added it and the channel playing it.
    struct LoopSound {
        QelSoundPlayInfo info;
        std::unique_ptr<QelMixerChannel> channel;
    };
    using ChannelList = std::vector<std::unique_ptr<QelMixerChannel>>;
    // Keyed by file name in code-unit order, duplicates allowed.
    using ChannelPool = std::multimap<MoString, std::unique_ptr<QelMixerChannel>>;

    QelMssMgr();
    virtual ~QelMssMgr();
    QelMssMgr(const QelMssMgr&) = delete;
    QelMssMgr& operator=(const QelMssMgr&) = delete;
    static QelMssMgr* GetInstance();

    void Term();
    void Play2DSound(const QelSound2DPlayInfo& info);
    // Writes the distance and the scaled volume into the request; a Result_PlayErr value.
    int32_t Play3DSound(QelSoundPlayInfo& info);
    int32_t AddEnvSound(QelSoundPlayInfo& info);
    int32_t AddLoopSound(const QelSoundPlayInfo& info);
    // Detaches every sound from a node that is going away.
    void RemoveNodeSounds(QelNode* node);
    // Ends the playing 3D channels of exactly this name.
    void Stop3DSound(const MoString& name);
    void PlayBGM(const MoString& name);
    void PlayWorldEnv(const MoString& name);
    void StopBGM();
    void SetBGMVolume(float volume);
    void SetFxVolume(float volume);
    void SetFxOn(bool on);
    void SetEnvOn(bool on);
    void SetWorldEnvOn(bool on);
    void SetBGMPlaying(bool playing);
    // Effects on, unused, music on, environment on, world environment on, master on.
    void ApplySoundOptions(uint8_t effects, uint8_t unused, uint8_t music, uint8_t environment,
                           uint8_t worldEnvironment, uint8_t master);
    // Once per rendered frame: the listener the game wrote, the loop sounds, the 3D updates
    // and the reclaim of finished channels.
    void SetListener();
    void StopAllSounds();
    void ClearSoundPool();
    void ClearLoopSounds();
    void ClearWorldSounds();
    void DeleteFileCache();
    void EnableSoundTrace();
    // Writes "MssDbg.txt" in the current folder.
    void DumpStatus();

    // Written directly by the game: the local player's position and viewing direction, and
    // whether a zone has been entered.
    plat::d3dx::Vector3 m_vListenerPos{0.0f, 0.0f, 0.0f};
    plat::d3dx::Vector3 m_vListenerFront{0.0f, 0.0f, 0.0f};
    int32_t m_bListenerValid = 0;

    // What the channels, tests and tools read; take GetLock() around reading the lists.
    QelThreadLock& GetLock() { return m_Lock; }
    plat::HDIGDRIVER GetDriver() const { return m_pDigDriver; }
    const ChannelList& Current2D() const { return m_k2DCurrentPlay; }
    const ChannelList& Current3D() const { return m_k3DCurrentPlay; }
    const ChannelPool& Pool2D() const { return m_k2DPool; }
    const ChannelPool& Pool3D() const { return m_k3DPool; }
    const std::vector<std::unique_ptr<LoopSound>>& LoopSounds() const { return m_LoopSounds; }
    const QelMixerChannel* BGMChannel() const { return m_pBGMPlay.get(); }
    const QelMixerChannel* WorldEnvChannel() const { return m_pWEnvPlay.get(); }
    bool IsReady() const { return m_bReady != 0; }
    int32_t GetSoundOn() const { return m_bSoundOn; }
    bool GetFxOn() const { return m_bFxOn; }
    bool GetEnvOn() const { return m_bEnvOn; }
    bool GetWorldEnvOn() const { return m_bWorldEnvOn; }
    bool GetBGMPlaying() const { return m_bBGMPlaying; }

    int32_t m_nMaxChanelCount = 0;
    int32_t m_n2DMixPoolCount = 8;
    int32_t m_n3DMixPoolCount = 0;
    int32_t m_n2DMixChannelCount = 5;
    int32_t m_n3DMixChannelCount = 0;

private:
    QelMixerChannel* NewChannel(bool is3D);
    std::unique_ptr<QelMixerChannel> Get2DChannel(const MoString& name);
    std::unique_ptr<QelMixerChannel> Get3DChannel(const MoString& name);
    std::unique_ptr<QelMixerChannel> GetChannel(ChannelPool& pool, const ChannelList& list, int32_t poolCount,
                                                bool is3D, const MoString& name);
    bool Return2DChannel(std::unique_ptr<QelMixerChannel>& channel, int32_t reason);
    bool Return3DChannel(std::unique_ptr<QelMixerChannel>& channel, int32_t reason);
    bool ReturnChannel(ChannelPool& pool, std::unique_ptr<QelMixerChannel>& channel, int32_t reason);
    void UpdateChannels(const plat::d3dx::Vector3& listener);
    void UpdateLoopSounds(const plat::d3dx::Vector3& listener);
    void ReclaimFinished(ChannelList& list, bool is3D);
    void ClearCurrentLists();

    QelThreadLock m_Lock;
    bool m_bTrace = false;
    plat::HDIGDRIVER m_pDigDriver = nullptr;
    ChannelList m_k2DCurrentPlay;
    ChannelList m_k3DCurrentPlay;
    // Reported and emptied, never filled.
    ChannelList m_kLoopCurrentPlayFX;
    ChannelList m_kLoopCurrentPlayEnv;
    std::unique_ptr<QelMixerChannel> m_pBGMPlay;
    std::unique_ptr<QelMixerChannel> m_pWEnvPlay;
    ChannelPool m_k2DPool;
    ChannelPool m_k3DPool;
    float m_fFxVolume = 0.5f;
    float m_fBGMVolume = 0.5f;
    float m_fEnvironmentVolume = 1.0f;
    float m_fMinDistance = 30.0f;
    float m_fMaxDistance = 300.0f;
    float m_fRollOff = 1.75f;
    float m_f3Ddistance = 0.1f;
    int32_t m_bSoundOn = 0;
    int32_t m_bReady = 0;
    bool m_bFxOn = true;
    bool m_bEnvOn = true;
    bool m_bWorldEnvOn = true;
    bool m_bBGMOn = true;
    bool m_bBGMPlaying = false;
    bool m_bVolumeUpdated = false;
    std::vector<std::unique_ptr<LoopSound>> m_LoopSounds;
    MoString m_WorldEnvName;
};
