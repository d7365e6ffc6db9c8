#pragma once
// The game sound manager, as far as the network client and the game object reach it so far:
// the helper sound, the interface movies' sound commands and the interface sounds by number. The character subsystem
// implements it; until then g_pGameSound is null and nothing is played.
#include <cstdint>

class QelGameSoundMgr {
public:
    virtual ~QelGameSoundMgr() = default;
    // The 2D sound of "ID_EF_HELPER_OPEN_SOUND".
    virtual void PlayHelperOpenSound() = 0;
    // An interface movie's sound command with its "@"-separated arguments; true when the
    // command was a sound the manager plays.
    virtual bool OnMovieCommand(const char* command, const char* arguments) = 0;
    // The sound of the number without position (62: a window opened or closed); nothing
    // while sound is off.
    virtual void PlaySoundW(uint16_t soundId) = 0;
    // Background music: one of the id's file names at random / its first file name (only
    // while sound output is available and the music switch is on).
    virtual void PlayBGMById(uint32_t soundId) = 0;
    virtual void PlayBGMBySoundId(uint32_t soundId) = 0;
    // The interface effect "ID_EF_UI_NEWINFO_SOUND" while effect sounds are on.
    virtual void PlayNewInfoSound() = 0;
    // The lobby's sounds: background music by file name ("bgm_main_title.mp3"), the
    // interface click (only while sound output is available), and a sound file played
    // without a position (the character screen's selection sound).
    virtual void PlayBGM(const char16_t* fileName) = 0;
    virtual void PlayClickSound() = 0;
    virtual void Play2DSoundFile(const char16_t* fileName) = 0;
};

// The game sound manager; null while there is none.
extern QelGameSoundMgr* g_pGameSound;
