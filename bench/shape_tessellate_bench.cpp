// Tessellation of filled outlines: the player's tessellator against the GLU tessellator of the
// system's libGLU on the same flattened outlines under the same winding rule. The set: glyph
// outlines of DejaVu Sans (read with FreeType) at 12 and 48 pixels, seeded random stars that
// cross themselves, a 1000-vertex polygon and a page of rounded rectangles. Each pair reports
// triangles per second; the ratio lines give the project's time over GLU's.
#include <GL/glu.h>
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

#include "../bench/RatioReporter.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvTessellator.h"

namespace {

using Contour = std::vector<GPoint<float>>;
struct Outline {
    std::vector<Contour> contours;
    bool nonZero = false;
};

// Curves are flattened once, by the project's own flattening, so that both sides get the
// same straight segments.
struct Flattener {
    GmvFlattenedShape flat;
    Outline* out = nullptr;
    void Begin(float x, float y) {
        flat.BeginPathAt(0, -1, -1, x, y);
    }
    void Finish() {
        // Without an output nothing is copied, and flat keeps its paths.
        if (!out) return;
        for (uint32_t k = 0; k < flat.GetPathCount(); ++k) {
            const GmvFlatPath& p = flat.GetPath(k);
            Contour c;
            for (int32_t i = 0; i < p.Count; ++i) c.push_back(flat.GetPathPoint(p, i));
            // Paths of fewer than 3 points enclose no area and are dropped, which also keeps c[0]
            // valid in TessellateProject for every outline built here.
            if (c.size() >= 3) out->contours.push_back(c);
        }
        // Reset empties flat, so a later Begin starts from no paths.
        flat.Reset();
    }
};

// FreeType hands outline points in 26.6 fixed point, so dividing by 64 gives pixels; each callback
// returns 0 so the decomposition goes on.
int MoveTo(const FT_Vector* to, void* user) {
    static_cast<Flattener*>(user)->Begin(float(to->x) / 64.0f, float(to->y) / 64.0f);
    return 0;
}
int LineTo(const FT_Vector* to, void* user) {
    static_cast<Flattener*>(user)->flat.LineTo(float(to->x) / 64.0f, float(to->y) / 64.0f);
    return 0;
}
// A conic is a quadratic Bezier with one control point, which maps onto CurveTo's control-then-end
// arguments.
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<Flattener*>(user)->flat.CurveTo(float(c->x) / 64.0f, float(c->y) / 64.0f, float(to->x) / 64.0f,
                                                 float(to->y) / 64.0f);
    return 0;
}
int CubicTo(const FT_Vector*, const FT_Vector*, const FT_Vector* to, void* user) {
    return LineTo(to, user);  // TrueType outlines hold no cubic curves
}

// Builds one outline per printable ASCII character, 33 to 126, at the given pixel size. A library
// or face that fails to open yields an empty set, and characters that fail to load or give no
// contours are skipped.
std::vector<Outline> Glyphs(int pixels) {
    std::vector<Outline> out;
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) return out;
    FT_Face face;
    if (FT_New_Face(lib, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) == 0) {
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
        // The two trailing zeros are FreeType's shift and delta, so points arrive unscaled.
        FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
        for (FT_ULong ch = 33; ch < 127; ++ch) {
            // FT_LOAD_NO_HINTING leaves the outline unfitted to the pixel grid, and
            // FT_LOAD_NO_BITMAP makes FreeType load the outline rather than an embedded bitmap.
            if (FT_Load_Char(face, ch, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)) continue;
            Outline o;
            // TrueType glyphs are filled by the nonzero rule.
            o.nonZero = true;
            Flattener f;
            f.flat.SetTolerance(0.05f);
            f.out = &o;
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &f);
            f.Finish();
            if (!o.contours.empty()) out.push_back(std::move(o));
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return out;
}

