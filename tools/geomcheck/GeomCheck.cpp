/*
 * Reads cases one per line, splits each into an operation name, an optional word and a list of
 * floats, builds the engine objects the case names, calls their code and writes one answer line
 * per input line. EvaluateLine does the parsing and picks EvaluateWord for hdr-samples and
 * post-alpha, or Evaluate, which passes psm- operations on to EvaluateShadow. Each evaluator reads
 * its arguments through a Numbers cursor and first checks how many remain, so a line with too few
 * or too many numbers is answered "error" instead of being read past its end. Run keeps answering
 * after an error and records it only in the exit status.
 */
#include "geomcheck/GeomCheck.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <sstream>

#include "engine/camera/QelFreeCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelHDR.h"
#include "engine/render/QelPostProcess.h"
#include "engine/mesh/QelIntersectRayTriangle.h"
#include "engine/scene/IntersectRayBoxes.h"
#include "engine/scene/QelAABB.h"
#include "engine/scene/QelOBB.h"
#include "engine/scene/QelEntity.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/shadow/QelPSMGenerator.h"
#include "engine/world/QelRenderToTexture.h"
#include "platform/text/Unicode.h"

namespace geomcheck {

// Printed on the output stream for --help or -h, and on the error stream for any other command
// line.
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
    "  hdr-sizes W H\n"
    "  hdr-samples downscale4x4|downscale2x2|gauss5x5 W H\n"
    "  hdr-samples bloom SIZE\n"
    "  hdr-star GLARE SW SH LINE PASS\n"
    "  post-alpha on|fade|start ELAPSED\n"
    "  rtt-preview ID\n"
    "  psm-classify E T FOV ASPECT NEAR FAR S F MIN MAX CASTS\n"
    "  psm-viewproj E T FOV ASPECT NEAR FAR S WEIGHT UNITCUBE NC BOX6... NR BOX6...\n"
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
    // Next does no bounds check. Callers must confirm Left() first, and each branch below does
    // this with the exact count its operation reads.
    float Next() { return values_[next_++]; }
    // Each declarator is sequenced before the next, so x, y and z are taken in input order.
    Vector3 Vec() {
        const float x = Next(), y = Next(), z = Next();
        return {x, y, z};
    }
    // Consumes 15 numbers in the C A0 A1 A2 E layout. The braced array initialiser reads the three
    // axes left to right.
    QelOBB Box() {
        const Vector3 c = Vec();
        const Vector3 axes[3] = {Vec(), Vec(), Vec()};
        const Vector3 e = Vec();
        return QelOBB(c, axes, e);
    }
    // A whole number in [lo, hi] (written without a fraction).
    bool Whole(long lo, long hi, long* out) {
        const float f = Next();
        // The range test is written negated so that NaN also fails, because every comparison with
        // NaN is false. The floor test rejects fractions such as 2.5. A value like 1e10 fails the
        // range check before the cast to long could overflow.
        if (!(f >= float(lo) && f <= float(hi)) || std::floor(f) != f) return false;
        *out = long(f);
        return true;
    }

private:
    std::vector<float> values_;
    size_t next_ = 0;
};

// Splits the line on whitespace and requires strtof to consume each whole token, so "1.5x" or "x"
// fails the line. strtof also accepts forms such as inf, nan and hexadecimal floats, and these
// pass through as values. A line with no numbers left returns true with an empty list.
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

// Nine significant digits are enough for any float to read back to the same value. For example,
// 0.1f prints as 0.100000001.
std::string Num(float f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(f));
    return buf;
}

std::string Vec3Text(const Vector3& v) { return Num(v.x) + " " + Num(v.y) + " " + Num(v.z); }

// The empty flag is set after construction, so a box can carry a min and max and still be marked
// empty.
QelAABB MakeAABB(bool empty, const Vector3& min, const Vector3& max) {
    QelAABB box(min, max);
    box.SetEmptyFlag(empty);
    return box;
}

