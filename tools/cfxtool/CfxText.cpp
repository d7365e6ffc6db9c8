/*
 * Turns the line-based effect description into an Effect model. ParseDescription reads each line
 * as an item word followed by key=value pairs, collects the pairs into Fields, and hands node,
 * controller and raw-chunk lines to FillNode, FillController and ParseRaw. Those convert values
 * with the small parsers above them and report the failing key through `why`. Nodes, attachment
 * nodes, controllers and keys attach to whichever node or controller came last, so line order
 * matters. After the last line, attachment nodes join their owners and plain nodes are linked into
 * a tree by parent name.
 */
#include "cfxtool/CfxText.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

#include "platform/text/Unicode.h"

namespace cfx {
namespace {

// Text that fails UTF-8 conversion becomes an empty string rather than an error.
std::u16string Wide(const std::string& s) { return plat::Utf8ToUtf16(s).value_or(std::u16string()); }

// The key/value pairs of one line; a key given twice keeps its last value, since the parser
// assigns into kv.
struct Fields {
    std::map<std::string, std::string> kv;
    bool Has(const std::string& k) const { return kv.count(k) != 0; }
    // A missing key reads as an empty string, so callers use Has to tell an absent key from an
    // empty value.
    std::string Str(const std::string& k) const {
        auto it = kv.find(k);
        return it == kv.end() ? std::string() : it->second;
    }
};

// True only when `s` holds exactly n comma-separated numbers: with n = 2, "1,2" fills out[0..1],
// while "1" and "1,2,3" fail, and an empty string fails because it yields no items; out may be
// partly written on failure.
bool Floats(const std::string& s, float* out, size_t n) {
    std::stringstream in(s);
    std::string item;
    size_t i = 0;
    while (std::getline(in, item, ',')) {
        if (i == n) return false;
        char* end = nullptr;
        out[i++] = std::strtof(item.c_str(), &end);
        // An item with no numeric prefix, such as "x", leaves end at its start and fails.
        if (end == item.c_str()) return false;
    }
    return i == n;
}

// Takes any number of items, unlike Floats; an item strtof cannot read becomes 0.
std::vector<float> FloatList(const std::string& s) {
    std::vector<float> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(std::strtof(item.c_str(), nullptr));
    return out;
}

// Comma-separated names, each converted to UTF-16: "a,b" gives two names.
std::vector<std::u16string> Names(const std::string& s) {
    std::vector<std::u16string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(Wide(item));
    return out;
}

// Appends one byte per two hex digits, so "0aff" adds 10 and 255; an odd length fails before
// anything is appended, while a bad pair fails after the earlier bytes were appended.
bool Hex(const std::string& s, std::vector<uint8_t>* out) {
    if (s.size() % 2) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        char* end = nullptr;
        const std::string byte = s.substr(i, 2);
        out->push_back(uint8_t(std::strtoul(byte.c_str(), &end, 16)));
        if (end != byte.c_str() + 2) return false;
    }
    return true;
}

// Base 0 lets values be decimal, 0x-prefixed hex or 0-prefixed octal: "0x10" gives 16 and "010"
// gives 8. A key that is present but empty gives 0, not the fallback.
long Int(const Fields& f, const std::string& k, long fallback) {
    return f.Has(k) ? std::strtol(f.Str(k).c_str(), nullptr, 0) : fallback;
}
float Flt(const Fields& f, const std::string& k, float fallback) {
    return f.Has(k) ? std::strtof(f.Str(k).c_str(), nullptr) : fallback;
}

// Exactly n characters, each '0' or '1', stored as 0 or 1: "101" with n = 3 gives {1,0,1}.
bool Digits(const std::string& s, uint8_t* out, size_t n) {
    if (s.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] != '0' && s[i] != '1') return false;
        out[i] = uint8_t(s[i] - '0');
    }
    return true;
}

