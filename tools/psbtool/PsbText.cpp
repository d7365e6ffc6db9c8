/*
 * Converts between the Effect model and a line-based text description: Print writes it, Parse
 * reads it back, and FromRelocated rebuilds the model from a loaded, relocated effect file so that
 * it can be printed. Printer writes blocks that open with a keyword line and close with "end",
 * indented two spaces per depth. Parser reads those lines by recursive descent and reports the
 * first problem as "line N: why". The printer's choices match what the parser accepts: numbers
 * keep every float bit, strings are %XX-escaped, and asset file names appear only as # comments.
 * Scalar emitter fields in both directions go through the DefFields table by raw offset into the
 * EmitterDef record.
 */
#include "psbtool/PsbText.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "engine/particles/FrkEffectFile.h"

namespace psb {
namespace {

// ---- printing -------------------------------------------------------------------------

std::string Quote(const std::string& s) {
    // Escapes every byte below space or above '~', and also the quote and the percent sign, as %XX
    // with uppercase hex. A quoted string therefore never holds an inner quote, so Tokens can end
    // it at the next quote. For example, a newline becomes %0A and 50% becomes 50%25, while spaces
    // stay as they are.
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '%') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Nine significant digits are enough for strtof to read any float back to the same value, so
// printed numbers survive a parse bit for bit; 0.1f, for example, prints as 0.100000001.
std::string Num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    return buf;
}

// Lowercase pairs, one per byte; the parser reads them back two characters at a time with strtoul
// in base 16.
std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char buf[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        s += buf;
    }
    return s;
}

