#pragma once
// The two sound requests callers hand to the sound manager: the positional one (also the
// loop-sound entries the manager keeps a copy of) and the non-positional one.
#include <cstdint>

#include "common/string/MoString.h"
#include "platform/render/D3DXMath.h"

class QelNode;

struct QelSoundPlayInfo {
    int32_t m_nPriority = 0;           // higher wins when the 3D channels are full
    MoString m_FileName;
    plat::d3dx::Vector3 m_Position{0.0f, 0.0f, 0.0f};  // used when no node is given
    float m_fMinDistance = 100.0f;
    float m_fMaxDistance = 5000.0f;    // the loop range test and the channel's end test add to it
    int32_t m_nSameFileLimit = 5;      // 0 or less: no limit
    int32_t m_bRestart = 1;            // at the limit: restart the oldest copy, or drop the request
    int32_t m_bDistanceTieBreak = 1;   // at equal priority a farther request loses
    float m_fDistance = 0.0f;          // written by the sound manager: distance to the listener
    float m_fVolume = 1.0f;
    uint8_t m_bLoop = 0;               // loop-sound list only; a 3D play clears it
    QelNode* m_pNode = nullptr;        // followed, not owned
    int32_t m_nId = 0;                 // the loop-sound list holds one entry per id
    uint8_t m_bEnvironment = 0;        // uses the environment switch and volume
};

struct QelSound2DPlayInfo {
    QelSound2DPlayInfo() = default;
    explicit QelSound2DPlayInfo(const MoString& name) : m_FileName(name) {}

    int32_t m_nPriority = 0;
    MoString m_FileName;
    int32_t m_nSameFileLimit = 2;
    int32_t m_bRestart = 1;
    float m_fVolume = 1.0f;
    float m_fPan = 0.5f;
    int32_t m_bLoop = 0;
};
