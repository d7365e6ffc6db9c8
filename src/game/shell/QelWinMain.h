#pragma once
// The process entry and the small services it owns: the updater handshake on the command
// line, the developer probe, the game-log print, the sound-device check.
//
// The entry prepares the process, creates the program-wide objects (crash handler, string
// resources, client properties, user data, options), runs the handshake, forces a 32-bit
// desktop, creates the main window with the game object, runs the start-up and the first
// flow switch, runs the message loop and then deletes everything in a fixed order.
#include <cstdint>
#include <string>
#include <vector>

#include "common/string/MoString.h"
#include "platform/text/Format.h"

// The words of the updater handshake.
inline constexpr char16_t kLaunchToken[] = u"\u00D9\u00F2\u00C8}\u00C6\u00DC\u00DFQ";
inline constexpr char16_t kChangeUpdaterWord[] = u"CHANGE_UPDATER";
inline constexpr char16_t kRestartUpdaterWord[] = u"RESTART_UPDATER";
inline constexpr char16_t kUpdaterName[] = u"LorvaneUpdater.exe";
inline constexpr char16_t kNewUpdaterName[] = u"_LorvaneUpdater.exe";
inline constexpr char16_t kUpdaterWindowTitle[] = u"Veltrand Lorvane Client Updater";
inline constexpr char16_t kUpdaterLogName[] = u"ClientPatcherLog.txt";
// How long the handshake keeps retrying to delete the old updater and move the new one.
constexpr uint32_t kUpdaterRetryLimitMs = 30000;

// The process entry: returns the process's exit status (0 when the game or the handshake
// ended normally, 1 after a failure; see QelExitCode.h).
int wWinMain(uintptr_t instance, uintptr_t previous, const std::u16string& commandLine, int showCommand);
// What the client program runs: the crash-report mode when the arguments ask for it, else
// the entry with the arguments joined as the command line.
int QelClientMain(const std::vector<std::string>& arguments);

// The updater handshake. True: the game starts. False: the process ends (the updater was
// started or replaced); `gaveUp` then tells whether the updater's files stayed locked.
bool CheckUpdater(const MoString& commandLine, bool* gaveUp = nullptr);

// True when "QelDriver.dll" in the client folder loads and its "GetQelDriverVerInfo" answers
// a version whose first seven characters are "5.2.6.8".
bool IsDeveloperMode();

// 2 when the sound-device list holds more than one entry (the primary driver and a device),
// else 0.
int CheckSoundDevices();

// Formats into 256 units (a longer message is cut to 255) and writes the result to the game
// log as it is: a percent sign in it is not read as a conversion again.
void VGameLogPrintf(const char16_t* format, std::span<const plat::FormatArg> args);
template <class... Args>
void GameLogPrintf(const char16_t* format, const Args&... args) {
    const auto packed = plat::MakeFormatArgs(args...);
    VGameLogPrintf(format, packed);
}

// The updater log of the running handshake (the entry opens and closes it); each line is
// written as its UTF-16 code units without terminator or line break.
void UpdaterLog(const MoString& line);
bool OpenUpdaterLog();
void CloseUpdaterLog();
