/*
 * Reads an X model file from memory, in text or binary form with 32- or 64-bit floats, into flat
 * arrays of vertices, triangle indices and one material number per triangle, then wraps the result
 * as a mesh that draws one material subset at a time. ReadXModel checks the header and picks
 * LexText or LexBinary, which turn the body into one flat token list. Parser turns that list into
 * a tree of XObjects and skips templates. Builder walks the frames, multiplying their transforms,
 * and turns each Mesh object into world-space vertices and triangles. Every step reports errors
 * through Fail and stops at the first one.
 */
#include "platform/render/D3DXMesh.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

namespace plat::d3dx {

namespace {

// Parser::Object fails past this depth, so nesting in a damaged file cannot recurse without bound;
// top-level objects are depth 0, so 33 levels are accepted.
constexpr int kMaxDepth = 32;
// More corners than any model of the game has; a count above it is damage.
constexpr uint32_t kMaxCorners = 1u << 22;

// ---- Tokens ------------------------------------------------------------------------------

enum class Tok { Name, String, Int, Float, OBrace, CBrace, Template, Other };

// text is filled only for names and strings; number holds the value of Int and Float tokens alike,
// as a double.
struct Token {
    Tok kind;
    std::string text;
    double number = 0.0;
};

// Writes the message only when a string is given and always returns false, so callers can write
// return Fail(...).
bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// Digits, '-' and '.' may continue a name but not start one; at the start they go to number lexing
// instead.
bool IsNameStart(char c) { return std::isalpha(uint8_t(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(uint8_t(c)) || c == '_' || c == '-' || c == '.'; }

// Commas and semicolons count as white space, so "1;2;3;;" yields three plain Int tokens. The
// data's shape comes back only from the counts that Data reads later. Comments run from '#' or
// '//' to the end of the line.
bool LexText(const char* p, const char* end, std::vector<Token>* out, std::string* error) {
    while (p < end) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';') {
            ++p;
        } else if (c == '#' || (c == '/' && p + 1 < end && p[1] == '/')) {
            while (p < end && *p != '\n') ++p;
        } else if (c == '{') {
            out->push_back({Tok::OBrace, {}});
            ++p;
        } else if (c == '}') {
            out->push_back({Tok::CBrace, {}});
            ++p;
        } else if (c == '<') {
            // A GUID: nothing of a mesh depends on it.
            const void* close = std::memchr(p, '>', size_t(end - p));
            // The GUID is dropped without a token, so the parser never sees it.
            if (!close) return Fail(error, "unterminated GUID");
            p = static_cast<const char*>(close) + 1;
        } else if (c == '"') {
            // Strings have no escapes and end at the next quote, even across lines.
            const void* close = std::memchr(p + 1, '"', size_t(end - p - 1));
            if (!close) return Fail(error, "unterminated string");
            const char* q = static_cast<const char*>(close);
            out->push_back({Tok::String, std::string(p + 1, q)});
            p = q + 1;
        } else if (std::isdigit(uint8_t(c)) || c == '-' || c == '+' || c == '.') {
            // The run takes digits, dots, e or E, and a sign only right after an e. Any character
            // that is not a digit makes the token a Float, so "1e5" is a Float and "-3" an Int.
            const char* q = p + 1;
            bool isFloat = c == '.';
            while (q < end && (std::isdigit(uint8_t(*q)) || *q == '.' || *q == 'e' || *q == 'E' ||
                               ((*q == '-' || *q == '+') && (q[-1] == 'e' || q[-1] == 'E')))) {
                if (!std::isdigit(uint8_t(*q))) isFloat = true;
                ++q;
            }
            const std::string text(p, q);
            char* stop = nullptr;
            const double v = std::strtod(text.c_str(), &stop);
            // strtod must consume the whole run: "1.2.3" stops at the second dot and a lone "-"
            // consumes nothing, so both fail. "1e999" overflows to infinity and fails the
            // finiteness test.
            if (stop != text.c_str() + text.size() || !std::isfinite(v)) return Fail(error, "bad number '" + text + "'");
            out->push_back({isFloat ? Tok::Float : Tok::Int, {}, v});
            p = q;
        } else if (IsNameStart(c)) {
            const char* q = p + 1;
            while (q < end && IsNameChar(*q)) ++q;
            std::string name(p, q);
            // Only the exact lower-case word becomes a Template token.
            out->push_back({name == "template" ? Tok::Template : Tok::Name, std::move(name)});
            p = q;
        } else {
            return Fail(error, "unexpected character in text form");
        }
    }
    return true;
}

// U16 and U32 do not check bounds, so every read must follow a Has call for its size. memcpy
// allows unaligned reads and yields the machine's own byte order.
struct ByteReader {
    const uint8_t* p;
    const uint8_t* end;
    bool Has(size_t n) const { return size_t(end - p) >= n; }
    uint16_t U16() {
        uint16_t v;
        std::memcpy(&v, p, 2);
        p += 2;
        return v;
    }
    uint32_t U32() {
        uint32_t v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
};

// Each binary token starts with a 16-bit id. Lists are flattened into single Int or Float tokens,
// the same stream LexText produces, so the parser handles both forms alike. doubles selects 8-byte
// floats for float lists.
bool LexBinary(const uint8_t* p, const uint8_t* end, bool doubles, std::vector<Token>* out, std::string* error) {
    ByteReader r{p, end};
    const size_t floatSize = doubles ? 8 : 4;
    while (r.p < r.end) {
        if (!r.Has(2)) return Fail(error, "truncated token");
        const uint16_t id = r.U16();
        switch (id) {
        case 1:  // name
        case 2: {  // string
            if (!r.Has(4)) return Fail(error, "truncated name");
            const uint32_t n = r.U32();
            // The length comes from the file, so it is checked against the bytes left before any
            // copy.
            if (!r.Has(n)) return Fail(error, "name past the end of the file");
            std::string text(reinterpret_cast<const char*>(r.p), n);
            r.p += n;
            if (id == 2) {
                // The string's terminator (a separator's token id as a double word).
                if (!r.Has(4)) return Fail(error, "truncated string");
                // The terminator carries no data and is discarded.
                r.U32();
            }
            out->push_back({id == 1 ? Tok::Name : Tok::String, std::move(text)});
            break;
        }
        case 3:  // integer
            if (!r.Has(4)) return Fail(error, "truncated integer");
            // The integer is read as unsigned, so it can never be negative.
            out->push_back({Tok::Int, {}, double(r.U32())});
            break;
        case 5:  // GUID
            if (!r.Has(16)) return Fail(error, "truncated GUID");
            r.p += 16;
            break;
        case 6:    // integer list
        case 7: {  // float list
            if (!r.Has(4)) return Fail(error, "truncated list");
            const uint32_t n = r.U32();
            const size_t each = id == 6 ? 4 : floatSize;
            // Dividing the bytes left avoids the overflow n * each could hit: with 10 bytes left
            // and 4-byte items, at most 2 fit, so n = 3 fails.
            if (n > size_t(r.end - r.p) / each) return Fail(error, "list past the end of the file");
            for (uint32_t i = 0; i < n; ++i) {
                if (id == 6) {
                    out->push_back({Tok::Int, {}, double(r.U32())});
                } else if (doubles) {
                    double d;
                    std::memcpy(&d, r.p, 8);
                    r.p += 8;
                    // Non-finite values are rejected here, matching the text lexer's check.
                    if (!std::isfinite(d)) return Fail(error, "float that is not finite");
                    out->push_back({Tok::Float, {}, d});
                } else {
                    float f;
                    std::memcpy(&f, r.p, 4);
                    r.p += 4;
                    if (!std::isfinite(f)) return Fail(error, "float that is not finite");
                    out->push_back({Tok::Float, {}, double(f)});
                }
            }
            break;
        }
        case 10: out->push_back({Tok::OBrace, {}}); break;
        case 11: out->push_back({Tok::CBrace, {}}); break;
        case 31: out->push_back({Tok::Template, {}}); break;
        // These ids carry no data and produce no token.
        case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 19: case 20:
            break;  // parentheses, brackets, dots and separators
        default:
            // Other tokens are legal only inside templates, which SkipTemplate passes over;
            // anywhere else the parser fails on them.
            if (id >= 40 && id <= 53) {
                out->push_back({Tok::Other, {}});  // the type words of a template
                break;
            }
            return Fail(error, "unknown binary token " + std::to_string(id));
        }
    }
    return true;
}

// ---- Objects -----------------------------------------------------------------------------

struct XObject {
    // type is the object's first name and name its optional second one. For a reference, type
    // stays empty.
    std::string type, name;
    std::vector<Token> data;                       // numbers and strings in order
    std::vector<std::unique_ptr<XObject>> children;  // in order, references as objects without type
    std::string reference;                         // for a reference: the name it points to
};

// A recursive-descent parser over the token list. It holds a reference to the tokens, so they must
// outlive it, and every method advances the shared pos.
class Parser {
public:
    Parser(const std::vector<Token>& t, std::string* e) : toks(t), error(e) {}

