#pragma once
// The process-wide owner of every weapon trace and of the list of traces to draw this
// frame. Traces live until they are released or the manager goes; entities only point to
// them. The shared vertex buffer and the frame's drawing of the list come with the
// effects' frame.
#include <cstdint>
#include <list>
#include <memory>

#include "engine/fx/QelKnifeTrace.h"

class QelKnifeTraceMgr {
public:
    QelKnifeTraceMgr();
    virtual ~QelKnifeTraceMgr();
    QelKnifeTraceMgr(const QelKnifeTraceMgr&) = delete;
    QelKnifeTraceMgr& operator=(const QelKnifeTraceMgr&) = delete;
    static QelKnifeTraceMgr* GetInstance();

    // A new trace with the two parameter words; null (with an error entry) when it cannot
    // be made.
    QelKnifeTrace* CreateKnifeTrace(const float parameters[4]);
    // Takes the trace off the draw list and, when the manager holds it, deletes it. 1 in
    // every case.
    int32_t ReleaseKnifeTrace(QelKnifeTrace* trace);
    // The trace wants drawing this frame.
    void AddToDrawList(QelKnifeTrace* trace);
    // Deletes every trace and empties both lists.
    void Release();

    size_t GetTraceCount() const { return m_Traces.size(); }
    const std::list<QelKnifeTrace*>& GetDrawList() const { return m_DrawList; }
    uint32_t GetAddedCount() const { return m_nAdded; }

private:
    std::list<std::unique_ptr<QelKnifeTrace>> m_Traces;
    std::list<QelKnifeTrace*> m_DrawList;
    uint32_t m_nAdded = 0;
};