// Fills a node from its line; absent keys either keep n's prior value, where the fallback reads it
// from n, or take 0 or empty. On a malformed list it names the key in `why` and returns false
// through the comma expression.
bool FillNode(const Fields& f, Node* n, std::string* why) {
    n->name = Wide(f.Str("name"));
    n->parent = Wide(f.Str("parent"));
    n->root = Int(f, "root", 0) != 0;
    // loop and followRot fall back to the node's current values, so whatever Node set before stays
    // when the key is absent.
    n->loop = uint8_t(Int(f, "loop", n->loop));
    n->followRot = uint8_t(Int(f, "followRot", n->followRot));
    n->desc = Wide(f.Str("desc"));
    n->reservedByte = uint8_t(Int(f, "reservedByte", 0));
    n->reservedA = uint32_t(Int(f, "reservedA", 0));
    n->reservedB = uint32_t(Int(f, "reservedB", 0));
    n->meshAttached = uint8_t(Int(f, "meshAttached", 0));
    float v[3];
    if (f.Has("blend")) {
        if (!Floats(f.Str("blend"), v, 2)) return *why = "blend", false;
        // Blend factors are given as floats and truncated: "5.9,6" gives 5 and 6.
        n->srcBlend = uint32_t(v[0]), n->destBlend = uint32_t(v[1]);
    }
    if (f.Has("ops")) {
        if (!Floats(f.Str("ops"), v, 2)) return *why = "ops", false;
        n->colorOp = uint32_t(v[0]), n->alphaOp = uint32_t(v[1]);
    }
    // Emitter keys on a plain node line are ignored from here on.
    if (n->type != Node::kEmitter) return true;
    if (f.Has("flags") && !Digits(f.Str("flags"), n->flags.data(), 13)) return *why = "flags", false;
    n->lifeMode = int32_t(Int(f, "lifeMode", 0));
    n->tex0 = Wide(f.Str("tex0"));
    n->tex1 = Wide(f.Str("tex1"));
    // Each key maps to its destination array and the exact count Floats must see, e.g. dir needs
    // three values and speed two.
    const std::pair<const char*, std::pair<float*, size_t>> arrays[] = {
        {"speed", {n->speed.data(), 2}},     {"dir", {n->dir.data(), 3}},         {"spread", {n->spread.data(), 2}},
        {"vaccel", {n->vaccel.data(), 2}},   {"size", {n->size.data(), 2}},       {"initial", {n->initial.data(), 3}},
        {"boxMin", {n->boxMin.data(), 3}},   {"boxMax", {n->boxMax.data(), 3}},   {"basePos", {n->basePos.data(), 3}},
    };
    for (const auto& [key, dest] : arrays)
        if (f.Has(key) && !Floats(f.Str(key), dest.first, dest.second)) return *why = key, false;
    n->life = Flt(f, "life", n->life);
    n->alpha = Flt(f, "alpha", n->alpha);
    if (f.Has("boxFlags")) {
        if (!Floats(f.Str("boxFlags"), v, 2)) return *why = "boxFlags", false;
        n->boxFlags = {uint8_t(v[0]), uint8_t(v[1])};
    }
    return true;
}

// The class names accepted by `ctrl class=`; any other class must be a tag number.
const std::map<std::string, uint32_t> kClasses = {
    {"emit", 113},   {"regionmesh", 1025}, {"regionobb", 1280}, {"orbit", 129},  {"move", 145},
    {"keypos", 257}, {"size", 273},        {"rotate", 289},     {"alpha", 305},  {"color", 321},
    {"texture", 337}, {"axis", 353},       {"meshuv", 513},     {"meshcolor", 528}, {"texani", 544},
    {"timing", 560},
};

