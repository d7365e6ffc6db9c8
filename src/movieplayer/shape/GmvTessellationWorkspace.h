#pragma once
// The scratch of mesh building, kept between shapes so that building a mesh allocates
// nothing once the buffers have grown: flattened edges and stroke outlines, the stroker,
// the tessellator and a scratch vertex array. After a displayed frame the owner gives the
// buffers back when they have grown past the threshold.
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/shape/GmvAAStroker.h"
#include "movieplayer/shape/GmvFillMeshBuilder.h"
#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvStroker.h"
#include "movieplayer/shape/GmvTessellator.h"
#include "movieplayer/shape/GmvVertexArray.h"

class GmvTessellationWorkspace : public GRefCountImpl {
public:
    static constexpr uint32_t kMemoryThreshold = 0x40000;

    explicit GmvTessellationWorkspace(GMemoryHeap* heap = nullptr);

    size_t MemoryUsed() const;
    void ReleaseBuffers();
    // Called once per displayed frame: frees the buffers when they hold more than the
    // threshold. True when they were freed.
    bool EndFrame();

    GmvFlattenedShape Shapes;
    GmvFlattenedShape Outlines;
    GmvStroker Stroker;
    GmvAAStroker AAStroker;
    GmvTessellator Tessellator;
    GmvFillMeshBuilder Builder;
    GmvVertexArray Scratch;
    uint32_t UseCount = 0;
    uint32_t MemoryThreshold = kMemoryThreshold;
};
