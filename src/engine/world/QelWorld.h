#pragma once
// One 3D world of the engine, kept by the engine root under its name; the render device
// draws the current one. So far a world is its name and its interface-movie flag; its
// scene managers, cameras, render queue and movies join it with their parts.
#include <cstdint>

#include "common/string/MoString.h"

class QelWorld {
public:
    explicit QelWorld(const MoString& name);
    virtual ~QelWorld();
    QelWorld(const QelWorld&) = delete;
    QelWorld& operator=(const QelWorld&) = delete;

    const MoString& GetName() const { return name_; }
    bool IsInterfaceMovie() const { return interfaceMovie_ != 0; }
    void SetInterfaceMovie(bool on) { interfaceMovie_ = on ? 1 : 0; }

private:
    uint8_t interfaceMovie_ = 1;
    MoString name_;
};
