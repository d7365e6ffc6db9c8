/*
 * Turns scene text into EntityDesc records. ParseScene reads the text line by line and hands the
 * rest of each set, entity or sub line to ParseKeys, together with a table that maps key names to
 * fields, ranges or text readers. A set line changes the running SceneSettings; each later entity
 * line copies those settings, and the final value is returned through `last`. A sub line is
 * appended to the most recent entity. The first malformed line stops the parse with its reason.
 */
#include "rqtool/RqScene.h"

#include <charconv>
#include <functional>
#include <sstream>

namespace rqtool {
namespace {

// Marks an open bound in the key tables; negating it stays within int's range.
constexpr int kAny = 0x7fffffff;

// One KEY=VALUE token: a known key of the table and an integer within its range, or a key
// whose text its own reader takes (false with the reason).
struct Key {
    const char* name;
    int* field;
    int min, max;
    // When set, the token's text goes to this reader instead of the integer path, and field, min
    // and max are not read.
    std::function<bool(const std::string&, std::string*)> text;
};

bool ParseKeys(std::istringstream& tokens, const std::vector<Key>& keys, std::string* error) {
    std::string token;
    // Tokens are split on whitespace, so a value cannot hold spaces. Keys may come in any order or
    // repeat, and the last one wins. Fields written by earlier tokens stay written when a later
    // token fails.
    while (tokens >> token) {
        const size_t eq = token.find('=');
        if (eq == std::string::npos) {
            *error = "\"" + token + "\" is not KEY=VALUE";
            return false;
        }
        // Only the first '=' splits the token, so "name=a=b" hands the name reader "a=b". "=5"
        // gives an empty name, which is reported as an unknown key.
        const std::string name = token.substr(0, eq), text = token.substr(eq + 1);
        const Key* key = nullptr;
        for (const Key& k : keys)
            if (name == k.name) key = &k;
        if (!key) {
            *error = "unknown key \"" + name + "\"";
            return false;
        }
        if (key->text) {
            if (!key->text(text, error)) return false;
            continue;
        }
        int value = 0;
        // from_chars takes no leading space or '+', and it reports values beyond int's range as
        // errors. So "+3", "3x" and "99999999999" all end as "not an integer".
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
            *error = "the value of " + name + " is not an integer";
            return false;
        }
        if (value < key->min || value > key->max) {
            *error = name + "=" + text + " is out of range";
            return false;
        }
        *key->field = value;
    }
    return true;
}

// "R,G,B,A": four numbers.
bool ParseMaterial(const std::string& text, std::optional<std::array<float, 4>>* out, std::string* error) {
    std::array<float, 4> values{};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (size_t i = 0; i < values.size(); ++i) {
        const auto [next, ec] = std::from_chars(at, end, values[i]);
        const bool last = i + 1 == values.size();
        // Each of the first three numbers must stop at a comma and the fourth at the end of the
        // text. "1,0.5,0,1" passes. "1,2,3" fails at the third number because it reaches the end,
        // and "1,2,3,4," fails because text follows the fourth.
        if (ec != std::errc() || next == at || (last ? next != end : (next == end || *next != ','))) {
            *error = "material=" + text + " is not R,G,B,A";
            return false;
        }
        at = next + 1;
    }
    *out = values;
    return true;
}

}  // namespace

bool HasSubMeshes(int type, bool forDraw) {
    if (type == 2 || type == 19 || type == 21) return true;
    return forDraw && (type == 1 || type == 16 || type == 17);
}

