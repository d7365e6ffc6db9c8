#pragma once
// What the worker pool runs for a job of the terrain's quad tree: the quad-tree node's
// culling step with the camera and clip state posted with it and the caller's data.
#include <cstdint>

class QelCamera;

class QelQuadTreeJob {
public:
    virtual void RunQuadTreeJob(QelCamera* camera, void* data, int32_t clipState) = 0;

protected:
    ~QelQuadTreeJob() = default;
};
