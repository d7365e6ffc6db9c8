// The render device's object-update worker pool.
#include <chrono>

#include "common/log/QelLog.h"
#include "engine/render/QelQuadTreeJob.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/scene/QelNode.h"
#include "platform/sys/SystemInfo.h"

using Job = QelUpdateJobQueue::Job;

namespace {

// A worker's own part of the pending counter: the jobs it may still post without touching
// the shared counter (taken from it in batches) and the jobs it has done and not yet
// handed in. Both go back whenever the worker runs out of work, so the counter never reads
// lower than the jobs left and reads 0 only when every worker is idle.
struct WorkerAccount {
    const QelRender* render = nullptr;
    int32_t credits = 0;
    int32_t done = 0;
};
thread_local WorkerAccount* t_account = nullptr;

constexpr int32_t kPostCredits = 64;

}  // namespace

bool QelRender::UpdateJobsRunning() {
    const QelRender* render = GetInstance();
    return render && render->AreUpdateJobsRunning();
}

void QelRender::StartUpdatePool() {
    plat::SYSTEM_INFO info;
    plat::GetSystemInfo(&info);
    if (info.dwNumberOfProcessors < 2) return;
    m_nWorkerCount = info.dwNumberOfProcessors < kMaxUpdateWorkers ? info.dwNumberOfProcessors : kMaxUpdateWorkers;
    m_pJobQueue = std::make_unique<QelUpdateJobQueue>(m_nWorkerCount, kUpdateJobCapacity);
    uint32_t started = 0;
    for (uint32_t i = 0; i < m_nWorkerCount; ++i) {
        auto thread = std::make_unique<plat::Thread>();
        const uint32_t ring = started;
        if (!thread->Start([this, ring] { return ObjectUpdateThread(ring); })) {
            QelLogPrintf(u"[QelRender::QelRender] ObjectUpdateThread %d Create Failed", int32_t(i));
            continue;
        }
        m_Workers[started++] = std::move(thread);
    }
    m_nWorkerCount = started;
    // Without a single worker the jobs run at once, as on one processor.
    if (started == 0) m_pJobQueue.reset();
}

void QelRender::StopUpdatePool() {
    if (!m_pJobQueue) return;
    m_pJobQueue->Stop(m_nWorkerCount);
    plat::Thread* threads[kMaxUpdateWorkers];
    for (uint32_t i = 0; i < m_nWorkerCount; ++i) threads[i] = m_Workers[i].get();
    if (plat::WaitForAll(threads, m_nWorkerCount, kWorkerStopWaitMs) != plat::kWaitObject0) {
        QelLogPrintf(u"[QelRender::~QelRender] ObjectUpdateThread did not end within %d ms, waiting on",
                     int32_t(kWorkerStopWaitMs));
        plat::WaitForAll(threads, m_nWorkerCount, plat::kInfinite);
    }
    for (auto& worker : m_Workers) worker.reset();
    m_nWorkerCount = 0;
    m_pJobQueue.reset();
}

uint32_t QelRender::ObjectUpdateThread(uint32_t ring) {
    m_pJobQueue->EnterWorker(ring);
    WorkerAccount account;
    account.render = this;
    t_account = &account;
    auto handIn = [&] {
        if (account.done + account.credits) plat::InterlockedExchangeAdd(&m_nPendingJobs, -(account.done + account.credits));
        account.done = account.credits = 0;
    };
    Job job;
    for (;;) {
        if (!m_pJobQueue->TryTake(&job)) {
            handIn();
            if (m_pJobQueue->Wait(&job, plat::kInfinite, true) != QelUpdateJobQueue::Taken::kJob) break;
        }
        RunUpdateJob(job);
        ++account.done;
    }
    handIn();
    t_account = nullptr;
    return 0;
}

