#pragma once
// The process-wide owner of every weapon trace and of the list of traces to draw this
// frame. Traces live until they are released or the manager goes; entities only point to
// them. The world's render step draws the listed strips once a frame through one shared
// vertex buffer of 200 trace vertices.
#include <cstdint>
#include <list>
#include <memory>

#include "engine/fx/QelKnifeTrace.h"
#include "platform/render/Device.h"

class QelKnifeTraceMgr {
public:
    QelKnifeTraceMgr();
    virtual ~QelKnifeTraceMgr();
    QelKnifeTraceMgr(const QelKnifeTraceMgr&) = delete;
    QelKnifeTraceMgr& operator=(const QelKnifeTraceMgr&) = delete;
    static QelKnifeTraceMgr* GetInstance();

    static constexpr uint32_t kBufferBytes = 4000;

    // The shared vertex buffer: write-only in the managed pool, or in system memory while the
    // render device keeps its buffers there. False (with an error entry) when it cannot be
    // made.
    bool Init();
    // The listed strips of at least 3 samples, blended over the scene; the list is emptied.
    void Render();
    // count x 20 bytes into the shared buffer (at most its size).
    void updateVB(uint32_t count, const QelKnifeTrace::Vertex* vertices);

    // A new trace with the two parameter words and the texture "SwordTrace.tga"; null (with an error entry) when it cannot
    // be made.
    QelKnifeTrace* CreateKnifeTrace(const float parameters[4]);
    // Takes the trace off the draw list and, when the manager holds it, deletes it. 1 in
    // every case.
    int32_t ReleaseKnifeTrace(QelKnifeTrace* trace);
    // The trace wants drawing this frame.
    void AddToDrawList(QelKnifeTrace* trace);
    // Deletes every trace, releases the shared buffer and empties both lists.
    void Release();

    size_t GetTraceCount() const { return m_Traces.size(); }
    const std::list<QelKnifeTrace*>& GetDrawList() const { return m_DrawList; }
    uint32_t GetAddedCount() const { return m_nAdded; }
    plat::d3d::VertexBuffer* GetVertexBuffer() const { return m_pVertexBuffer; }

private:
    std::list<std::unique_ptr<QelKnifeTrace>> m_Traces;
    std::list<QelKnifeTrace*> m_DrawList;
    plat::d3d::VertexBuffer* m_pVertexBuffer = nullptr;
    uint32_t m_nAdded = 0;
    uint32_t m_nFrameValue = 0;
};
