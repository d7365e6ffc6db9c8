#include "geomcheck/GeomCheck.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "engine/camera/QelFreeCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/mesh/QelIntersectRayTriangle.h"
#include "engine/scene/IntersectRayBoxes.h"
#include "engine/scene/QelAABB.h"
#include "engine/scene/QelOBB.h"
#include "engine/scene/QelSceneNode.h"

namespace geomcheck {

const char kUsage[] =
    "usage: geomcheck < CASES\n"
    "Answers box, ray, culling and light-selection cases, one per line:\n"
    "  aabb-merge E1 MIN1 MAX1 E2 MIN2 MAX2\n"
    "  aabb-corner MIN MAX K\n"
    "  obb-ray BOX O W\n"
    "  obb-testray BOX O W\n"
    "  obb-intersect BOX BOX\n"
    "  ray-boxes O W N BOX...\n"
    "  cull-aabb P L ASPECT MIN MAX\n"
    "  light-range RANGE RADIUS D\n"
    "  tri-tri P1 Q1 R1 P2 Q2 R2\n"
    "A box is C A0 A1 A2 E (15 numbers); vectors are three numbers.\n"
    "exit codes: 0 every line answered, 1 a line that cannot be read (answered \"error\"), 2 bad\n"
    "command line\n";

namespace {

using plat::d3dx::Vector3;

// The numbers of a line after its operation name, read in order.
class Numbers {
public:
    explicit Numbers(std::vector<float> values) : values_(std::move(values)) {}
    size_t Left() const { return values_.size() - next_; }
    float Next() { return values_[next_++]; }
    Vector3 Vec() {
        const float x = Next(), y = Next(), z = Next();
        return {x, y, z};
    }
    QelOBB Box() {
        const Vector3 c = Vec();
        const Vector3 axes[3] = {Vec(), Vec(), Vec()};
        const Vector3 e = Vec();
        return QelOBB(c, axes, e);
    }
    // A whole number in [lo, hi] (written without a fraction).
    bool Whole(long lo, long hi, long* out) {
        const float f = Next();
        if (!(f >= float(lo) && f <= float(hi)) || std::floor(f) != f) return false;
        *out = long(f);
        return true;
    }

private:
    std::vector<float> values_;
    size_t next_ = 0;
};

bool ParseNumbers(std::istringstream& in, std::vector<float>* out) {
    std::string token;
    while (in >> token) {
        char* end = nullptr;
        const float f = std::strtof(token.c_str(), &end);
        if (end == token.c_str() || *end != '\0') return false;
        out->push_back(f);
    }
    return true;
}

std::string Num(float f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(f));
    return buf;
}

std::string Vec3Text(const Vector3& v) { return Num(v.x) + " " + Num(v.y) + " " + Num(v.z); }

QelAABB MakeAABB(bool empty, const Vector3& min, const Vector3& max) {
    QelAABB box(min, max);
    box.SetEmptyFlag(empty);
    return box;
}

std::string Hit(bool hit, float t) { return hit ? "1 " + Num(t) : "0"; }

bool Evaluate(const std::string& op, Numbers& n, std::string* answer) {
    if (op == "aabb-merge") {
        if (n.Left() != 14) return false;
        long e1 = 0, e2 = 0;
        if (!n.Whole(0, 1, &e1)) return false;
        const Vector3 min1 = n.Vec(), max1 = n.Vec();
        if (!n.Whole(0, 1, &e2)) return false;
        const Vector3 min2 = n.Vec(), max2 = n.Vec();
        QelAABB first = MakeAABB(e1 != 0, min1, max1);
        first.Merge(MakeAABB(e2 != 0, min2, max2));
        *answer = std::string(first.IsEmpty() ? "1 " : "0 ") + Vec3Text(first.GetMin()) + " " + Vec3Text(first.GetMax());
        return true;
    }
    if (op == "tri-tri") {
        if (n.Left() != 18) return false;
        Vector3 c[6];
        for (Vector3& v : c) v = n.Vec();
        int32_t coplanar = 0;
        Vector3 source{}, target{};
        const bool hit = QelIntersectSquareTriangle(c[0], c[1], c[2], c[3], c[4], c[5], &coplanar, &source, &target);
        if (!hit)
            *answer = "0";
        else if (coplanar)
            *answer = "1 1";
        else
            *answer = "1 0 " + Vec3Text(source) + " " + Vec3Text(target);
        return true;
    }
    if (op == "aabb-corner") {
        if (n.Left() != 7) return false;
        const Vector3 min = n.Vec(), max = n.Vec();
        long k = 0;
        if (!n.Whole(0, 7, &k)) return false;
        QelAABB box(min, max);
        *answer = Vec3Text(box.GetCorner(uint32_t(k)));
        return true;
    }
    if (op == "obb-ray" || op == "obb-testray") {
        if (n.Left() != 21) return false;
        const QelOBB box = n.Box();
        const Vector3 o = n.Vec(), w = n.Vec();
        if (op == "obb-testray") {
            *answer = box.TestRay(o, w) ? "1" : "0";
        } else {
            float t = 0.0f;
            const bool hit = box.IntersectRay(o, w, &t);
            *answer = Hit(hit, t);
        }
        return true;
    }
    if (op == "obb-intersect") {
        if (n.Left() != 30) return false;
        const QelOBB a = n.Box();
        const QelOBB b = n.Box();
        *answer = a.Intersect(b) ? "1" : "0";
        return true;
    }
    if (op == "ray-boxes") {
        if (n.Left() < 7) return false;
        const Vector3 o = n.Vec(), w = n.Vec();
        long count = 0;
        if (!n.Whole(0, long(n.Left() / 15), &count) || n.Left() != size_t(count) * 15) return false;
        QelSceneNode node(u"geomcheck", nullptr);
        // The node stays at the origin, so its world boxes are the boxes as given.
        for (long i = 0; i < count; ++i) node.AddCollisionBox(n.Box());
        float t = 0.0f;
        const bool hit = IntersectRayBoxes(&node, o, w, &t);
        *answer = Hit(hit, t);
        return true;
    }
    if (op == "cull-aabb") {
        if (n.Left() != 13) return false;
        const Vector3 p = n.Vec(), l = n.Vec();
        const float aspect = n.Next();
        const Vector3 min = n.Vec(), max = n.Vec();
        QelFreeCamera camera(u"geomcheck", nullptr);
        camera.SetPosition(p);
        camera.SetLookAt(l);
        camera.SetAspect(aspect);
        camera.Update();
        camera.UpdateProjection();
        camera.UpdateFrustum();
        *answer = std::to_string(camera.CullAABB(QelAABB(min, max)));
        return true;
    }
    if (op == "light-range") {
        if (n.Left() != 5) return false;
        const float range = n.Next(), radius = n.Next();
        const Vector3 d = n.Vec();
        QelLightMgr lights;
        QelLight* light = lights.AddRangeLight(d, QelLight::kSteady, u"geomcheck");
        // The update publishes the new light to collections.
        lights.UpdateLights();
        light->range = light->baseRange = range;
        // A box centred at the origin whose half diagonal is the radius.
        const Vector3 min{-radius, 0.0f, 0.0f}, max{radius, 0.0f, 0.0f};
        std::vector<QelLight*> selected;
        int32_t version = 0;
        QelLightMgr::CollectRangeLights(&selected, &version, &lights, min, max);
        *answer = selected.empty() ? "0" : "1";
        return true;
    }
    return false;
}

}  // namespace

bool EvaluateLine(const std::string& line, std::string* answer) {
    std::istringstream in(line);
    std::string op;
    std::vector<float> values;
    if (!(in >> op) || !ParseNumbers(in, &values)) {
        *answer = "error";
        return false;
    }
    Numbers numbers(std::move(values));
    if (!Evaluate(op, numbers, answer)) {
        *answer = "error";
        return false;
    }
    return true;
}

int Run(std::istream& in, std::ostream& out) {
    int status = kExitOk;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string answer;
        if (!EvaluateLine(line, &answer)) status = kExitUnreadLine;
        out << answer << '\n';
    }
    return status;
}

int RunGeomCheckTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << kUsage;
        return kExitOk;
    }
    if (!args.empty()) {
        err << kUsage;
        return kExitUsage;
    }
    return Run(in, out);
}

}  // namespace geomcheck
