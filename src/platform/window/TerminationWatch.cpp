/*
 * Turns SIGTERM into a request handed to a watcher thread: the handler only touches atomics and
 * posts a semaphore, and the thread calls the stored deliver function each time it wakes.
 * StartTerminationWatch starts the thread before installing the handler, and StopTerminationWatch
 * restores the previous handler before waking the thread with the stopping flag set and joining
 * it.
 */
#include "platform/window/TerminationWatch.h"

#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace plat::detail {
namespace {

sem_t g_termSemaphore;
std::atomic<bool> g_termPending{false};
std::atomic<bool> g_watcherStopping{false};
std::thread g_termWatcher;
std::function<void()> g_deliver;
std::atomic<int> g_modalDepth{0};
struct sigaction g_previousTerm;

void EndAsTheSignalWould() {
    ::signal(SIGTERM, SIG_DFL);
    ::raise(SIGTERM);
}

void OnTerminateSignal(int) {
    // exchange both sets the pending flag and reports whether it was already set.
    if (g_termPending.exchange(true) || g_modalDepth.load() > 0) {
        EndAsTheSignalWould();
        return;
    }
    ::sem_post(&g_termSemaphore);
}

}  // namespace

void StartTerminationWatch(std::function<void()> deliver) {
    g_termPending = false;
    g_watcherStopping = false;
    g_deliver = std::move(deliver);
    ::sem_init(&g_termSemaphore, 0, 0);
    g_termWatcher = std::thread([] {
        for (;;) {
            while (::sem_wait(&g_termSemaphore) != 0) {
            }
            if (g_watcherStopping) return;
            // Checked again on the thread, since a modal loop may have begun after the handler
            // posted.
            if (g_modalDepth.load() > 0) EndAsTheSignalWould();
            g_deliver();
        }
    });
    struct sigaction action {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, &g_previousTerm);
}

void StopTerminationWatch() {
    ::sigaction(SIGTERM, &g_previousTerm, nullptr);
    g_watcherStopping = true;
    ::sem_post(&g_termSemaphore);
    if (g_termWatcher.joinable()) g_termWatcher.join();
    ::sem_destroy(&g_termSemaphore);
    g_deliver = nullptr;
}

void TerminationTaken() { g_termPending = false; }

ModalScope::ModalScope() { g_modalDepth.fetch_add(1); }
ModalScope::~ModalScope() { g_modalDepth.fetch_sub(1); }

}  // namespace plat::detail
