#pragma once
// Ties the node-timing controllers of one effect to its root's play state.
#include <cstdint>
#include <vector>

class QelFxNodeTimingController;

class QelFxPlayGroup {
public:
    enum State : int32_t { kPlaying = 0, kStopped = 1, kPaused = 2 };
    struct Entry {
        uint8_t skip = 0;
        uint32_t state = 1;
        QelFxNodeTimingController* controller = nullptr;
    };

    QelFxPlayGroup() = default;
    QelFxPlayGroup(const QelFxPlayGroup&) = delete;
    QelFxPlayGroup& operator=(const QelFxPlayGroup&) = delete;
    virtual void Start();
    virtual void Stop();
    virtual void Pause();
    virtual ~QelFxPlayGroup() = default;

    void AddEntry(QelFxNodeTimingController* controller);
    void Update(float elapsed);
    // Runs every group of the list with the render device's frame time in thirtieths.
    void UpdateAll();
    void UpdateAll(float frameSeconds);
    void Activate();
    void StopAll();
    void PauseAll();
    QelFxPlayGroup* FindStopped() const;

    int32_t m_nState = kStopped;
    std::vector<Entry> m_Entries;
    std::vector<QelFxPlayGroup*> m_Groups;
};