class Printer {
public:
    std::string Take() { return out_.str(); }
    void Line(int depth, const std::string& s) { out_ << std::string(size_t(depth) * 2, ' ') << s << '\n'; }
    // Each field of the DefFields table is read straight from the record's bytes at its member
    // offset, through memcpy so no alignment is assumed. Each prints as one line: the name, then
    // its count values separated by spaces.
    void Fields(int depth, const EmitterDef& d) {
        const auto* rec = reinterpret_cast<const uint8_t*>(&d);
        for (const Field& f : DefFields()) {
            std::string v;
            const uint8_t* p = rec + f.memberOffset;
            for (int i = 0; i < f.count; ++i) {
                if (i) v += ' ';
                switch (f.type) {
                case FieldType::F32: {
                    float x;
                    std::memcpy(&x, p + 4 * i, 4);
                    v += Num(x);
                    break;
                }
                case FieldType::I32: {
                    int32_t x;
                    std::memcpy(&x, p + 4 * i, 4);
                    v += std::to_string(x);
                    break;
                }
                case FieldType::U32Hex: {
                    uint32_t x;
                    std::memcpy(&x, p + 4 * i, 4);
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "0x%08x", x);
                    v += buf;
                    break;
                }
                case FieldType::U8: v += std::to_string(p[i]); break;
                // A Bytes field is a single hex run of all its count bytes, so the value is set
                // once and i jumps to count to leave the loop.
                case FieldType::Bytes: v = Hex(p, size_t(f.count)); i = f.count; break;
                // A name is read up to its first zero but never past 32 bytes, so a name that
                // fills all 32 bytes needs no terminator.
                case FieldType::Text32: v = Quote(std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 32))); break;
                }
            }
            Line(depth, std::string(f.name) + " " + v);
        }
    }
    void Assets(int depth, const char* what, const std::vector<Asset>& list) {
        for (const Asset& a : list) {
            // Each line holds the kind, the quoted path and four rect numbers. The trailing # part
            // shows the file name the library derives from the path, and Tokens drops it when the
            // line is parsed.
            std::string s = std::string(what) + " " + std::to_string(a.kind) + " " + Quote(a.path);
            for (float v : a.rect) s += " " + Num(v);
            AssetRef ref{};
            // snprintf cuts a path longer than the fixed buffer and always ends it with a zero.
            std::snprintf(ref.path, sizeof ref.path, "%s", a.path.c_str());
            Line(depth, s + "  # file " + Quote(frkAssetFileName(&ref)));
        }
    }
    // clear is set for keys. A parsed key starts with its emitter's lists, so each list is emptied
    // first and the key's own entries replace the inherited ones instead of being appended to
    // them.
    void Lists(int depth, const DefLists& l, bool clear) {
        if (clear) Line(depth, "clear forces");
        for (const ForceField& f : l.forces)
            Line(depth, "force " + Num(f.point[0]) + " " + Num(f.point[1]) + " " + Num(f.point[2]) + " " +
                            Num(f.strength) + " " + Num(f.range) + " " + Num(f.kind));
        if (clear) Line(depth, "clear noteRecords");
        for (const std::string& n : l.noteRecords) Line(depth, "noteRecord " + Quote(n));
        if (clear) Line(depth, "clear frames");
        Assets(depth, "frame", l.frames);
        if (clear) Line(depth, "clear second");
        Assets(depth, "second", l.second);
    }
    // emitterKeys is false for an effect key set. Its keys print only as "key tick" and "end", the
    // only form the parser accepts there. Notes follow all keys.
    void Keys(int depth, const KeySet& k, bool emitterKeys) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%08x", k.flags);
        Line(depth, std::string("flags ") + buf);
        Line(depth, "ticksPerSecond " + Num(k.ticksPerSecond));
        std::string sw = "switches";
        for (uint8_t b : k.switches) sw += " " + std::to_string(b);
        Line(depth, sw);
        for (const Key& key : k.keys) {
            Line(depth, "key " + std::to_string(key.tick));
            if (emitterKeys) {
                Fields(depth + 1, key.def);
                Lists(depth + 1, key.lists, true);
                if (!key.tangents.empty()) {
                    std::string t = "tangents";
                    for (float v : key.tangents) t += " " + Num(v);
                    Line(depth + 1, t);
                }
            }
            Line(depth, "end");
        }
        for (const Note& n : k.notes)
            Line(depth, "note " + std::to_string(n.tick) + " " + std::to_string(n.word) + " " + Quote(n.text));
    }
    // Fields and lists come first and the keys block last, because the parser copies the emitter's
    // definition and lists into each key at the moment it reads the keys line.
    void Emitter(const psb::Emitter& e) {
        Fields(1, e.def);
        Lists(1, e.lists, false);
        Assets(1, "third", e.third);
        Assets(1, "child", e.children);
        for (const Vec3& p : e.controlPoints)
            Line(1, "controlPoint " + Num(p[0]) + " " + Num(p[1]) + " " + Num(p[2]));
        // The path block appears only when pathFlags is nonzero, the same condition under which
        // the model writes a path. An empty delta list or a negative length is left for Write to
        // work out.
        if (e.def.pathFlags != 0) {
            Line(1, "path");
            Line(2, "length " + Num(e.path.length));
            Line(2, "offset " + Num(e.path.offset[0]) + " " + Num(e.path.offset[1]) + " " + Num(e.path.offset[2]));
            for (const Vec3& p : e.path.samples) Line(2, "sample " + Num(p[0]) + " " + Num(p[1]) + " " + Num(p[2]));
            for (const Vec3& p : e.path.deltas) Line(2, "delta " + Num(p[0]) + " " + Num(p[1]) + " " + Num(p[2]));
            Line(1, "end");
        }
        if (e.keyed) {
            Line(1, "keys");
            Keys(2, e.keys, true);
            Line(1, "end");
        }
    }

private:
    std::ostringstream out_;
};

// ---- parsing --------------------------------------------------------------------------

bool Unquote(const std::string& tok, std::string* out) {
    if (tok.size() < 2 || tok.front() != '"' || tok.back() != '"') return false;
    out->clear();
    for (size_t i = 1; i + 1 < tok.size(); ++i) {
        if (tok[i] == '%' && i + 2 < tok.size() - 1) {
            *out += char(std::strtoul(tok.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            *out += tok[i];
        }
    }
    return true;
}

// Splits on whitespace. A '#' outside quotes ends the line, while a token that starts with a quote
// runs to the next quote, spaces and '#' included. An unclosed quote takes the rest of the line,
// and Unquote then rejects it because it cannot end in a quote.
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> t;
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        } else if (line[i] == '#') {
            break;
        } else if (line[i] == '"') {
            size_t j = line.find('"', i + 1);
            if (j == std::string::npos) j = line.size() - 1;
            t.push_back(line.substr(i, j - i + 1));
            i = j + 1;
        } else {
            size_t j = i;
            while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
            t.push_back(line.substr(i, j - i));
            i = j;
        }
    }
    return t;
}

