#include "engine/world/QelWorld.h"

QelWorld::QelWorld(const MoString& name) : name_(name) {}

QelWorld::~QelWorld() = default;
