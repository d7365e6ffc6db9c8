/*
 * Runs one chosen fault under the client's crash handler. When the command line is the handler's
 * crash-report request, it runs the report process instead. CrashProbeMain checks for the report
 * mode first, then parses the probe options and sets up the handler, the game log and any zone
 * pair or user report. It can also connect a client network object and packet sender to a local
 * game server. Last, it calls the fault named by KIND. ParseOptions serves both modes, so the
 * report process reads the same --report-server and --answer flags it was started with.
 */
#include "crashprobe/CrashProbe.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/crash/QelCrashHandler.h"
#include "common/crash/QelCrashReport.h"
#include "common/log/QelLog.h"
#include "common/network/QeSocket.h"
#include "crashprobe/CrashProbeFaults.h"
#include "game/network/QelCltNet.h"
#include "game/network/QelPacketSender.h"
#include "platform/net/Socket.h"
#include "platform/sync/Sync.h"
#include "platform/text/Unicode.h"
#include "platform/window/Dialog.h"

namespace {

// The client's version text, under which reports are uploaded.
constexpr const char16_t* kProbeVersion = u"LORVANE_ZNR 3.8.0.0_1200726_v1";

// These are the exit codes CrashProbeMain returns; a fault that works ends the process before
// CrashProbeMain can return.
const char* kUsage =
    "usage: crashprobe [--report-server HOST:PORT] [--answer send:TEXT|dont-send]\n"
    "                  [--zone TO:BEFORE] [--user-report TEXT]\n"
    "                  [--game-server PORT [--notice-blocked not-ready|client-lock]] KIND\n"
    "Opens QelGame.log in the current folder, installs the crash handler and faults.\n"
    "With --game-server the client first connects to a game server on 127.0.0.1:PORT\n"
    "with a ready packet sender, which tells the server of the fault; --notice-blocked\n"
    "keeps the sender from being ready, or has the faulting thread hold the client's lock.\n"
    "KIND: null-write null-read divide-by-zero abort stack-overflow cxx-exception\n"
    "      second-thread two-threads after-disarm no-record\n"
    "exit codes: a fault ends the process by its signal, a C++ exception with 1; no-record\n"
    "ends with 1 when the filter answers as it must, else 2; 3 bad command line, 4 the fault\n"
    "did not end the process, 5 no game server on the port\n";

// An empty string or a port of 0 means the option was not given; zone holds TO and BEFORE in that
// order.
struct Options {
    std::string reportServer;
    std::string answer;
    std::optional<std::pair<uint32_t, uint32_t>> zone;
    std::string userReport;
    uint32_t gameServerPort = 0;
    std::string noticeBlocked;
    std::string kind;
};

// Accepts only a non-empty decimal text that strtoul consumes entirely, within 32 bits: "42"
// passes, while "42x" and "" fail.
bool ParseUint(const std::string& s, uint32_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 10);
    if (*end || v > 0xFFFFFFFFul) return false;
    *out = uint32_t(v);
    return true;
}

// Options shared by the probe and its report process; false on a bad one.
bool ParseOptions(const std::vector<std::string>& args, Options* o, bool needKind) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option given as the last argument has no value. It then falls through to the branch
        // below that refuses anything starting with --.
        const bool hasValue = i + 1 < args.size();
        if (a == "--report-server" && hasValue) {
            o->reportServer = args[++i];
        } else if (a == "--answer" && hasValue) {
            o->answer = args[++i];
            // Only dont-send or a text starting with send: is accepted. A bare send: is allowed
            // and gives an empty dialog text.
            if (o->answer != "dont-send" && o->answer.rfind("send:", 0) != 0) return false;
        } else if (a == "--zone" && hasValue) {
            const std::string& v = args[++i];
            const size_t colon = v.find(':');
            uint32_t to = 0;
            uint32_t before = 0;
            // --zone 5:9 gives TO 5 and BEFORE 9. A missing colon or a non-number on either side
            // refuses the whole command line.
            if (colon == std::string::npos || !ParseUint(v.substr(0, colon), &to) ||
                !ParseUint(v.substr(colon + 1), &before))
                return false;
            o->zone = std::make_pair(to, before);
        } else if (a == "--user-report" && hasValue) {
            o->userReport = args[++i];
        } else if (a == "--game-server" && hasValue) {
            // Port 0 is refused here because 0 means no game server everywhere else.
            if (!ParseUint(args[++i], &o->gameServerPort) || o->gameServerPort == 0 || o->gameServerPort > 65535)
                return false;
        } else if (a == "--notice-blocked" && hasValue) {
            o->noticeBlocked = args[++i];
            if (o->noticeBlocked != "not-ready" && o->noticeBlocked != "client-lock") return false;
        } else if (a.rfind("--", 0) == 0 || !o->kind.empty()) {
            return false;
        } else {
            o->kind = a;
        }
    }
    // --notice-blocked acts on the connection, so it needs --game-server.
    if (!o->noticeBlocked.empty() && o->gameServerPort == 0) return false;
    if (!needKind) return true;
    // With needKind set, the kind must be one of CrashProbeKinds; an empty kind never matches.
    for (const std::string& k : CrashProbeKinds())
        if (k == o->kind) return true;
    return false;
}