// Reads the text in one pass. pos_ is the index of the next line, and line_ is the 1-based number
// of the last line read, used in messages. Run appends to lines_, so one Parser serves one text;
// Parse makes a fresh one for each call.
class Parser {
public:
    bool Run(const std::string& text, Effect* out, std::string* error);

private:
    // Returning false lets every caller write "return Fail(...)", which records the message and
    // unwinds the whole descent. Only the first failure is recorded, because every caller stops
    // there.
    bool Fail(const std::string& why) {
        if (error_) *error_ = "line " + std::to_string(line_) + ": " + why;
        return false;
    }
    // Blank and comment-only lines are skipped, so t[0] exists whenever this returns true.
    bool Next(std::vector<std::string>* t) {
        while (pos_ < lines_.size()) {
            line_ = pos_ + 1;
            *t = Tokens(lines_[pos_++]);
            if (!t->empty()) return true;
        }
        return false;
    }
    // The whole token must be a number: end has to reach the terminator, and the empty check
    // rejects "", where strtof consumes nothing but end still lands on the terminator.
    bool F(const std::string& s, float* v) {
        char* end = nullptr;
        *v = std::strtof(s.c_str(), &end);
        return end && *end == 0 && !s.empty();
    }
    bool U(const std::string& s, uint32_t* v) {
        char* end = nullptr;
        // Base 0 accepts 0x hex and leading-zero octal. Wider values are cut to 32 bits, so
        // 0x100000001 gives 1.
        const unsigned long long x = std::strtoull(s.c_str(), &end, 0);
        *v = uint32_t(x);
        return end && *end == 0 && !s.empty();
    }
    bool I(const std::string& s, int32_t* v) {
        char* end = nullptr;
        *v = int32_t(std::strtoll(s.c_str(), &end, 0));
        return end && *end == 0 && !s.empty();
    }
    bool Floats(const std::vector<std::string>& t, size_t from, float* out, size_t n) {
        // The count must match exactly, so "force 1 2" fails with "expected 6 numbers".
        if (t.size() != from + n) return Fail(t[0] + ": expected " + std::to_string(n) + " numbers");
        for (size_t i = 0; i < n; ++i)
            if (!F(t[from + i], &out[i])) return Fail("bad number " + t[from + i]);
        return true;
    }
    bool Field(const std::vector<std::string>& t, EmitterDef* d);
    bool Asset(const std::vector<std::string>& t, std::vector<psb::Asset>* list);
    bool ListLine(const std::vector<std::string>& t, DefLists* l, bool* handled);
    bool KeysBlock(KeySet* k, const psb::Emitter* inherit);
    bool EmitterBlock(psb::Emitter* e);

    std::vector<std::string> lines_;
    size_t pos_ = 0;
    size_t line_ = 0;
    std::string* error_ = nullptr;
};

bool Parser::Field(const std::vector<std::string>& t, EmitterDef* d) {
    const psb::Field* f = FindField(t[0]);
    if (!f) return Fail("unknown field " + t[0]);
    // Writes into the record at the same member offset that Printer::Fields reads, so every table
    // entry round-trips through its own type.
    auto* p = reinterpret_cast<uint8_t*>(d) + f->memberOffset;
    switch (f->type) {
    case FieldType::F32: return Floats(t, 1, reinterpret_cast<float*>(p), size_t(f->count));
    case FieldType::I32:
    case FieldType::U32Hex: {
        if (t.size() != 2) return Fail(t[0] + ": expected one value");
        uint32_t v;
        if (f->type == FieldType::I32) {
            int32_t x;
            if (!I(t[1], &x)) return Fail("bad integer " + t[1]);
            // A signed value is stored by its bit pattern, so -1 lands as 0xffffffff.
            v = uint32_t(x);
        } else if (!U(t[1], &v)) {
            return Fail("bad integer " + t[1]);
        }
        std::memcpy(p, &v, 4);
        return true;
    }
    case FieldType::U8: {
        uint32_t v;
        if (t.size() != 2 || !U(t[1], &v) || v > 255) return Fail(t[0] + ": expected a byte");
        *p = uint8_t(v);
        return true;
    }
    case FieldType::Bytes: {
        // Exactly two hex digits per byte: a field of four bytes needs an eight-character token.
        if (t.size() != 2 || t[1].size() != 2 * size_t(f->count)) return Fail(t[0] + ": expected hex bytes");
        for (int i = 0; i < f->count; ++i) p[i] = uint8_t(std::strtoul(t[1].substr(2 * size_t(i), 2).c_str(), nullptr, 16));
        return true;
    }
    case FieldType::Text32: {
        std::string s;
        if (t.size() != 2 || !Unquote(t[1], &s) || s.size() > 32) return Fail(t[0] + ": expected a quoted name");
        // The field is zeroed before the copy, so a shorter name leaves no tail from a longer one,
        // as can happen when a key starts from its emitter's definition.
        std::memset(p, 0, 33);
        std::memcpy(p, s.data(), s.size());
        return true;
    }
    }
    return false;
}