    // Templates are skipped and each Name starts an object. An empty token list succeeds with no
    // objects; ReadXModel later rejects that as having no mesh.
    bool Top(std::vector<std::unique_ptr<XObject>>* out) {
        while (pos < toks.size()) {
            const Token& t = toks[pos];
            if (t.kind == Tok::Template) {
                if (!SkipTemplate()) return false;
            } else if (t.kind == Tok::Name) {
                auto o = std::make_unique<XObject>();
                if (!Object(o.get(), 0)) return false;
                out->push_back(std::move(o));
            } else {
                return Fail(error, "data outside an object");
            }
        }
        return true;
    }

private:
    // Steps past the template word, then past anything before the first '{', and counts braces to
    // the matching '}'. If no '{' is found, pos reaches the end and the call fails.
    bool SkipTemplate() {
        ++pos;
        while (pos < toks.size() && toks[pos].kind != Tok::OBrace) ++pos;
        int depth = 0;
        for (; pos < toks.size(); ++pos) {
            if (toks[pos].kind == Tok::OBrace) ++depth;
            if (toks[pos].kind == Tok::CBrace && --depth == 0) {
                ++pos;
                return true;
            }
        }
        return Fail(error, "unterminated template");
    }

    // Called with pos on the type name. Data tokens and children go to separate vectors, so the
    // order between data and child objects is lost; only the order within each vector is kept.
    bool Object(XObject* o, int depth) {
        if (depth > kMaxDepth) return Fail(error, "objects nested too deeply");
        o->type = toks[pos++].text;
        if (pos < toks.size() && toks[pos].kind == Tok::Name) o->name = toks[pos++].text;
        if (pos >= toks.size() || toks[pos].kind != Tok::OBrace) return Fail(error, "'{' missing after " + o->type);
        ++pos;
        while (pos < toks.size()) {
            const Token& t = toks[pos];
            switch (t.kind) {
            case Tok::CBrace: ++pos; return true;
            case Tok::Int:
            case Tok::Float:
            case Tok::String:
                o->data.push_back(t);
                ++pos;
                break;
            case Tok::Name: {
                auto child = std::make_unique<XObject>();
                if (!Object(child.get(), depth + 1)) return false;
                o->children.push_back(std::move(child));
                break;
            }
            // The three-token check happens before any read, so pos + 1 and pos + 2 are in range.
            case Tok::OBrace: {
                // A reference to a named object: { Name }.
                if (pos + 2 >= toks.size() || toks[pos + 1].kind != Tok::Name || toks[pos + 2].kind != Tok::CBrace)
                    return Fail(error, "bad reference in " + o->type);
                auto ref = std::make_unique<XObject>();
                ref->reference = toks[pos + 1].text;
                o->children.push_back(std::move(ref));
                pos += 3;
                break;
            }
            default: return Fail(error, "unexpected token in " + o->type);
            }
        }
        // The tokens ran out before the closing brace.
        return Fail(error, "'}' missing for " + o->type);
    }

