#pragma once
// The game sound manager, as far as the network client reaches it so far: the helper
// sound. The character subsystem implements it; until then g_pGameSound is null and
// nothing is played.
class QelGameSoundMgr {
public:
    virtual ~QelGameSoundMgr() = default;
    // The 2D sound of "ID_EF_HELPER_OPEN_SOUND".
    virtual void PlayHelperOpenSound() = 0;
};

// The game sound manager; null while there is none.
extern QelGameSoundMgr* g_pGameSound;
