/*
 * Drives groups of node-timing controllers. Start, Stop and Pause set the group's state and pass
 * it to each entry not marked skip. Update steps the running entries and stops the group once none
 * is left running. UpdateAll, Activate, StopAll and PauseAll act on the groups listed in m_Groups,
 * gated by the state of the group they are called on.
 */
#include "engine/fx/QelFxPlayGroup.h"

#include <algorithm>

#include "engine/fx/QelFxMeshController.h"
#include "engine/render/QelRender.h"

void QelFxPlayGroup::Start() {
    m_nState = kPlaying;
    for (Entry& e : m_Entries) {
        if (e.skip) continue;
        e.controller->m_nState = QelFxIController::kPlaying;
        e.state = QelFxIController::kRunning;
    }
}

void QelFxPlayGroup::Stop() {
    m_nState = kStopped;
    for (Entry& e : m_Entries) {
        if (e.skip) continue;
        e.controller->Reset();
        // Entry state 1 keeps the entry out of Update until Start sets it running again.
        e.state = 1;
    }
}

void QelFxPlayGroup::Pause() {
    m_nState = kPaused;
    for (Entry& e : m_Entries) {
        if (e.skip) continue;
        e.controller->m_nState = QelFxIController::kPaused;
    }
}

void QelFxPlayGroup::AddEntry(QelFxNodeTimingController* controller) {
    if (!controller) return;
    m_Entries.push_back(Entry{0, 1, controller});
}

void QelFxPlayGroup::Update(float elapsed) {
    if (m_nState == kStopped || m_nState == kPaused) return;
    bool running = false;
    // Indexes: a timing action may start or stop this very group.
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        if (m_Entries[i].skip || m_Entries[i].state != QelFxIController::kRunning) continue;
        const uint32_t r = m_Entries[i].controller->Process(elapsed);
        // The size is checked again because Process can change the entry list; a result for an
        // index that no longer exists is dropped.
        if (i < m_Entries.size()) m_Entries[i].state = r;
        if (r != QelFxIController::kDone) running = true;
    }
    // Also taken when no entry was running at all, so an empty or finished group ends up stopped.
    if (!running) Stop();
}

void QelFxPlayGroup::UpdateAll() {
    const QelRender* render = QelRender::GetInstance();
    UpdateAll(render ? render->GetElapsedTime() : 0.0f);
}

void QelFxPlayGroup::UpdateAll(float frameSeconds) {
    if (m_nState == kStopped || m_nState == kPaused) return;
    // Seconds become thirtieths: a 1/60 s frame gives 0.5.
    const float elapsed = frameSeconds * 30.0f;
    for (size_t i = 0; i < m_Groups.size(); ++i) m_Groups[i]->Update(elapsed);
}

void QelFxPlayGroup::Activate() {
    // A stopped group already in the list is restarted instead of adding this one; either way,
    // this group is marked playing.
    if (QelFxPlayGroup* stopped = FindStopped()) {
        stopped->Start();
    } else {
        if (std::find(m_Groups.begin(), m_Groups.end(), this) == m_Groups.end()) m_Groups.push_back(this);
        Start();
    }
    m_nState = kPlaying;
}

void QelFxPlayGroup::StopAll() {
    for (QelFxPlayGroup* g : m_Groups) g->Stop();
    m_nState = kStopped;
}

void QelFxPlayGroup::PauseAll() {
    for (QelFxPlayGroup* g : m_Groups) g->Pause();
    m_nState = kPaused;
}

QelFxPlayGroup* QelFxPlayGroup::FindStopped() const {
    for (QelFxPlayGroup* g : m_Groups)
        if (g->m_nState == kStopped) return g;
    return nullptr;
}
