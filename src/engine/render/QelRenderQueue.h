#pragma once
// The base of the render queues that collect the visible entities of a frame for one
// camera. The scene walk submits through AddEntity, from the worker pool's threads as well
// as the main thread, so a queue guards its own lists.
#include <cstdint>

class QelEntity;
class QelCamera;

class QelRenderQueue {
public:
    virtual ~QelRenderQueue() = default;
    // One visible entity for the camera; mode 1 from the visibility walk.
    virtual void AddEntity(QelEntity* entity, QelCamera* camera, int32_t mode) = 0;
};