// Forty single-contour stars whose points are visited with a stride, so the contour crosses
// itself. For example, 5 points and step 2 visit angle slots 0, 2, 4, 1, 3, a pentagram. When step
// and points share a factor, such as 6 and 2, slots repeat as 0, 2, 4, 0, 2, 4 at different radii.
// The fixed seed gives the same set every run.
std::vector<Outline> Stars() {
    std::vector<Outline> out;
    uint32_t seed = 4242;
    auto rnd = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of the state over 2^24 give a float in [0, 1), so points runs from 5 to
        // 24 and step from 2 to 4.
        return float(seed >> 8) / float(1 << 24);
    };
    for (int s = 0; s < 40; ++s) {
        Outline o;
        const int points = 5 + int(rnd() * 20);
        const int step = 2 + int(rnd() * 3);
        Contour c;
        for (int i = 0; i < points; ++i) {
            const float a = float((i * step) % points) * 6.2831853f / float(points);
            const float r = 500 + rnd() * 500;
            c.push_back({r * std::cos(a), r * std::sin(a)});
        }
        o.contours.push_back(c);
        out.push_back(o);
    }
    return out;
}

// One contour of 1000 vertices at strictly rising angles around the origin, with radius 800 to
// 1055 taken from the top byte of the seed. It winds once without crossing, and its rule stays
// even-odd.
std::vector<Outline> Polygon1000() {
    Outline o;
    uint32_t seed = 77;
    Contour c;
    for (int i = 0; i < 1000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float r = 800 + float(seed >> 24);
        const float a = float(i) * 6.2831853f / 1000;
        c.push_back({r * std::cos(a), r * std::sin(a)});
    }
    o.contours.push_back(c);
    return {o};
}

// Sixty 200 x 100 rectangles with corner radius 16 sit in a 10 x 6 grid at a 220 x 120 pitch,
// leaving 20-unit gaps so none overlap. Every contour goes into one outline, collected by the
// single Finish below.
std::vector<Outline> RoundedRects() {
    Outline o;
    o.nonZero = true;
    Flattener f;
    f.flat.SetTolerance(0.5f);
    f.out = &o;
    for (int row = 0; row < 10; ++row) {
        for (int col = 0; col < 6; ++col) {
            const float x = float(col) * 220, y = float(row) * 120, w = 200, h = 100, r = 16;
            f.Begin(x + r, y);
            f.flat.LineTo(x + w - r, y);
            f.flat.CurveTo(x + w, y, x + w, y + r);
            f.flat.LineTo(x + w, y + h - r);
            f.flat.CurveTo(x + w, y + h, x + w - r, y + h);
            f.flat.LineTo(x + r, y + h);
            f.flat.CurveTo(x, y + h, x, y + h - r);
            f.flat.LineTo(x, y + r);
            f.flat.CurveTo(x, y, x + r, y);
        }
    }
    f.Finish();
    return {o};
}

// flat and t are reused across outlines and iterations; Reset clears the previous outline's paths
// before its contours are fed in as closed straight paths. Each contour needs at least one point
// for c[0].
uint64_t TessellateProject(const std::vector<Outline>& set, GmvFlattenedShape& flat, GmvTessellator& t) {
    uint64_t triangles = 0;
    for (const Outline& o : set) {
        flat.Reset();
        flat.NonZero = o.nonZero ? 1 : 0;
        for (const Contour& c : o.contours) {
            flat.BeginPathAt(-1, 0, -1, c[0].x, c[0].y);
            for (size_t i = 1; i < c.size(); ++i) flat.LineTo(c[i].x, c[i].y);
            flat.ClosePath();
        }
        // The shape is split into pieces, and the triangle count is read after each
        // TriangulatePiece call and summed across pieces.
        t.Tessellate(flat, 1);
        for (uint32_t i = 0; i < t.GetPieceCount(); ++i) {
            t.TriangulatePiece(i);
            triangles += t.GetTriangleCount();
        }
    }
    return triangles;
}

struct GluState {
    uint64_t vertices = 0;
    // A deque keeps each combined vertex's vector in place as more are pushed. The pointers handed
    // back to GLU therefore stay valid until they are cleared after the polygon ends.
    std::deque<std::vector<GLdouble>> combined;
};

