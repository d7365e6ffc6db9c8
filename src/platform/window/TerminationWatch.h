#pragma once
// The platform's termination request (a terminate signal) as the end of the session: every
// window backend hands it to its UI thread, whose windows then hear WM_QUERYENDSESSION and
// WM_ENDSESSION, so that the client's own shutdown runs. The signal handler only posts a
// semaphore; a watcher thread calls the backend's `deliver`, which must only queue work for
// the UI thread. A second signal before the UI thread took the first ends the process as
// the signal would (a UI thread stuck in a dialog nobody answers still ends).
#include <functional>

namespace plat::detail {

// Installs the handler and starts the watcher; `deliver` runs on the watcher thread.
void StartTerminationWatch(std::function<void()> deliver);
// Restores the previous handler and ends the watcher.
void StopTerminationWatch();
// Called on the UI thread as it takes a delivered request: a later signal is a new one.
void TerminationTaken();

// While one lives, a modal loop (a dialog or message box that may wait for an answer nobody
// gives) runs: a terminate signal then ends the process as the signal would, since the
// dialog takes no end of the session.
class ModalScope {
public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
};

}  // namespace plat::detail