// The distance is printed only on a hit. On a miss, whatever the call wrote to t is left out.
std::string Hit(bool hit, float t) { return hit ? "1 " + Num(t) : "0"; }

// Writes x y pairs with no leading space. Quads starts each group with a space so it can follow
// Pairs on the same line.
std::string Pairs(const QelHDR::Vector2* v, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += (i ? " " : "") + Num(v[i].x) + " " + Num(v[i].y);
    return s;
}

std::string Quads(const QelHDR::Vector4* v, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += " " + Num(v[i].x) + " " + Num(v[i].y) + " " + Num(v[i].z) + " " + Num(v[i].w);
    return s;
}

// Copies the bytes instead of casting a pointer, which keeps the reinterpretation within defined
// behaviour.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The operations whose first argument is a word.
bool EvaluateWord(const std::string& op, const std::string& word, Numbers& n, std::string* answer) {
    // The bloom form takes one size, and the other forms take a width and a height. Each is a
    // whole number from 1 to 65536.
    if (op == "hdr-samples") {
        // Zero-filled, so any entry the engine call leaves unset prints as 0.
        QelHDR::Vector2 offsets[QelHDR::kMaxSamples] = {};
        QelHDR::Vector4 weights[QelHDR::kMaxSamples] = {};
        long w = 0, h = 0;
        if (word == "bloom") {
            if (n.Left() != 1 || !n.Whole(1, 1 << 16, &w)) return false;
            float line[QelHDR::kMaxSamples] = {};
            QelHDR::GetSampleOffsetsBloom(uint32_t(w), line, weights);
            std::string s;
            // Prints the first 15 line offsets followed by 15 weight groups, whatever the size of
            // kMaxSamples.
            for (int i = 0; i < 15; ++i) s += (i ? " " : "") + Num(line[i]);
            *answer = s + Quads(weights, 15);
            return true;
        }
        // The short-circuit order checks the count before either Whole call reads a number.
        if (n.Left() != 2 || !n.Whole(1, 1 << 16, &w) || !n.Whole(1, 1 << 16, &h)) return false;
        // Each kind prints its own fixed number of samples: 16 pairs for 4x4, 4 pairs for 2x2, and
        // 13 pairs plus 13 weight groups for the blur.
        if (word == "downscale4x4") {
            QelHDR::GetSampleOffsetsDownScale4x4(uint32_t(w), uint32_t(h), offsets);
            *answer = Pairs(offsets, 16);
        } else if (word == "downscale2x2") {
            QelHDR::GetSampleOffsetsDownScale2x2(uint32_t(w), uint32_t(h), offsets);
            *answer = Pairs(offsets, 4);
        } else if (word == "gauss5x5") {
            QelHDR::GetSampleOffsetsGaussBlur5x5(uint32_t(w), uint32_t(h), offsets, weights);
            *answer = Pairs(offsets, 13) + Quads(weights, 13);
        } else {
            return false;
        }
        return true;
    }
    if (op == "post-alpha") {
        long elapsed = 0;
        if (n.Left() != 1 || !n.Whole(0, 1L << 30, &elapsed)) return false;
        // "on": switched on at 1000; "fade": then off at 1600; "start": never switched.
        QelPostProcess post;
        // Stays 0 for "start", so the query time is ELAPSED itself.
        uint32_t from = 0;
        if (word == "on" || word == "fade") {
            post.TakeAccumulationRequest(1, 1000);
            from = 1000;
            if (word == "fade") {
                post.TakeAccumulationRequest(0, 1600);
                from = 1600;
            }
        } else if (word != "start") {
            return false;
        }
        // The query time is the last switch time plus ELAPSED. For example, "fade 200" asks for
        // the alpha at 1600 + 200 = 1800. "none" is printed when the call reports no alpha.
        uint32_t alpha = 0;
        *answer = post.AccumulationAlpha(from + uint32_t(elapsed), &alpha) ? std::to_string(alpha) : "none";
        return true;
    }
    return false;
}