void GLAPIENTRY GluBegin(GLenum, void*) {}
// Only triangles are emitted, so every three vertex calls make one triangle.
void GLAPIENTRY GluVertex(void*, void* user) { ++static_cast<GluState*>(user)->vertices; }
void GLAPIENTRY GluEnd(void*) {}
void GLAPIENTRY GluEdgeFlag(GLboolean, void*) {}  // asks GLU for plain triangles
// GLU asks for a new vertex where edges cross. Its coordinates are stored and the neighbour
// weights ignored, since only the number of vertices is used.
void GLAPIENTRY GluCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* user) {
    auto* s = static_cast<GluState*>(user);
    s->combined.push_back({coords[0], coords[1], coords[2]});
    *out = s->combined.back().data();
}

// coords is sized to every point of the outline before any vertex is passed. GLU keeps these
// pointers until gluTessEndPolygon, and a growing vector would move them; assign also zeroes each
// z.
uint64_t TessellateGlu(const std::vector<Outline>& set, GLUtesselator* tess) {
    GluState state;
    std::vector<GLdouble> coords;
    for (const Outline& o : set) {
        size_t total = 0;
        for (const Contour& c : o.contours) total += c.size();
        coords.assign(total * 3, 0);
        gluTessProperty(tess, GLU_TESS_WINDING_RULE, o.nonZero ? GLU_TESS_WINDING_NONZERO : GLU_TESS_WINDING_ODD);
        gluTessBeginPolygon(tess, &state);
        size_t at = 0;
        for (const Contour& c : o.contours) {
            gluTessBeginContour(tess);
            for (const GPoint<float>& p : c) {
                GLdouble* v = &coords[at];
                v[0] = p.x;
                v[1] = p.y;
                gluTessVertex(tess, v, v);
                at += 3;
            }
            gluTessEndContour(tess);
        }
        gluTessEndPolygon(tess);
        // Combined vertices are needed only until the polygon ends.
        state.combined.clear();
    }
    // vertices accumulates over the whole set, so this is the set's triangle count.
    return state.vertices / 3;
}

struct Case {
    const char* name;
    std::vector<Outline> set;
};

// Built once on the first call and shared by both sides, so each pair tessellates the same
// outlines. The vector's order gives the index that main registers.
std::vector<Case>& Cases() {
    static std::vector<Case> cases = {
        {"glyphs12", Glyphs(12)}, {"glyphs48", Glyphs(48)}, {"stars", Stars()},
        {"polygon1000", Polygon1000()}, {"roundrects", RoundedRects()},
    };
    return cases;
}

void Project(benchmark::State& state, size_t index) {
    const Case& c = Cases()[index];
    GmvFlattenedShape flat;
    GmvTessellator t;
    uint64_t triangles = 0;
    // Only tessellation is timed; the outlines were built before the run.
    for (auto _ : state) triangles += TessellateProject(c.set, flat, t);
    // kIsRate divides the summed triangles by the elapsed time.
    state.counters["triangles/s"] = benchmark::Counter(double(triangles), benchmark::Counter::kIsRate);
}

void Bare(benchmark::State& state, size_t index) {
    const Case& c = Cases()[index];
    // One GLU tessellator with its callbacks serves every iteration. The _DATA callbacks receive
    // the GluState passed to gluTessBeginPolygon.
    GLUtesselator* tess = gluNewTess();
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(GluBegin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(GluVertex));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(GluEnd));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(GluEdgeFlag));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(GluCombine));
    uint64_t triangles = 0;
    for (auto _ : state) triangles += TessellateGlu(c.set, tess);
    state.counters["triangles/s"] = benchmark::Counter(double(triangles), benchmark::Counter::kIsRate);
    gluDeleteTess(tess);
}

}  // namespace

int main(int argc, char** argv) {
    // The kernel is created before any case is built and lives until main returns.
    GSystem kernel;
    // Calling Cases() here builds every set, font reading included, before any timing starts.
    for (size_t i = 0; i < Cases().size(); ++i) {
        const std::string name = Cases()[i].name;
        benchmark::RegisterBenchmark((name + "/project").c_str(), Project, i);
        benchmark::RegisterBenchmark((name + "/bare").c_str(), Bare, i);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