bool QelRender::Enqueue(const Job& job) {
    if (!m_pJobQueue->WantsJob()) return false;
    WorkerAccount* account = t_account && t_account->render == this ? t_account : nullptr;
    if (account) {
        if (account->credits == 0) {
            plat::InterlockedExchangeAdd(&m_nPendingJobs, kPostCredits);
            account->credits = kPostCredits;
        }
        --account->credits;
    } else {
        plat::InterlockedIncrement(&m_nPendingJobs);
    }
    if (m_pJobQueue->Post(job)) return true;
    // A full ring: the caller runs the job itself.
    if (account)
        ++account->credits;
    else
        plat::InterlockedDecrement(&m_nPendingJobs);
    return false;
}

void QelRender::RunUpdateJob(const Job& job) {
    // A job without its object or data counts as done.
    if (!job.object || !job.data) return;
    switch (job.kind) {
        case QelUpdateJobQueue::kNode:
            static_cast<QelNode*>(job.object)->RunUpdateJob(static_cast<QelCamera*>(job.first),
                                                            static_cast<QelRenderQueue*>(job.data), job.second);
            break;
        case QelUpdateJobQueue::kQuadTree:
            static_cast<QelQuadTreeJob*>(job.object)->RunQuadTreeJob(static_cast<QelCamera*>(job.first), job.data,
                                                                     job.second);
            break;
        case QelUpdateJobQueue::kFunction:
            reinterpret_cast<void (*)(void*)>(job.object)(job.data);
            break;
        default:
            break;
    }
}

bool QelRender::AdmitUpdateJob(QelNode* node) {
    if (!node) return true;
    const uint32_t frame = m_nJobFrame.load(std::memory_order_relaxed);
    if (node->JobFrame().exchange(frame, std::memory_order_relaxed) != frame) return true;
    QelLogPrintf(u"[QelRender::PostUpdateJob] %s posted twice before the wait, second post dropped",
                 node->GetName());
    return false;
}

void QelRender::PostUpdateJob(QelNode* node, QelRenderQueue* data, QelCamera* camera, int32_t clipState) {
    if (!AdmitUpdateJob(node)) return;
    const Job job{QelUpdateJobQueue::kNode, clipState, node, data, camera};
    if (m_pJobQueue) {
        // A job the pool does not take runs here as a worker would run it.
        if (!Enqueue(job)) RunUpdateJob(job);
        return;
    }
    if (node) node->RunUpdateJob(camera, data, clipState);
}

void QelRender::PostQuadTreeJob(QelQuadTreeJob* node, void* data, QelCamera* camera, int32_t clipState) {
    const Job job{QelUpdateJobQueue::kQuadTree, clipState, node, data, camera};
    if (m_pJobQueue) {
        if (!Enqueue(job)) RunUpdateJob(job);
        return;
    }
    if (node) node->RunQuadTreeJob(camera, data, clipState);
}

void QelRender::PostFunctionJob(void (*function)(void*), void* data) {
    const Job job{QelUpdateJobQueue::kFunction, 0, reinterpret_cast<void*>(function), data, nullptr};
    if (!m_pJobQueue || !Enqueue(job)) RunUpdateJob(job);
}

bool QelRender::RunOneUpdateJob() {
    if (!m_pJobQueue) return true;
    // The helping thread keeps its account as a worker does while it helps.
    WorkerAccount account;
    account.render = this;
    WorkerAccount* const previous = t_account;
    t_account = &account;
    Job job;
    bool found = m_pJobQueue->TryTake(&job) || m_pJobQueue->Wait(&job, 1, false) == QelUpdateJobQueue::Taken::kJob;
    while (found) {
        RunUpdateJob(job);
        ++account.done;
        found = m_pJobQueue->TryTake(&job);
    }
    if (account.done + account.credits) plat::InterlockedExchangeAdd(&m_nPendingJobs, -(account.done + account.credits));
    t_account = previous;
    return true;
}

void QelRender::WaitForUpdateJobs() {
    if (m_pJobQueue)
        while (GetPendingUpdateJobs() != 0) RunOneUpdateJob();
    m_nJobFrame.fetch_add(1, std::memory_order_relaxed);
}