    const std::vector<Token>& toks;
    std::string* error;
    size_t pos = 0;
};

// ---- Building the mesh -------------------------------------------------------------------

struct Data {
    // A cursor over one object's data tokens. Fields must be read in the order the file lays them
    // out, because each read advances at.
    const XObject& o;
    std::string* error;
    size_t at = 0;
    size_t Left() const { return o.data.size() - at; }
    // perItem is the fewest tokens each counted item takes. A count of 5 with perItem 3 needs 15
    // tokens still left after the count. With perItem 0 only the kMaxCorners cap applies. The
    // product is taken in double, so it cannot overflow.
    bool Count(uint32_t* out, size_t perItem) {
        if (at >= o.data.size() || o.data[at].kind != Tok::Int || o.data[at].number < 0)
            return Fail(error, "count missing in " + o.type);
        const double n = o.data[at++].number;
        if (n > double(kMaxCorners) || n * double(perItem) > double(Left()))
            return Fail(error, "count past the data in " + o.type);
        *out = uint32_t(n);
        return true;
    }
    // Accepts any Int; each caller checks the range against its own count.
    bool Index(uint32_t* out) {
        if (at >= o.data.size() || o.data[at].kind != Tok::Int) return Fail(error, "index missing in " + o.type);
        *out = uint32_t(o.data[at++].number);
        return true;
    }
    bool Float(float* out) {
        if (at >= o.data.size() || (o.data[at].kind != Tok::Int && o.data[at].kind != Tok::Float))
            return Fail(error, "number missing in " + o.type);
        const double v = o.data[at++].number;
        // 3.4e38 is just under the largest float, so the conversion stays finite. The negated form
        // also rejects NaN.
        if (!(std::fabs(v) <= 3.4e38)) return Fail(error, "number out of range in " + o.type);
        *out = float(v);
        return true;
    }
    bool Floats(float* out, int n) {
        for (int i = 0; i < n; ++i)
            if (!Float(out + i)) return false;
        return true;
    }
};

using Matrix16 = std::array<float, 16>;
constexpr Matrix16 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Row-major product r = a * b. With row vectors, a acts first, so Multiply(local, world) applies a
// frame's own transform before its parents'.
Matrix16 Multiply(const Matrix16& a, const Matrix16& b) {
    Matrix16 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[i * 4 + j] += a[i * 4 + k] * b[k * 4 + j];
    return r;
}

// Appends every mesh to one XModelData. named maps material names to objects in the parsed tree,
// so that tree must outlive the builder.
class Builder {
public:
    Builder(XModelData* o, std::string* e) : out(o), error(e) {}