bool Parser::Asset(const std::vector<std::string>& t, std::vector<psb::Asset>* list) {
    psb::Asset a;
    // Seven tokens are needed: the keyword, the kind, the quoted path of at most 260 bytes, and
    // four rect numbers, which Floats checks next.
    if (t.size() != 7 || !I(t[1], &a.kind) || !Unquote(t[2], &a.path) || a.path.size() > 260)
        return Fail(t[0] + ": expected kind, \"path\" and four numbers");
    if (!Floats(t, 3, a.rect, 4)) return false;
    list->push_back(a);
    return true;
}

// Returns false only for a malformed list line. handled set to false with a true result means the
// line is not a list line and the caller must try it as something else.
bool Parser::ListLine(const std::vector<std::string>& t, DefLists* l, bool* handled) {
    *handled = true;
    if (t[0] == "force") {
        ForceField f{};
        float v[6];
        if (!Floats(t, 1, v, 6)) return false;
        // The six numbers go to the three point coordinates, strength, range and kind in that
        // order; the trailing member is value-initialized.
        f = ForceField{{v[0], v[1], v[2]}, v[3], v[4], v[5], {}};
        l->forces.push_back(f);
        return true;
    }
    if (t[0] == "noteRecord") {
        std::string s;
        if (t.size() != 2 || !Unquote(t[1], &s)) return Fail("noteRecord: expected a quoted payload");
        l->noteRecords.push_back(s);
        return true;
    }
    if (t[0] == "frame") return Asset(t, &l->frames);
    if (t[0] == "second") return Asset(t, &l->second);
    // "clear" empties one named list, so that lines after it build that list from scratch.
    if (t[0] == "clear") {
        if (t.size() != 2) return Fail("clear: expected a list name");
        if (t[1] == "forces") l->forces.clear();
        else if (t[1] == "noteRecords") l->noteRecords.clear();
        else if (t[1] == "frames") l->frames.clear();
        else if (t[1] == "second") l->second.clear();
        else return Fail("clear: unknown list " + t[1]);
        return true;
    }
    *handled = false;
    return true;
}

