#pragma once
// Coordinate conventions. The library works in one standard system (right-handed, Z up) and
// lets the application choose another for its run time; files written in a third are
// converted when they load. Four conventions exist as constant objects; one is current.
#include <cstdint>

#include "vegetation/core/CVec3.h"

namespace Dendra {

class CCoordSys {
public:
    enum EId { RIGHT_HANDED_Z_UP = 0, RIGHT_HANDED_Y_UP = 1, LEFT_HANDED_Z_UP = 2, LEFT_HANDED_Y_UP = 3, CUSTOM = 4 };

    // How one component of a converted vector is taken: from which source component, and
    // with which sign.
    struct SAxisMap {
        int m_anSource[3];
        float m_afSign[3];
    };

    constexpr CCoordSys(const char* name, bool leftHanded, bool yUp, SAxisMap toStd, SAxisMap fromStd,
                        CVec3 out, CVec3 right, CVec3 up)
        : m_pName(name), m_bLeftHanded(leftHanded), m_bYUp(yUp), m_sToStd(toStd), m_sFromStd(fromStd),
          m_vOut(out), m_vRight(right), m_vUp(up) {}
    constexpr virtual ~CCoordSys() = default;

    virtual bool IsLeftHanded() const { return m_bLeftHanded; }
    virtual bool IsYAxisUp() const { return m_bYUp; }
    virtual CVec3 ToStandard(const CVec3& v) const { return Apply(m_sToStd, v); }
    virtual CVec3 FromStandard(const CVec3& v) const { return Apply(m_sFromStd, v); }
    virtual const CVec3& OutAxis() const { return m_vOut; }
    virtual const CVec3& RightAxis() const { return m_vRight; }
    virtual const CVec3& UpAxis() const { return m_vUp; }
    // The components of a vector given in this system: those of its standard-system image.
    virtual float OutComponent(float x, float y, float z) const { return ToStandard(CVec3(x, y, z)).y; }
    virtual float RightComponent(float x, float y, float z) const { return ToStandard(CVec3(x, y, z)).x; }
    virtual float UpComponent(float x, float y, float z) const { return ToStandard(CVec3(x, y, z)).z; }
    // Rotations multiply in front (M becomes R x M); matrices are stored row by row.
    virtual void RotateUpAxis(float* matrix4x4, float angle) const;
    virtual void RotateUpAxis3(float* matrix3x3, float angle) const;
    virtual void RotateOutAxis(float* matrix4x4, float angle) const;
    virtual void RotateOutAxis3(float* matrix3x3, float angle) const;

    const char* GetName() const { return m_pName; }

    // The process-wide choice. An id outside 0 to 3 is refused and the current system stays.
    static bool SetCoordSys(int id);
    static int GetCoordSys();
    static const CCoordSys* GetCoordSysObject(int id);
    static bool IsDefaultCoordSys();
    // The current system, for callers that do not hold an object.
    static const CCoordSys& Current();

    // Replaces a box (minimum x, y, z, maximum x, y, z) by the box of the box rotated about
    // the current up axis by angle.
    static void RotateExtentsAboutUp(float* box, float angle);

private:
    static CVec3 Apply(const SAxisMap& m, const CVec3& v) {
        return CVec3(m.m_afSign[0] * v[m.m_anSource[0]], m.m_afSign[1] * v[m.m_anSource[1]],
                     m.m_afSign[2] * v[m.m_anSource[2]]);
    }

    const char* m_pName;
    bool m_bLeftHanded;
    bool m_bYUp;
    SAxisMap m_sToStd;
    SAxisMap m_sFromStd;
    CVec3 m_vOut, m_vRight, m_vUp;
};

}  // namespace Dendra