// An entity that is only a world box, for the shadow map's lists.
class BoxEntity : public QelEntity {
public:
    // Sets the inherited bound box directly. GetType returns a fixed 1 and Apply does nothing,
    // because the shadow lists are given only the box.
    BoxEntity(const Vector3& min, const Vector3& max) { m_BoundBox.Set(min, max); }
    int32_t GetType() const override { return 1; }
    void Apply(uintptr_t) override {}
};

// A camera's view and left-handed perspective, and the light vector of a sun direction as
// the shadow map's frame makes it (negated, raised to 0.33, normalised).
struct ShadowFrame {
    plat::d3dx::Matrix view, projection;
    Vector3 light;
};

// Consumes 13 numbers: eye, target, field of view, aspect, near, far and the sun direction. The up
// vector is fixed at +Y.
ShadowFrame ReadShadowFrame(Numbers& n) {
    ShadowFrame f;
    const Vector3 eye = n.Vec(), at = n.Vec();
    const float fov = n.Next(), aspect = n.Next(), zn = n.Next(), zf = n.Next();
    const Vector3 sun = n.Vec();
    const Vector3 up{0.0f, 1.0f, 0.0f};
    plat::d3dx::MatrixLookAtLH(&f.view, &eye, &at, &up);
    plat::d3dx::MatrixPerspectiveFovLH(&f.projection, fov, aspect, zn, zf);
    // The height is clamped from below before normalising. For example, a sun direction with
    // positive y would give a negative light height, which is raised to kMinLightHeight.
    f.light = {-sun.x, std::max(-sun.y, QelPSMGenerator::kMinLightHeight), -sun.z};
    plat::d3dx::Vec3Normalize(&f.light, &f.light);
    return f;
}

// Writes sixteen entries row by row, each with a leading space so they can be appended after the
// scalars.
std::string MatrixText(const plat::d3dx::Matrix& m) {
    std::string s;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) s += " " + Num(m.m[r][c]);
    return s;
}

bool EvaluateShadow(const std::string& op, Numbers& n, std::string* answer) {
    if (op == "psm-classify") {
        // 13 frame numbers, then focus, min and max (9), then the casts flag (1), makes 23.
        if (n.Left() != 23) return false;
        const ShadowFrame f = ReadShadowFrame(n);
        const Vector3 focus = n.Vec(), min = n.Vec(), max = n.Vec();
        long casts = 0;
        if (!n.Whole(0, 1, &casts)) return false;
        QelPSMGenerator psm;
        psm.PrepareFrame(f.view, f.projection, focus, f.light);
        *answer = std::to_string(psm.ClassifyBox(QelAABB(min, max), casts != 0));
        return true;
    }
    if (op == "psm-viewproj") {
        // 13 frame numbers, the weight, the unit-cube flag and the caster count are the minimum of
        // 16.
        if (n.Left() < 16) return false;
        const ShadowFrame f = ReadShadowFrame(n);
        const float weight = n.Next();
        long unitCube = 0, casters = 0, receivers = 0;
        // Checks that there are enough numbers for the caster boxes plus the receiver count before
        // reading them. After that, the receiver boxes must use up the rest of the line exactly.
        if (!n.Whole(0, 1, &unitCube) || !n.Whole(0, 1000, &casters) || n.Left() < size_t(casters) * 6 + 1)
            return false;
        QelPSMGenerator psm;
        psm.SetNearWeight(weight);
        psm.SetUnitCubeClip(unitCube != 0);
        psm.SetLightVector(f.light);
        // The focus passed to PrepareFrame is the origin.
        psm.PrepareFrame(f.view, f.projection, {0.0f, 0.0f, 0.0f}, f.light);
        // Owns every entity. psm is given only raw pointers into these objects.
        std::vector<std::unique_ptr<BoxEntity>> boxes;
        for (long i = 0; i < casters; ++i) {
            const Vector3 min = n.Vec(), max = n.Vec();
            boxes.push_back(std::make_unique<BoxEntity>(min, max));
            psm.AddShadowEntity(boxes.back().get(), true, false, QelPSMGenerator::kInside);
        }
        if (!n.Whole(0, 1000, &receivers) || n.Left() != size_t(receivers) * 6) return false;
        for (long i = 0; i < receivers; ++i) {
            const Vector3 min = n.Vec(), max = n.Vec();
            boxes.push_back(std::make_unique<BoxEntity>(min, max));
            psm.AddShadowEntity(boxes.back().get(), false, true, QelPSMGenerator::kInside);
        }
        psm.BuildLightViewProj(f.view, f.projection);
        // When no caster box is kept, "none" is printed instead of the scalars and matrices.
        if (psm.GetCasterBoxes().empty()) {
            *answer = "none";
            return true;
        }
        plat::d3dx::Matrix texture;
        psm.GetTexMatrix(&texture);
        *answer = Num(psm.GetNear()) + " " + Num(psm.GetFar()) + " " + Num(psm.GetCosGamma()) +
                  MatrixText(psm.GetLightViewProj()) + MatrixText(texture);
        return true;
    }
    return false;
}