// inherit is null for an effect key set, whose keys may carry nothing but their tick. A repeated
// flags, ticksPerSecond or switches line overwrites the earlier one, while keys and notes append
// in file order.
bool Parser::KeysBlock(KeySet* k, const psb::Emitter* inherit) {
    std::vector<std::string> t;
    while (Next(&t)) {
        if (t[0] == "end") return true;
        if (t[0] == "flags") {
            if (t.size() != 2 || !U(t[1], &k->flags)) return Fail("flags: expected a value");
        } else if (t[0] == "ticksPerSecond") {
            if (!Floats(t, 1, &k->ticksPerSecond, 1)) return false;
        } else if (t[0] == "switches") {
            if (t.size() != 1 + kFrkParamGroups) return Fail("switches: expected 13 bytes");
            for (int i = 0; i < kFrkParamGroups; ++i) {
                uint32_t v;
                if (!U(t[1 + size_t(i)], &v)) return Fail("bad byte " + t[1 + size_t(i)]);
                k->switches[i] = uint8_t(v);
            }
        } else if (t[0] == "note") {
            Note n;
            if (t.size() != 4 || !U(t[1], &n.tick) || !U(t[2], &n.word) || !Unquote(t[3], &n.text))
                return Fail("note: expected tick, word and \"text\"");
            k->notes.push_back(n);
        } else if (t[0] == "key") {
            Key key;
            if (t.size() != 2 || !U(t[1], &key.tick)) return Fail("key: expected a tick");
            // A key is a complete definition: it starts as its emitter and lists what differs.
            if (inherit) {
                key.def = inherit->def;
                key.lists = inherit->lists;
            }
            std::vector<std::string> kt;
            bool closed = false;
            while (Next(&kt)) {
                if (kt[0] == "end") {
                    closed = true;
                    break;
                }
                // Any line other than "end" inside a key of an effect key set is an error.
                if (!inherit) return Fail("the keys of an effect key set carry only their tick");
                // Tangents may be spread over several lines, and each line appends to the ones
                // before it.
                if (kt[0] == "tangents") {
                    for (size_t i = 1; i < kt.size(); ++i) {
                        float v;
                        if (!F(kt[i], &v)) return Fail("bad number " + kt[i]);
                        key.tangents.push_back(v);
                    }
                    continue;
                }
                bool handled = false;
                if (!ListLine(kt, &key.lists, &handled)) return false;
                // List lines are tried first; any other line must name an emitter field.
                if (!handled && !Field(kt, &key.def)) return false;
            }
            if (!closed) return Fail("key without end");
            k->keys.push_back(key);
        } else {
            return Fail("unknown key-set line " + t[0]);
        }
    }
    return Fail("key set without end");
}

// Each line is tried first as a list line, then against the emitter's own keywords, and last as a
// field name, so an unknown word fails as "unknown field".
bool Parser::EmitterBlock(psb::Emitter* e) {
    std::vector<std::string> t;
    while (Next(&t)) {
        if (t[0] == "end") return true;
        bool handled = false;
        if (!ListLine(t, &e->lists, &handled)) return false;
        if (handled) continue;
        if (t[0] == "third") {
            if (!Asset(t, &e->third)) return false;
        } else if (t[0] == "child") {
            if (!Asset(t, &e->children)) return false;
        } else if (t[0] == "controlPoint") {
            Vec3 p;
            if (!Floats(t, 1, p.data(), 3)) return false;
            e->controlPoints.push_back(p);
        } else if (t[0] == "path") {
            std::vector<std::string> pt;
            bool closed = false;
            // length and offset lines overwrite, while samples and deltas append. The two lists
            // are kept separately, and an empty delta list is allowed.
            while (Next(&pt)) {
                if (pt[0] == "end") {
                    closed = true;
                    break;
                }
                Vec3 v;
                if (pt[0] == "length") {
                    if (!Floats(pt, 1, &e->path.length, 1)) return false;
                } else if (pt[0] == "offset") {
                    if (!Floats(pt, 1, e->path.offset.data(), 3)) return false;
                } else if (pt[0] == "sample" || pt[0] == "delta") {
                    if (!Floats(pt, 1, v.data(), 3)) return false;
                    (pt[0] == "sample" ? e->path.samples : e->path.deltas).push_back(v);
                } else {
                    return Fail("unknown path line " + pt[0]);
                }
            }
            if (!closed) return Fail("path without end");
        } else if (t[0] == "keys") {
            e->keyed = true;
            // The keys copy the emitter as it stands at this line, so fields or list lines after
            // the keys block do not reach them. A second keys block appends to the same key set.
            if (!KeysBlock(&e->keys, e)) return false;
        } else if (!Field(t, &e->def)) {
            return false;
        }
    }
    return Fail("emitter without end");
}

