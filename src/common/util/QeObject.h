#pragma once
// The empty polymorphic root of many classes of the shared libraries.
class QeObject {
public:
    virtual ~QeObject() = default;
};