bool Evaluate(const std::string& op, Numbers& n, std::string* answer) {
    if (op == "aabb-merge") {
        // Each box is read as its flag, min and max. The answer is the merged box's empty flag
        // followed by its min and max.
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
        // coplanar is read only on a hit, and source and target only on a hit that is not
        // coplanar.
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
        // K must be a whole number from 0 to 7, one for each corner.
        if (!n.Whole(0, 7, &k)) return false;
        QelAABB box(min, max);
        *answer = Vec3Text(box.GetCorner(uint32_t(k)));
        return true;
    }
    if (op == "obb-ray" || op == "obb-testray") {
        // 15 box numbers, then 3 for the origin and 3 for the direction.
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
        // Two boxes of 15 numbers each.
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
        // n.Left() is evaluated before the count is read, so it still includes the count. For
        // example, with 31 numbers left the bound is 31/15 = 2, and after the count the remaining
        // 30 must equal 2 × 15.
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
        // Update, UpdateProjection and UpdateFrustum are called after the setters and before
        // CullAABB. The printed number is CullAABB's 0, 1 or 2 result.
        camera.SetPosition(p);
        camera.SetLookAt(l);
        camera.SetAspect(aspect);
        camera.Update();
        camera.UpdateProjection();
        camera.UpdateFrustum();
        *answer = std::to_string(camera.CullAABB(QelAABB(min, max)));
        return true;
    }
    if (op == "hdr-sizes") {
        long w = 0, h = 0;
        if (n.Left() != 2 || !n.Whole(1, 1 << 16, &w) || !n.Whole(1, 1 << 16, &h)) return false;
        const QelHDRSizes z = QelHDR::Sizes(uint32_t(w), uint32_t(h));
        // Crop, scene scaled, bright pass, bloom source, star.
        *answer = std::to_string(z.cropWidth) + " " + std::to_string(z.cropHeight) + " " + std::to_string(z.scaledWidth) +
                  " " + std::to_string(z.scaledHeight) + " " + std::to_string(z.brightWidth) + " " +
                  std::to_string(z.brightHeight) + " " + std::to_string(z.bloomSourceWidth) + " " +
                  std::to_string(z.bloomSourceHeight) + " " + std::to_string(z.scaledWidth) + " " +
                  std::to_string(z.scaledHeight);
        return true;
    }
    if (op == "hdr-star") {
        long glare = 0, sw = 0, sh = 0, line = 0, pass = 0;
        // GLARE runs from 0 to 11, SW and SH from 1 to 65536, LINE from 0 to 7 and PASS from 0 to
        // 2.
        if (n.Left() != 5 || !n.Whole(0, 11, &glare) || !n.Whole(1, 1 << 16, &sw) || !n.Whole(1, 1 << 16, &sh) ||
            !n.Whole(0, 7, &line) || !n.Whole(0, 2, &pass))
            return false;
        QelHDR::Vector2 offsets[QelHDR::kStarSamples];
        QelHDR::Vector4 weights[QelHDR::kStarSamples];
        const bool made = QelHDR::GetStarPassSamples(int32_t(glare), uint32_t(sw), uint32_t(sh), int32_t(line),
                                                     int32_t(pass), offsets, weights);
        // Called whether or not the samples were made, and before the failure check, so an unmade
        // star pass still releases the libraries.
        QelHDR::FreeLibraries();
        if (!made) return false;
        *answer = Pairs(offsets, QelHDR::kStarSamples) + Quads(weights, QelHDR::kStarSamples);
        return true;
    }
    if (op == "rtt-preview") {
        long id = 0;
        // ID may be negative. Any whole number within ±2^30 is accepted, and an ID the lookup does
        // not find prints "none".
        if (n.Left() != 1 || !n.Whole(-(1L << 30), 1L << 30, &id)) return false;
        const char16_t* name = nullptr;
        int32_t slot = 0;
        float aspect = 0.0f;
        if (!QelRenderToTexture::FindPreview(int32_t(id), &name, &slot, &aspect)) {
            *answer = "none";
            return true;
        }
        char bits[16];
        // The aspect is printed as its exact bit pattern in hexadecimal, for example 1.0f as
        // 0x3F800000, so it compares without rounding.
        std::snprintf(bits, sizeof bits, "0x%08X", FloatBits(aspect));
        *answer = plat::Utf16ToUtf8Lossy(name) + " " + std::to_string(slot) + " " + bits;
        return true;
    }
    // Both shadow operations go to EvaluateShadow, and any other psm- name is answered "error"
    // there.
    if (op.rfind("psm-", 0) == 0) return EvaluateShadow(op, n, answer);
    if (op == "light-range") {
        if (n.Left() != 5) return false;
        const float range = n.Next(), radius = n.Next();
        const Vector3 d = n.Vec();
        QelLightMgr lights;
        QelLight* light = lights.AddRangeLight(d, QelLight::kSteady, u"geomcheck");
        // The update publishes the new light to collections.
        lights.UpdateLights();
        // Set through the returned pointer after the update. range and baseRange get the same
        // value.
        light->range = light->baseRange = range;
        // A box centred at the origin whose half diagonal is the radius.
        const Vector3 min{-radius, 0.0f, 0.0f}, max{radius, 0.0f, 0.0f};
        std::vector<QelLight*> selected;
        int32_t version = 0;
        // Only whether any light was selected is printed, not which one.
        QelLightMgr::CollectRangeLights(&selected, &version, &lights, min, max);
        *answer = selected.empty() ? "0" : "1";
        return true;
    }
    return false;
}

}  // namespace