// *out is assigned only after the whole text parses, so a failure leaves the caller's Effect
// unchanged.
bool Parser::Run(const std::string& text, Effect* out, std::string* error) {
    error_ = error;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines_.push_back(l);
    Effect e;
    std::vector<std::string> t;
    while (Next(&t)) {
        if (t[0] == "header") {
            // The header takes 24 hex digits for its 12 bytes; a later header line overwrites an
            // earlier one.
            if (t.size() != 2 || t[1].size() != 24) return Fail("header: expected 12 hex bytes");
            for (size_t i = 0; i < 12; ++i) e.header[i] = uint8_t(std::strtoul(t[1].substr(2 * i, 2).c_str(), nullptr, 16));
            continue;
        }
        Section s;
        // A section line has two tokens, the kind word and the quoted name, except "other", which
        // adds its kind number as a third.
        if (t.size() != 2 && !(t[0] == "other" && t.size() == 3)) return Fail("expected a section and its \"name\"");
        if (!Unquote(t[1], &s.name) || s.name.size() > 256) return Fail("section name must be quoted, at most 256 bytes");
        if (t[0] == "emitter") {
            s.kind = kFrkSectionEmitter;
            // Fields the block never names keep their DefaultDef values.
            s.emitter.def = DefaultDef();
            if (!EmitterBlock(&s.emitter)) return false;
        } else if (t[0] == "keyset") {
            s.kind = kFrkSectionKeySet;
            if (!KeysBlock(&s.keySet, nullptr)) return false;
        } else if (t[0] == "reference") {
            s.kind = kFrkSectionReference;
            std::vector<std::string> rt;
            bool closed = false;
            while (Next(&rt)) {
                if (rt[0] == "end") {
                    closed = true;
                    break;
                }
                if (rt[0] != "matrix") return Fail("unknown reference line " + rt[0]);
                // Each matrix line replaces all 16 values; a block without one keeps the identity
                // matrix.
                if (!Floats(rt, 1, s.matrix, 16)) return false;
            }
            if (!closed) return Fail("reference without end");
        } else if (t[0] == "other") {
            // An "other" section carries only its kind. Kinds 0 to 2 are excluded because they are
            // the emitter, key set and reference kinds described above.
            if (!I(t[2], &s.kind) || s.kind < 3 || s.kind > 255) return Fail("other: expected a kind of 3..255");
        } else {
            return Fail("unknown section " + t[0]);
        }
        e.sections.push_back(s);
    }
    *out = e;
    return true;
}

// A null array gives an empty list. Each path is copied up to its first zero byte.
std::vector<Asset> AssetsOf(const AssetRef* arr, int32_t n) {
    std::vector<Asset> v;
    for (int32_t i = 0; arr && i < n; ++i) {
        Asset a;
        a.kind = arr[i].kind;
        a.path = arr[i].path;
        std::memcpy(a.rect, arr[i].rect, sizeof a.rect);
        v.push_back(a);
    }
    return v;
}

// Rebuilds a definition's lists from its relocated pointers. Note records are walked with the
// cursor until it returns null, and each payload is copied with its own length, so zero bytes
// inside a record are kept.
DefLists ListsOf(const EmitterDef& d) {
    DefLists l;
    for (int32_t i = 0; d.forces && i < d.forceCount; ++i) l.forces.push_back(d.forces[i]);
    FrkNoteCursor c{};
    for (const uint8_t* r = frkNoteBlockStart(&c, &d); r; r = frkNoteBlockNext(&c)) {
        int32_t len = 0;
        const uint8_t* p = frkNoteBlockPayload(r, &len);
        l.noteRecords.emplace_back(reinterpret_cast<const char*>(p), size_t(len));
    }
    l.frames = AssetsOf(d.frames, d.frameCount);
    l.second = AssetsOf(d.second, d.secondCount);
    return l;
}

KeySet KeysOf(const ::KeySet& k, bool emitterKeys) {
    KeySet out;
    out.flags = k.flags;
    out.ticksPerSecond = k.ticksPerSecond;
    if (k.switches)
        for (int i = 0; i < kFrkParamGroups; ++i) out.switches[i] = k.switches[4 * i];
    for (int32_t i = 0; k.keys && i < k.keyCount; ++i) {
        Key key;
        key.tick = k.keys[i]->tick;
        // For an effect key set only the tick is taken, matching what Print writes and Parse
        // accepts for those keys.
        if (emitterKeys) {
            key.def = k.keys[i]->def;
            key.lists = ListsOf(k.keys[i]->def);
            key.tangents.assign(k.keys[i]->tangents, k.keys[i]->tangents + k.keys[i]->tangentCount);
        }
        out.keys.push_back(key);
    }
    for (int32_t i = 0; k.notes && i < k.noteCount; ++i)
        out.notes.push_back(Note{k.notes[i]->tick, k.notes[i]->word, k.notes[i]->text});
    return out;
}

}  // namespace

