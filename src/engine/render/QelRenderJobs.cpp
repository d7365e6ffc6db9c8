// The render device's object-update worker pool.
#include <chrono>

#include "common/log/QelLog.h"
#include "engine/render/QelQuadTreeJob.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/scene/QelNode.h"
#include "platform/sys/SystemInfo.h"

using Job = QelUpdateJobQueue::Job;

bool QelRender::UpdateJobsRunning() {
    const QelRender* render = GetInstance();
    return render && render->AreUpdateJobsRunning();
}

void QelRender::StartUpdatePool() {
    plat::SYSTEM_INFO info;
    plat::GetSystemInfo(&info);
    if (info.dwNumberOfProcessors < 2) return;
    m_nWorkerCount = info.dwNumberOfProcessors < kMaxUpdateWorkers ? info.dwNumberOfProcessors : kMaxUpdateWorkers;
    m_pJobQueue = std::make_unique<QelUpdateJobQueue>(kUpdateJobCapacity);
    uint32_t started = 0;
    for (uint32_t i = 0; i < m_nWorkerCount; ++i) {
        auto thread = std::make_unique<plat::Thread>();
        if (!thread->Start([this] { return ObjectUpdateThread(); })) {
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

uint32_t QelRender::ObjectUpdateThread() {
    Job job;
    while (m_pJobQueue->Wait(&job, plat::kInfinite, true) == QelUpdateJobQueue::Taken::kJob) {
        RunUpdateJob(job);
        plat::InterlockedDecrement(&m_nPendingJobs);
    }
    return 0;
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
        plat::InterlockedIncrement(&m_nPendingJobs);
        if (m_pJobQueue->Post(job)) return;
        plat::InterlockedDecrement(&m_nPendingJobs);
    }
    if (node) node->RunUpdateJob(camera, data, clipState);
}

void QelRender::PostQuadTreeJob(QelQuadTreeJob* node, void* data, QelCamera* camera, int32_t clipState) {
    const Job job{QelUpdateJobQueue::kQuadTree, clipState, node, data, camera};
    if (m_pJobQueue) {
        plat::InterlockedIncrement(&m_nPendingJobs);
        if (m_pJobQueue->Post(job)) return;
        plat::InterlockedDecrement(&m_nPendingJobs);
    }
    if (node) node->RunQuadTreeJob(camera, data, clipState);
}

void QelRender::PostFunctionJob(void (*function)(void*), void* data) {
    const Job job{QelUpdateJobQueue::kFunction, 0, reinterpret_cast<void*>(function), data, nullptr};
    if (m_pJobQueue) {
        plat::InterlockedIncrement(&m_nPendingJobs);
        if (m_pJobQueue->Post(job)) return;
        plat::InterlockedDecrement(&m_nPendingJobs);
    }
    RunUpdateJob(job);
}

bool QelRender::RunOneUpdateJob() {
    if (!m_pJobQueue) return true;
    Job job;
    if (m_pJobQueue->Wait(&job, 1, false) != QelUpdateJobQueue::Taken::kJob) return true;
    RunUpdateJob(job);
    return plat::InterlockedDecrement(&m_nPendingJobs) == 0;
}

void QelRender::WaitForUpdateJobs() {
    if (m_pJobQueue)
        while (GetPendingUpdateJobs() != 0) RunOneUpdateJob();
    m_nJobFrame.fetch_add(1, std::memory_order_relaxed);
}