// Sets the tag first, then the remaining controller keys; like FillNode, it reports the failing
// key in `why`.
bool FillController(const Fields& f, Controller* c, std::string* why) {
    const std::string cls = f.Str("class");
    auto it = kClasses.find(cls);
    if (it != kClasses.end()) {
        c->tag = it->second;
    } else {
        char* end = nullptr;
        // A number in any strtoul base is accepted only if the whole text is consumed and
        // KindOfTag gives it a nonzero kind; an empty class fails even though strtoul would return
        // 0.
        c->tag = uint32_t(std::strtoul(cls.c_str(), &end, 0));
        if (cls.empty() || *end || KindOfTag(c->tag) == 0) return *why = "class", false;
    }
    c->name = Wide(f.Str("name"));
    c->kind = int32_t(Int(f, "kind", 0));
    // loop defaults to on, unlike endRemoves and endStops.
    c->loop = Int(f, "loop", 1) != 0;
    c->endRemoves = Int(f, "endRemoves", 0) != 0;
    c->endStops = Int(f, "endStops", 0) != 0;
    c->interval = Flt(f, "interval", c->interval);
    c->radius = Flt(f, "radius", c->radius);
    c->spare = Flt(f, "spare", c->spare);
    c->duration = Flt(f, "duration", c->duration);
    c->extra = int32_t(Int(f, "extra", c->extra));
    float v[3];
    if (f.Has("span")) {
        if (!Floats(f.Str("span"), v, 2)) return *why = "span", false;
        c->start = v[0], c->end = v[1];
    }
    if (f.Has("counts")) {
        if (!Floats(f.Str("counts"), v, 2)) return *why = "counts", false;
        // Floats has already checked for two numbers; each side is then read as a base-10 integer,
        // so "3.7,5" gives min 3 and max 5.
        c->minCount = int32_t(std::strtol(f.Str("counts").c_str(), nullptr, 10));
        c->maxCount = int32_t(std::strtol(f.Str("counts").substr(f.Str("counts").find(',') + 1).c_str(), nullptr, 10));
    }
    if (f.Has("axis") && !Floats(f.Str("axis"), c->axis.data(), 3)) return *why = "axis", false;
    if (f.Has("orbit")) {
        if (!Floats(f.Str("orbit"), v, 2)) return *why = "orbit", false;
        c->orbitStart = v[0], c->orbitEnd = v[1];
    }
    if (f.Has("grid")) {
        if (!Floats(f.Str("grid"), v, 2)) return *why = "grid", false;
        c->rows = uint32_t(v[0]), c->cols = uint32_t(v[1]);
    }
    if (f.Has("wh")) {
        if (!Floats(f.Str("wh"), v, 2)) return *why = "wh", false;
        c->width = v[0], c->height = v[1];
    }
    // Exactly ten 0/1 digits.
    if (f.Has("slots") && !Digits(f.Str("slots"), c->slots.data(), 10)) return *why = "slots", false;
    return true;
}

// A raw chunk needs an id, and hex is always run through Hex, so an odd-length or non-hex value
// refuses the line; size overrides only when present.
bool ParseRaw(const Fields& f, Raw* r, std::string* why) {
    if (!f.Has("id")) return *why = "id", false;
    r->id = uint32_t(std::strtoul(f.Str("id").c_str(), nullptr, 0));
    if (!Hex(f.Str("hex"), &r->payload)) return *why = "hex", false;
    if (f.Has("size")) r->size = uint32_t(std::strtoul(f.Str("size").c_str(), nullptr, 0));
    return true;
}

// Depth-first search of n and its children for the first node with that name; attachment nodes are
// not searched.
Node* FindNode(Node& n, const std::u16string& name) {
    if (n.name == name) return &n;
    for (Node& c : n.children)
        if (Node* found = FindNode(c, name)) return found;
    return nullptr;
}

}  // namespace

