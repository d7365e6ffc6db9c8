#pragma once
// The game sound manager, as far as the network client and the game object reach it so far:
// the helper sound and the interface movies' sound commands. The character subsystem
// implements it; until then g_pGameSound is null and nothing is played.
class QelGameSoundMgr {
public:
    virtual ~QelGameSoundMgr() = default;
    // The 2D sound of "ID_EF_HELPER_OPEN_SOUND".
    virtual void PlayHelperOpenSound() = 0;
    // An interface movie's sound command with its "@"-separated arguments; true when the
    // command was a sound the manager plays.
    virtual bool OnMovieCommand(const char* command, const char* arguments) = 0;
};

// The game sound manager; null while there is none.
extern QelGameSoundMgr* g_pGameSound;
