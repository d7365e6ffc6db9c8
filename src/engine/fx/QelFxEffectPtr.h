#pragma once
// An effect object held by its user: released (its root taken off its node) and deleted
// with the handle, as every holder of an effect ends it.
#include <memory>

class QelFxUserController;

struct QelFxEffectRelease {
    void operator()(QelFxUserController* effect) const;
};
using QelFxEffectPtr = std::unique_ptr<QelFxUserController, QelFxEffectRelease>;