// Builds into a local Effect and moves it to `out` only after every line parses, so `out` is left
// untouched on failure.
bool ParseDescription(const std::string& text, Effect* out, std::string* error) {
    Effect e;
    // Nodes are collected flat and linked by parent name at the end, in the order given.
    std::vector<Node> nodes;
    Node* current = nullptr;      // the last node or attachment node
    Controller* ctrl = nullptr;   // the last controller
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    std::vector<std::pair<size_t, std::vector<size_t>>> attachPath;  // unused path helper
    (void)attachPath;
    // Attachment nodes are kept with their owner's index so that pointers stay valid.
    std::vector<std::pair<size_t, Node>> attachNodes;
    enum class Last { kNone, kNode, kAttach } last = Last::kNone;
    size_t lastNode = 0;
    // The node that the next mesh, ctrl or raw line applies to: the last plain node, or the last
    // attachment node, which sits at the back of attachNodes.
    auto cur = [&]() -> Node* {
        if (last == Last::kNode) return &nodes[lastNode];
        if (last == Last::kAttach) return &attachNodes.back().second;
        return nullptr;
    };
    while (std::getline(lines, line)) {
        ++number;
        // Everything from the first '#' is dropped, so values cannot contain '#'.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string item;
        // Blank and comment-only lines are skipped but still counted.
        if (!(words >> item)) continue;
        Fields f;
        std::string word;
        while (words >> word) {
            const size_t eq = word.find('=');
            if (eq == std::string::npos) return fail("expected key=value, got " + word);
            // Split at the first '=', so "text=a=b" stores "a=b"; values cannot contain spaces
            // because words are split on whitespace.
            f.kv[word.substr(0, eq)] = word.substr(eq + 1);
        }
        std::string why;
        if (item == "header") {
            if (f.Has("magic")) e.magic = uint32_t(Int(f, "magic", 1));
            if (f.Has("count")) e.count = uint32_t(Int(f, "count", 1));
            if (f.Has("text")) e.headerText = Wide(f.Str("text"));
        } else if (item == "effect") {
            e.name = Wide(f.Str("name"));
            e.attachNode = Wide(f.Str("attachNode"));
            e.attachBone = uint32_t(Int(f, "attachBone", 0));
            e.byIndex = uint8_t(Int(f, "byIndex", 0));
            e.persistent = uint8_t(Int(f, "persistent", 0));
            e.scale = Flt(f, "scale", 1.0f);
        } else if (item == "node" || item == "emitter") {
            Node n;
            n.type = item == "emitter" ? Node::kEmitter : Node::kNode;
            if (!FillNode(f, &n, &why)) return fail("bad " + why);
            nodes.push_back(std::move(n));
            last = Last::kNode;
            lastNode = nodes.size() - 1;
            // A new node closes the last controller, so later key or entry lines need a fresh
            // ctrl.
            ctrl = nullptr;
        } else if (item == "attachnode") {
            if (last == Last::kNone) return fail("attachnode before a node");
            Node n;
            if (!FillNode(f, &n, &why)) return fail("bad " + why);
            // The owner is still the last plain node after another attachnode, so consecutive
            // attachnode lines share one owner.
            attachNodes.emplace_back(lastNode, std::move(n));
            last = Last::kAttach;
            ctrl = nullptr;
        } else if (item == "mesh") {
            if (!cur()) return fail("mesh before a node");
            cur()->meshes.push_back({Wide(f.Str("bone")), Wide(f.Str("file")), Names(f.Str("anims"))});
        } else if (item == "attach") {
            // Attached mesh names go only to plain nodes, never to attachment nodes.
            if (last != Last::kNode) return fail("attach outside a node");
            nodes[lastNode].attachMeshes.push_back(Wide(f.Str("mesh")));
        } else if (item == "ctrl") {
            if (!cur()) return fail("ctrl before a node");
            Controller c;
            if (!FillController(f, &c, &why)) return fail("bad " + why);
            cur()->controllers.push_back(std::move(c));
            // Points into the current node's controller list; it is reset whenever a new node or
            // attachment node starts.
            ctrl = &cur()->controllers.back();
        } else if (item == "key") {
            if (!ctrl) return fail("key before a controller");
            ctrl->keys.push_back({Flt(f, "t", 0.0f), FloatList(f.Str("v"))});
        } else if (item == "entry") {
            if (!ctrl) return fail("entry before a controller");
            ctrl->entries.push_back(
                {Wide(f.Str("name")), Wide(f.Str("file")), Flt(f, "a", 0), Flt(f, "b", 0), int32_t(Int(f, "slot", 0))});
        } else if (item == "raw") {
            Raw r;
            if (!ParseRaw(f, &r, &why)) return fail("bad " + why);
            // A raw chunk goes to the innermost open record: the last controller, else the current
            // node, else the effect.
            if (ctrl)
                ctrl->raws.push_back(r);
            else if (cur())
                cur()->raws.push_back(r);
            else
                e.raws.push_back(r);
        } else if (item == "cut") {
            e.cutAt = size_t(Int(f, "at", 0));
        } else {
            return fail("unknown item " + item);
        }
        (void)current;
    }
    // Attachment nodes into their owners, then the tree by parent names.
    for (auto& [owner, n] : attachNodes) nodes[owner].attachNodes.push_back(std::move(n));
    // The first node marked root with no parent becomes the root; each later node joins the first
    // node of its parent's name in the root's tree, so the parent must appear earlier. For A
    // (root), B parent=A, C parent=B the tree is A{B{C}}; a further root, a node before the root,
    // or an unseen parent goes to after.
    for (Node& n : nodes) {
        if (!e.root && n.root && n.parent.empty()) {
            e.root = std::move(n);
            continue;
        }
        Node* parent = e.root ? FindNode(*e.root, n.parent) : nullptr;
        if (parent && !n.root)
            parent->children.push_back(std::move(n));
        else
            e.after.push_back(std::move(n));
    }
    *out = std::move(e);
    return true;
}

}  // namespace cfx