bool ParseScene(const std::string& text, bool forDraw, std::vector<EntityDesc>* entities, SceneSettings* last,
                std::string* error) {
    SceneSettings settings;
    std::istringstream lines(text);
    std::string line;
    // Counts every line, blank and comment lines included, so the N in "line N: why" is the file's
    // 1-based line.
    int number = 0;
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream tokens(line);
        std::string word;
        // A successful extraction guarantees that word is non-empty, so word[0] can be read. Lines
        // whose first token starts with '#' are skipped.
        if (!(tokens >> word) || word[0] == '#') continue;
        std::string why;
        if (word == "set") {
            // Goes through a local because the table only checks 0..3 and 1 must also be refused,
            // which leaves 0, 2 and 3.
            int shadow = settings.shadow;
            if (!ParseKeys(tokens, {{"model", &settings.model, 2, 3},
                                    {"alphasort", &settings.alphaSort, 0, 1},
                                    {"mixmap", &settings.mixMap, 0, 1},
                                    {"enabled", &settings.enabled, 0, 1},
                                    {"shadow", &shadow, 0, 3}},
                           &why))
                return fail(why);
            if (shadow == 1) return fail("shadow=1 is out of range");
            settings.shadow = shadow;
        } else if (word == "entity") {
            EntityDesc e;
            // -1 marks a missing type= key, since the table's range for type starts at 0.
            e.type = -1;
            auto name = [&](const std::string& value, std::string* error) {
                e.name = value;
                if (!value.empty()) return true;
                *error = "an empty name";
                return false;
            };
            auto material = [&](const std::string& value, std::string* error) {
                return ParseMaterial(value, &e.material, error);
            };
            if (!ParseKeys(tokens, {{"type", &e.type, 0, kAny},
                                    {"transparent", &e.transparent, 0, 1},
                                    {"alpha", &e.alpha, 0, 255},
                                    {"skinned", &e.skinned, 0, 1},
                                    {"reserved", &e.reserved, -kAny, kAny},
                                    {"level", &e.level, -kAny, kAny},
                                    {"want", &e.want, -kAny, kAny},
                                    {"mask", &e.mask, 0, 7},
                                    {"hidden", &e.hidden, 0, 1},
                                    {"name", nullptr, 0, 0, name},
                                    {"material", nullptr, 0, 0, material}},
                           &why))
                return fail(why);
            if (e.type < 0) return fail("an entity needs type=T");
            if (e.type == 16 && !forDraw) return fail("type 16 needs the shader manager's tables");
            // Checked after the whole line is read, so key order does not matter. For type 21 this
            // refuses masks 1 and 4..7.
            if (e.type == 21 && e.mask != 0 && e.mask != 2 && e.mask != 3)
                return fail("a scene node gives merged entities the mask 0, 2 or 3");
            // Each entity keeps the settings as they stand at its own line; later set lines do not
            // reach it.
            e.settings = settings;
            entities->push_back(e);
        } else if (word == "sub") {
            if (entities->empty()) return fail("a sub-mesh before any entity");
            // The check uses the current mode, so the same sub line can pass for draw and fail for
            // route.
            if (!HasSubMeshes(entities->back().type, forDraw))
                return fail("an entity of type " + std::to_string(entities->back().type) + " has no sub-meshes");
            SubDesc s;
            auto overlay = [&](const std::string& value, std::string* error) {
                if (value == "a" || value == "b") {
                    s.overlay = value[0];
                    return true;
                }
                *error = "overlay=" + value + " is not a or b";
                return false;
            };
            if (!ParseKeys(tokens, {{"link", &s.link, 0, 255},
                                    {"glow", &s.glow, 0, 1},
                                    {"matalpha", &s.matAlpha, 0, 1},
                                    {"bump", &s.bump, 0, 1},
                                    {"fx", &s.fx, 0, 1},
                                    {"container", &s.container, 0, 1},
                                    {"mixa", &s.mixA, 0, 1},
                                    {"mixb", &s.mixB, 0, 1},
                                    {"mapblend", &s.mapBlend, 0, 1},
                                    {"texture", &s.texture, 0, 255},
                                    {"face", &s.face, 0, 255},
                                    {"pass", &s.pass, 0, 255},
                                    {"overlay", nullptr, 0, 0, overlay}},
                           &why))
                return fail(why);
            entities->back().subs.push_back(s);
        } else {
            return fail("unknown declaration \"" + word + "\"");
        }
    }
    *last = settings;
    return true;
}

}  // namespace rqtool
