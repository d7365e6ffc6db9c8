/*
 * Holds the buffers reused while building meshes, sums what they use, and frees them all at the
 * end of a frame once the total passes MemoryThreshold.
 */
#include "movieplayer/shape/GmvTessellationWorkspace.h"

GmvTessellationWorkspace::GmvTessellationWorkspace(GMemoryHeap* heap) {
    Shapes.SetTolerance(1.0f);
    Outlines.SetTolerance(1.0f);
    Scratch.Init(heap, 0, 0);
}

size_t GmvTessellationWorkspace::MemoryUsed() const {
    return Shapes.MemoryUsed() + Outlines.MemoryUsed() + Stroker.MemoryUsed() + AAStroker.MemoryUsed() + Tessellator.MemoryUsed() +
           Builder.GetMemoryUse() + Scratch.MemoryUsed();
}

void GmvTessellationWorkspace::ReleaseBuffers() {
    Shapes.Release();
    Outlines.Release();
    Stroker.Release();
    AAStroker.Release();
    Tessellator.Release();
    Builder.Release();
    // Clearing alone keeps the vertex storage, so it is freed as well.
    Scratch.Clear();
    Scratch.FreeVertices();
}

bool GmvTessellationWorkspace::EndFrame() {
    // Below the threshold the grown buffers are kept, so later frames allocate nothing.
    if (MemoryUsed() <= MemoryThreshold) return false;
    ReleaseBuffers();
    return true;
}