bool EvaluateLine(const std::string& line, std::string* answer) {
    std::istringstream in(line);
    std::string op, word;
    std::vector<float> values;
    // Only hdr-samples and post-alpha take a word after the name. On every other line, each token
    // after the name must be a number. A blank line leaves op empty and is answered "error".
    const bool worded = (in >> op) && (op == "hdr-samples" || op == "post-alpha");
    if (op.empty() || (worded && !(in >> word)) || !ParseNumbers(in, &values)) {
        *answer = "error";
        return false;
    }
    Numbers numbers(std::move(values));
    if (worded ? !EvaluateWord(op, word, numbers, answer) : !Evaluate(op, numbers, answer)) {
        *answer = "error";
        return false;
    }
    return true;
}

int Run(std::istream& in, std::ostream& out) {
    int status = kExitOk;
    std::string line;
    while (std::getline(in, line)) {
        // A trailing carriage return is dropped so lines with CRLF endings parse. Each input line
        // gets exactly one output line, "error" included, so answers line up with cases.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string answer;
        // Once set to 1, the status stays there; later good lines do not reset it.
        if (!EvaluateLine(line, &answer)) status = kExitUnreadLine;
        out << answer << '\n';
    }
    return status;
}

int RunGeomCheckTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    // Only a single --help or -h is accepted as help. Any other argument, including --help
    // followed by more, prints the usage on err and returns 2.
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