    // Registering this level's named materials first lets a mesh refer to a material defined after
    // it at the same level. Names stay registered for deeper levels, and a later definition of a
    // name replaces the earlier one. Objects of other types are ignored.
    bool Walk(const std::vector<std::unique_ptr<XObject>>& objects, const Matrix16& world) {
        // Named materials at this level can be referenced by the meshes that follow.
        for (const auto& o : objects)
            if (o->type == "Material" && !o->name.empty()) named[o->name] = o.get();
        for (const auto& o : objects) {
            if (o->type == "Mesh") {
                if (!AddMesh(*o, world)) return false;
            } else if (o->type == "Frame") {
                Matrix16 local = kIdentity;
                for (const auto& c : o->children)
                    if (c->type == "FrameTransformMatrix") {
                        Data d{*c, error};
                        // Each FrameTransformMatrix overwrites local, so the last one in a frame
                        // wins.
                        if (!d.Floats(local.data(), 16)) return false;
                    }
                if (!Walk(o->children, Multiply(local, world))) return false;
            }
        }
        return true;
    }

private:
    // The fields come in file order: RGBA diffuse, power, RGB specular, RGB emissive. Specular and
    // emissive get alpha 1. If several TextureFilename children exist, the last one wins.
    bool ReadMaterial(const XObject& m, XMaterialData* out) {
        Data d{m, error};
        float face[4], power, spec[3], emis[3];
        if (!d.Floats(face, 4) || !d.Float(&power) || !d.Floats(spec, 3) || !d.Floats(emis, 3)) return false;
        out->material.Diffuse = {face[0], face[1], face[2], face[3]};
        out->material.Power = power;
        out->material.Specular = {spec[0], spec[1], spec[2], 1.0f};
        out->material.Emissive = {emis[0], emis[1], emis[2], 1.0f};
        for (const auto& c : m.children)
            if (c->type == "TextureFilename") {
                if (c->data.empty() || c->data[0].kind != Tok::String)
                    return Fail(error, "texture file name missing");
                out->texture = c->data[0].text;
            }
        return true;
    }

