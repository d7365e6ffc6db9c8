#pragma once
// The game's crash handler. One exists per process, created first by the process entry
// and destroyed last. Any fault that nothing else handles (a signal, a C++ exception that
// leaves a thread, or an exception that the message loop or a worker thread hands to
// UnhandledExceptionEntry) is written to a dump in the current folder; the client is then
// started again in its crash-report mode (QelCrashReport.h), which writes the readable
// report beside the dump, asks the player for a description and uploads both with a copy
// of the game log. The crashed process waits for it and then ends.
//
// Only the first fault is reported. A fault on another thread while the report runs waits
// for the process to end; a later fault, or one after the game disarmed the handler, ends
// the process at once with a failing status and leaves nothing behind.
#include <cstdint>

#include "common/string/MoString.h"
#include "platform/crash/Exception.h"
#include "platform/crash/FaultCapture.h"

class QelCrashHandler {
public:
    // Filter states.
    static constexpr int32_t kArmed = 1;
    static constexpr int32_t kHandled = 0;

    // Records the instance and the program base path, selects dump kind 0, installs the
    // unhandled-exception entry for every fault and prepares the report process.
    QelCrashHandler();
    // Forgets the instance; faults then take their default action.
    ~QelCrashHandler();
    QelCrashHandler(const QelCrashHandler&) = delete;
    QelCrashHandler& operator=(const QelCrashHandler&) = delete;

    static QelCrashHandler* Instance();

    // Writes the dump and runs the report process. Answers EXCEPTION_EXECUTE_HANDLER (the
    // process is to end) when the dump was written, else EXCEPTION_CONTINUE_SEARCH. A null
    // `pointers` is reported as "BAD EXCEPTION POINTERS". Runs inside signal handlers:
    // allocates nothing and takes no lock.
    static int32_t ExceptionFilter(plat::EXCEPTION_POINTERS* pointers);
    // What the platform, the message loop and the worker threads call.
    static int32_t UnhandledExceptionEntry(plat::EXCEPTION_POINTERS* pointers);

    // Stores the user report that the next dump and report carry (cut to the dump's
    // 4096 units). Only stores: it never ends the process.
    static void SetUserReport(const MoString& text);
    // The game disarms the handler when it ends the game to quit: a fault from then on
    // ends the process at once without a report.
    static void Disarm();
    static int32_t State();
    // The notice to the game server, called first when a fault is reported (before the
    // dump). Installed by the network client, which lives above this library; null: none.
    // It runs inside the signal handler, so it must wait for nothing, allocate nothing and
    // take only locks that are free.
    using CrashNotice = void (*)();
    static void SetCrashNotice(CrashNotice notice);
    static CrashNotice GetCrashNotice();
    // The zone moved to and the zone before it; their low 16 bits name later dumps.
    static void SetZonePair(uint32_t zoneTo, uint32_t zoneBefore);

    const MoString& BasePath() const { return basePath_; }
    int32_t DumpKind() const { return dumpKind_; }

private:
    MoString basePath_;
    int32_t dumpKind_ = 0;
    plat::TopLevelExceptionFilter previous_ = nullptr;
};
