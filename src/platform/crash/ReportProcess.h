#pragma once
// The crash-report process: the program's own executable started again in a report mode,
// while the crashed process waits for it. Everything it needs is prepared when the crash
// handler is installed, because nothing may be allocated once a fault is being handled;
// only a few text slots (the dump's name, say) are filled in at the fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

constexpr size_t kReportSlotBytes = 4096;

// The command line becomes: the executable, `leading`, `slotCount` slots (empty until set),
// `trailing`. False when the executable cannot be named.
bool PrepareReportProcess(const std::vector<std::string>& leading, size_t slotCount,
                          const std::vector<std::string>& trailing);
// Sets a slot to `text` (cut to kReportSlotBytes - 1 bytes). Safe inside a signal handler.
bool SetReportProcessSlot(size_t slot, const char* text);
// Starts the prepared process with the current environment and waits for it. Returns its
// exit status, or -1 when it could not be started or did not exit normally. Safe inside a
// signal handler.
int RunReportProcess();

// The arguments the process was started with, without the program's name.
std::vector<std::string> ProcessArguments();
// True while a process with this id exists.
bool IsProcessAlive(uint32_t pid);

}  // namespace plat