    // Reads the positions and faces, then the optional normals, texture coordinates and material
    // list from child objects. It then makes one vertex per distinct corner and fans each polygon
    // into triangles.
    bool AddMesh(const XObject& mesh, const Matrix16& world) {
        Data d{mesh, error};
        uint32_t nVertices = 0;
        if (!d.Count(&nVertices, 3)) return false;
        std::vector<std::array<float, 3>> positions(nVertices);
        for (auto& p : positions)
            if (!d.Floats(p.data(), 3)) return false;
        uint32_t nFaces = 0;
        // Each face takes at least four tokens: its corner count and three indices.
        if (!d.Count(&nFaces, 4)) return false;
        std::vector<std::vector<uint32_t>> faces(nFaces);
        for (auto& f : faces) {
            uint32_t n = 0;
            if (!d.Count(&n, 1)) return false;
            if (n < 3) return Fail(error, "a face with fewer than three corners");
            f.resize(n);
            for (uint32_t& i : f) {
                if (!d.Index(&i)) return false;
                if (i >= nVertices) return Fail(error, "a face corner past the vertices");
            }
        }
        // A count of zero passes Count with no data, so empty meshes are rejected only here.
        if (nVertices == 0 || nFaces == 0) return Fail(error, "a mesh without vertices or faces");

        std::vector<std::array<float, 3>> normals;
        std::vector<std::vector<uint32_t>> normalFaces;
        std::vector<std::array<float, 2>> uvs;
        std::vector<uint32_t> faceMaterials;
        std::vector<XMaterialData> materials;
        bool hasList = false;
        for (const auto& c : mesh.children) {
            Data cd{*c, error};
            if (c->type == "MeshNormals") {
                uint32_t n = 0;
                if (!cd.Count(&n, 3)) return false;
                normals.resize(n);
                for (auto& v : normals)
                    if (!cd.Floats(v.data(), 3)) return false;
                uint32_t nf = 0;
                if (!cd.Count(&nf, 1)) return false;
                // Normal faces must match the faces one to one with equal corner counts, so
                // normalFaces[f][k] is always valid in the build loop.
                if (nf != nFaces) return Fail(error, "normal faces differ from the mesh's faces");
                normalFaces.resize(nf);
                for (uint32_t f = 0; f < nf; ++f) {
                    uint32_t k = 0;
                    if (!cd.Count(&k, 1)) return false;
                    if (k != faces[f].size()) return Fail(error, "a normal face of another size");
                    normalFaces[f].resize(k);
                    for (uint32_t& i : normalFaces[f]) {
                        if (!cd.Index(&i)) return false;
                        if (i >= n) return Fail(error, "a normal index past the normals");
                    }
                }
            } else if (c->type == "MeshTextureCoords") {
                uint32_t n = 0;
                if (!cd.Count(&n, 2)) return false;
                // Texture coordinates are per position and are later indexed by the position index
                // p.
                if (n != nVertices) return Fail(error, "texture coordinates differ from the vertices");
                uvs.resize(n);
                for (auto& uv : uvs)
                    if (!cd.Floats(uv.data(), 2)) return false;
            } else if (c->type == "MeshMaterialList") {
                hasList = true;
                uint32_t nMaterials = 0, nIndexes = 0;
                // Materials are child objects, not data tokens, so their count needs no data per
                // item.
                if (!cd.Count(&nMaterials, 0) || !cd.Count(&nIndexes, 1)) return false;
                // Fewer indexes than faces are allowed; the missing faces are filled in below.
                if (nIndexes > nFaces) return Fail(error, "more material indexes than faces");
                faceMaterials.resize(nIndexes);
                for (uint32_t& i : faceMaterials) {
                    if (!cd.Index(&i)) return false;
                    if (i >= nMaterials) return Fail(error, "a material index past the materials");
                }
                // A reference is resolved through named and fails if unknown. An inline Material
                // is read directly and, if it has a name, registered for later meshes. Children of
                // any other type are skipped.
                for (const auto& m : c->children) {
                    const XObject* source = m.get();
                    if (!m->reference.empty()) {
                        const auto it = named.find(m->reference);
                        if (it == named.end()) return Fail(error, "unknown material '" + m->reference + "'");
                        source = it->second;
                    } else if (m->type != "Material") {
                        continue;
                    }
                    if (!m->name.empty()) named[m->name] = m.get();
                    XMaterialData md;
                    if (!ReadMaterial(*source, &md)) return false;
                    materials.push_back(std::move(md));
                }
                if (materials.size() < nMaterials) return Fail(error, "fewer materials than the list counts");
                // Materials past the listed count are dropped.
                materials.resize(nMaterials);
            }
        }
        if (!hasList) {
            // A mesh without a material list draws in plain white.
            XMaterialData white;
            white.material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
            materials.push_back(white);
        }
        // Faces past the listed indexes take the last index.
        const uint32_t last = faceMaterials.empty() ? 0 : faceMaterials.back();
        faceMaterials.resize(nFaces, last);
        // Reached only when a list declared zero materials.
        if (materials.empty()) return Fail(error, "a material list without materials");

        // Material numbers are offset by the materials of earlier meshes, so attributes index the
        // model-wide list.
        const uint32_t base = uint32_t(out->materials.size());
        for (auto& m : materials) out->materials.push_back(std::move(m));
        // One vertex per (position, normal) pair the faces use.
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> made;
        for (uint32_t f = 0; f < nFaces; ++f) {
            std::vector<uint32_t> corners;
            for (size_t k = 0; k < faces[f].size(); ++k) {
                const uint32_t p = faces[f][k];
                const uint32_t n = normalFaces.empty() ? UINT32_MAX : normalFaces[f][k];
                auto [it, fresh] = made.emplace(std::make_pair(p, n), uint32_t(out->vertices.size()));
                if (fresh) {
                    if (out->vertices.size() >= kMaxCorners) return Fail(error, "too many vertices");
                    out->vertices.push_back(Place(positions[p], n == UINT32_MAX ? nullptr : &normals[n],
                                                  uvs.empty() ? nullptr : &uvs[p], world));
                }
                corners.push_back(it->second);
            }
            // A fan of n corners gives n - 2 triangles: corners c0 to c4 give (c0, c1, c2), (c0,
            // c2, c3) and (c0, c3, c4). Each triangle adds three indices and one attribute.
            for (size_t k = 1; k + 1 < corners.size(); ++k) {
                out->indices.insert(out->indices.end(), {corners[0], corners[k], corners[k + 1]});
                out->attributes.push_back(base + faceMaterials[f]);
            }
        }
        return true;
    }