// The report process: the probe's own options say how the dialog is answered (the
// headless window system's script) and where reports go.
int RunReport(const QelCrashReportRequest& request) {
    Options o;
    // The result is not checked. With needKind false a missing kind is accepted, and whatever was
    // set before a bad option still applies.
    ParseOptions(request.programArguments, &o, false);
    QelCrashReportSettings settings;
    settings.versionText = kProbeVersion;
    if (!o.reportServer.empty()) settings.reportServer = o.reportServer;
    // dont-send scripts the dialog to be cancelled. send:TEXT scripts it with TEXT (what follows
    // the five characters of send:) and OK. Without --answer the dialog is left unscripted.
    if (o.answer == "dont-send")
        plat::headless::ScriptDialog(u"", plat::IDCANCEL);
    else if (!o.answer.empty())
        plat::headless::ScriptDialog(plat::Utf8ToUtf16(o.answer.substr(5)).value_or(MoString()), plat::IDOK);
    return RunCrashReport(request, settings);
}

// count is 1 or 2, the size of the thread array. Each thread bumps ready and spins until all have
// started, so with two threads both reach the null write together. The waits return only if the
// faults did not end the process.
void FaultOnThreads(int count) {
    std::atomic<int> ready{0};
    plat::Thread threads[2];
    for (int i = 0; i < count; ++i)
        threads[i].Start([&ready, count] {
            ready.fetch_add(1);
            while (ready.load() < count) {
            }
            CrashProbeNullWrite();
            return 0u;
        });
    for (int i = 0; i < count; ++i) threads[i].Wait();
}

}  // namespace

const std::vector<std::string>& CrashProbeKinds() {
    static const std::vector<std::string> kinds = {"null-write",    "null-read",   "divide-by-zero",
                                                   "abort",         "stack-overflow", "cxx-exception",
                                                   "second-thread", "two-threads", "after-disarm",
                                                   "no-record"};
    return kinds;
}

int CrashProbeMain(const std::vector<std::string>& args) {
    // The report mode comes first, before anything else reads the command line.
    if (std::optional<QelCrashReportRequest> request = ParseCrashReportCommandLine(args)) return RunReport(*request);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options o;
    if (!ParseOptions(args, &o, true)) {
        std::fputs(kUsage, stderr);
        return 3;
    }

    // The handler and the log holder are locals of CrashProbeMain, so they stay alive through
    // whichever fault runs below.
    QelCrashHandler handler;
    QelLogHolder log;
    log.Create(u"QelGame.log", u"", false, false);
    // Publishes the log as the main log. The no-record and not-ended returns below withdraw it
    // before the local holder is destroyed.
    PublishMainLogHolder(&log);
    QelLogPrintf(u"[crashprobe] %S", o.kind);
    if (o.zone) QelCrashHandler::SetZonePair(o.zone->first, o.zone->second);
    if (!o.userReport.empty())
        QelCrashHandler::SetUserReport(plat::Utf8ToUtf16(o.userReport).value_or(MoString()));

    // The game connection whose server hears of the fault; it lives until the process ends.
    QeSocket* socket = nullptr;
    QelCltNet* net = nullptr;
    QelPacketSender* sender = nullptr;
    if (o.gameServerPort) {
        socket = new QeSocket;
        // Connects to the loopback address; when that fails, it returns 5 before any network
        // object is made.
        if (!socket->Connect(plat::Htonl(plat::kInaddrLoopback), uint16_t(o.gameServerPort))) {
            std::fprintf(stderr, "crashprobe: no game server on port %u\n", o.gameServerPort);
            return 5;
        }
        net = new QelCltNet;
        net->SetSocket(socket);
        sender = new QelPacketSender(net);
        // not-ready clears the sender's ready flag. client-lock enters the network object's lock
        // on this thread and keeps it.
        if (o.noticeBlocked == "not-ready") sender->m_bReady = 0;
        if (o.noticeBlocked == "client-lock") net->Lock().Enter();
    }

    // The kinds are tested by separate ifs. Each fault is expected to end the process, so only the
    // first one reached matters.
    const std::string& k = o.kind;
    if (k == "null-write") CrashProbeNullWrite();
    if (k == "null-read") CrashProbeNullRead();
    if (k == "divide-by-zero") CrashProbeDivideByZero();
    if (k == "abort") CrashProbeAbort();
    if (k == "stack-overflow") CrashProbeStackOverflow();
    // The exception is thrown on a thread of its own and nothing catches it.
    if (k == "cxx-exception") {
        plat::Thread t;
        t.Start([] {
            CrashProbeThrow();
            return 0u;
        });
        t.Wait();
    }
    if (k == "second-thread") FaultOnThreads(1);
    if (k == "two-threads") FaultOnThreads(2);
    if (k == "after-disarm") {
        // The handler is disarmed before the write, so this fault happens without it.
        QelCrashHandler::Disarm();
        CrashProbeNullWrite();
    }
    if (k == "no-record") {
        // Calls the filter entry directly with no exception record. An answer of EXECUTE_HANDLER
        // gives exit 1; any other gives 2.
        const int32_t answer = QelCrashHandler::UnhandledExceptionEntry(nullptr);
        PublishMainLogHolder(nullptr);
        return answer == plat::EXCEPTION_EXECUTE_HANDLER ? 1 : 2;
    }
    // Only reached when a fault did not end the process.
    PublishMainLogHolder(nullptr);
    std::fprintf(stderr, "crashprobe: %s did not end the process\n", k.c_str());
    return 4;
}