// Each call gets a fresh Parser, because a Parser keeps the lines and position of the text it has
// read.
bool Parse(const std::string& text, Effect* out, std::string* error) { return Parser().Run(text, out, error); }

// Section headers sit at depth 0 and their contents at depth 1. A kind outside the three described
// kinds prints as a single "other" line with no block.
std::string Print(const Effect& effect) {
    Printer p;
    p.Line(0, "header " + Hex(effect.header, 12));
    for (const Section& s : effect.sections) {
        switch (s.kind) {
        case kFrkSectionEmitter:
            p.Line(0, "emitter " + Quote(s.name));
            p.Emitter(s.emitter);
            p.Line(0, "end");
            break;
        case kFrkSectionKeySet:
            p.Line(0, "keyset " + Quote(s.name));
            p.Keys(1, s.keySet, false);
            p.Line(0, "end");
            break;
        case kFrkSectionReference: {
            p.Line(0, "reference " + Quote(s.name));
            std::string m = "matrix";
            for (float v : s.matrix) m += " " + Num(v);
            p.Line(1, m);
            p.Line(0, "end");
            break;
        }
        default: p.Line(0, "other " + Quote(s.name) + " " + std::to_string(s.kind)); break;
        }
    }
    return p.Take();
}

// A null file gives the default Effect with no sections. A section whose data pointer is null
// keeps the defaults of its kind: an empty emitter, an empty key set or the identity matrix.
Effect FromRelocated(const FrkEffectFile* file) {
    Effect e;
    if (!file) return e;
    std::memcpy(e.header, file->header, 12);
    for (EffectSection* s = frkEffectFirstSection(file); s; s = frkSectionNext(s)) {
        Section out;
        out.name = s->name;
        out.kind = frkSectionKind(s);
        void* data = frkSectionData(s);
        if (out.kind == kFrkSectionEmitter && data) {
            const auto& d = *static_cast<const EmitterDef*>(data);
            psb::Emitter& em = out.emitter;
            em.def = d;
            em.lists = ListsOf(d);
            em.third = AssetsOf(d.third, d.thirdCount);
            em.children = AssetsOf(d.children, d.childCount);
            for (int32_t i = 0; d.controlPoints && i < d.controlPointCount; ++i)
                em.controlPoints.push_back({d.controlPoints[3 * i], d.controlPoints[3 * i + 1], d.controlPoints[3 * i + 2]});
            // Deltas are copied beside the samples, sampleCount of each, and the file's length is
            // copied as it is. A rebuilt path therefore keeps the file's own deltas and length
            // rather than having Write work them out again.
            if (d.pathFlags != 0 && d.path) {
                em.path.length = d.path->length;
                em.path.offset = {d.path->offset[0], d.path->offset[1], d.path->offset[2]};
                for (int32_t i = 0; d.path->samples && i < d.path->sampleCount; ++i) {
                    const float* sp = d.path->samples + 3 * i;
                    const float* dp = d.path->deltas + 3 * i;
                    em.path.samples.push_back({sp[0], sp[1], sp[2]});
                    em.path.deltas.push_back({dp[0], dp[1], dp[2]});
                }
            }
            // The emitter counts as keyed exactly when its definition yields a key set, whose keys
            // then carry full definitions.
            if (const ::KeySet* k = frkEmitterDefKeySet(&d)) {
                em.keyed = true;
                em.keys = KeysOf(*k, true);
            }
        } else if (out.kind == kFrkSectionKeySet && data) {
            out.keySet = KeysOf(*static_cast<const ::KeySet*>(data), false);
        } else if (out.kind == kFrkSectionReference && data) {
            // A reference's data is read as the 16 floats of its matrix.
            std::memcpy(out.matrix, data, sizeof out.matrix);
        }
        e.sections.push_back(out);
    }
    return e;
}

}  // namespace psb