    // The position is transformed as (x, y, z, 1) * m, without a w divide. The normal uses the
    // upper 3x3 of the same matrix and is then renormalised; a zero or non-finite length leaves it
    // as transformed. A missing normal or UV stays zero from v{}.
    static MeshVertex Place(const std::array<float, 3>& p, const std::array<float, 3>* n,
                            const std::array<float, 2>* uv, const Matrix16& m) {
        MeshVertex v{};
        v.x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
        v.y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
        v.z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
        if (n) {
            float x = (*n)[0] * m[0] + (*n)[1] * m[4] + (*n)[2] * m[8];
            float y = (*n)[0] * m[1] + (*n)[1] * m[5] + (*n)[2] * m[9];
            float z = (*n)[0] * m[2] + (*n)[1] * m[6] + (*n)[2] * m[10];
            const float len = std::sqrt(x * x + y * y + z * z);
            if (len > 0.0f && std::isfinite(len)) {
                x /= len;
                y /= len;
                z /= len;
            }
            v.nx = x;
            v.ny = y;
            v.nz = z;
        }
        if (uv) {
            v.u = (*uv)[0];
            v.v = (*uv)[1];
        }
        return v;
    }

    XModelData* out;
    std::string* error;
    std::map<std::string, const XObject*> named;
};

}  // namespace

// The 16-byte header holds "xof ", four bytes that are not checked, the format and the float size.
// out is cleared first and filled only on success. The file must yield at least one triangle.
bool ReadXModel(const void* data, size_t size, XModelData* out, std::string* error) {
    *out = XModelData{};
    if (!data || size < 16) return Fail(error, "not an X file (header missing)");
    const char* bytes = static_cast<const char*>(data);
    if (std::memcmp(bytes, "xof ", 4) != 0) return Fail(error, "not an X file (header missing)");
    const std::string format(bytes + 8, 4), floats(bytes + 12, 4);
    if (format == "tzip" || format == "bzip") return Fail(error, "compressed X files are not read");
    if (format != "txt " && format != "bin ") return Fail(error, "unknown X file format '" + format + "'");
    if (floats != "0032" && floats != "0064") return Fail(error, "unknown float size '" + floats + "'");
    std::vector<Token> tokens;
    const bool ok = format == "txt " ? LexText(bytes + 16, bytes + size, &tokens, error)
                                     : LexBinary(reinterpret_cast<const uint8_t*>(bytes) + 16,
                                                 reinterpret_cast<const uint8_t*>(bytes) + size, floats == "0064",
                                                 &tokens, error);
    if (!ok) return false;
    std::vector<std::unique_ptr<XObject>> objects;
    if (!Parser(tokens, error).Top(&objects)) return false;
    XModelData model;
    if (!Builder(&model, error).Walk(objects, kIdentity)) return false;
    if (model.attributes.empty()) return Fail(error, "no mesh in the file");
    *out = std::move(model);
    return true;
}

// Takes a reference on the device when there is one; the destructor releases it.
Mesh* Mesh::Create(d3d::Device* device, XModelData data) {
    auto* m = new Mesh;
    m->device_ = device;
    if (device) device->AddRef();
    m->data_ = std::move(data);
    return m;
}

Mesh::~Mesh() {
    if (device_) device_->Release();
}

// The extra reference belongs to the caller, who must Release it.
d3d::Result Mesh::GetDevice(d3d::Device** out) {
    if (!out || !device_) return d3d::ERR_INVALIDCALL;
    device_->AddRef();
    *out = device_;
    return d3d::OK;
}

// Counts triangles, since attributes holds one entry per triangle.
uint32_t Mesh::CountSubsetFaces(uint32_t attribute) const {
    uint32_t n = 0;
    for (uint32_t a : data_.attributes) n += a == attribute ? 1 : 0;
    return n;
}

// Gathers the indices of the subset's triangles. low and high bound the vertices they use: indices
// {4, 7, 5} give low 4 and a span of 4. An empty subset returns OK without drawing.
d3d::Result Mesh::DrawSubset(uint32_t attribute) {
    if (!device_) return d3d::ERR_INVALIDCALL;
    std::vector<uint32_t> indices;
    uint32_t low = UINT32_MAX, high = 0;
    for (size_t f = 0; f < data_.attributes.size(); ++f) {
        if (data_.attributes[f] != attribute) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t i = data_.indices[f * 3 + k];
            indices.push_back(i);
            low = std::min(low, i);
            high = std::max(high, i);
        }
    }
    if (indices.empty()) return d3d::OK;
    // The vertex layout must be set before the draw, because the vertices are passed straight from
    // memory with MeshVertex's stride.
    device_->SetFVF(kMeshVertexFVF);
    const uint32_t count = uint32_t(indices.size() / 3);
    // With at most 65535 vertices, every index fits in 16 bits.
    if (data_.vertices.size() <= 0xFFFF) {
        std::vector<uint16_t> narrow(indices.begin(), indices.end());
        return device_->DrawIndexedPrimitiveUP(d3d::PT_TRIANGLELIST, low, high - low + 1, count, narrow.data(),
                                               d3d::FMT_INDEX16, data_.vertices.data(), sizeof(MeshVertex));
    }
    return device_->DrawIndexedPrimitiveUP(d3d::PT_TRIANGLELIST, low, high - low + 1, count, indices.data(),
                                           d3d::FMT_INDEX32, data_.vertices.data(), sizeof(MeshVertex));
}

// The unnamed options argument is ignored. Every output is cleared first, so a failure leaves them
// null or zero; adjacency and effect instances are never filled. A parse error becomes E_FAIL and
// its message is discarded.
d3d::Result LoadMeshFromXInMemory(const void* data, uint32_t size, uint32_t, d3d::Device* device,
                                  Buffer** adjacency, Buffer** materials, Buffer** effectInstances,
                                  uint32_t* numMaterials, Mesh** mesh) {
    if (adjacency) *adjacency = nullptr;
    if (effectInstances) *effectInstances = nullptr;
    if (materials) *materials = nullptr;
    if (numMaterials) *numMaterials = 0;
    if (!mesh) return d3d::ERR_INVALIDCALL;
    *mesh = nullptr;
    XModelData model;
    if (!ReadXModel(data, size, &model, nullptr)) return d3d::E_FAIL;
    const uint32_t count = uint32_t(model.materials.size());
    if (materials && count) {
        // The records, then their texture names, each ending with a zero byte.
        size_t bytes = sizeof(ExtendedMaterial) * count;
        for (const auto& m : model.materials) bytes += m.texture.empty() ? 0 : m.texture.size() + 1;
        std::vector<uint8_t> block(bytes, 0);
        *materials = Buffer::Create(block.data(), block.size());
        // The records and names are written through the pointer the buffer returns, so each name
        // pointer points into that same memory.
        auto* base = static_cast<uint8_t*>((*materials)->GetBufferPointer());
        auto* records = reinterpret_cast<ExtendedMaterial*>(base);
        char* names = reinterpret_cast<char*>(base + sizeof(ExtendedMaterial) * count);
        for (uint32_t i = 0; i < count; ++i) {
            records[i].MatD3D = model.materials[i].material;
            records[i].pTextureFilename = nullptr;
            const std::string& t = model.materials[i].texture;
            if (t.empty()) continue;
            std::memcpy(names, t.c_str(), t.size() + 1);
            records[i].pTextureFilename = names;
            names += t.size() + 1;
        }
    }
    if (numMaterials) *numMaterials = count;
    *mesh = Mesh::Create(device, std::move(model));
    return d3d::OK;
}

}  // namespace plat::d3dx
