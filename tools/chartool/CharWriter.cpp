/*
 * Builds the sample input files in the formats the readers take: an effect list script as UTF-16
 * with a byte order mark, and character definition, part option and enchant XML, all made by plain
 * string concatenation. SampleFiles pairs each output file name with its bytes, and
 * SampleArchivePath gives each name its folder inside an archive. PlayerLookText and
 * ParsePlayerLook write and read a line-based player look format, and what one writes the other
 * reads back.
 */
#include "chartool/CharWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/text/Unicode.h"

namespace charw {

namespace {

// Text that is not valid UTF-16 is converted lossily rather than failing.
std::string Utf8(const std::u16string& text) { return plat::Utf16ToUtf8Lossy(text); }

// Nine significant digits are enough to round-trip a float. 1.25f prints "1.25" and 0.1f prints
// "0.100000001".
std::string Number(float value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(value));
    return buf;
}

// An attribute value: the reader knows no entity but "&lt;" and "&gt;", and a value never
// holds a double quote in these files.
std::string Attr(const char* name, const std::string& value) { return std::string(" ") + name + "=\"" + value + "\""; }

}  // namespace

// Writes the FF FE byte order mark, then each UTF-16 unit low byte first, so u'A' becomes 41 00.
// Surrogate pairs pass through as two units.
std::vector<uint8_t> Utf16Script(const std::u16string& text) {
    std::vector<uint8_t> bytes{0xFF, 0xFE};
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    return bytes;
}

// Lines end in CRLF. Each tribe becomes its command, a braced block with "index N", and one nested
// animation block per animation holding "file NAME" and "hit" followed by its numbers. An
// animation without hits leaves a bare "hit".
std::u16string EffectListText(const std::vector<EffectTribe>& tribes, const std::u16string& comment) {
    std::u16string t;
    if (!comment.empty()) t += u"// " + comment + u"\r\n";
    for (const EffectTribe& tribe : tribes) {
        t += tribe.command + u"\r\n{\r\n";
        const std::string index = std::to_string(tribe.index);
        // Widening one char at a time is correct here because std::to_string yields only ASCII
        // digits and '-'.
        t += u"\tindex " + std::u16string(index.begin(), index.end()) + u"\r\n";
        for (const EffectAnimation& a : tribe.animations) {
            t += u"\tanimation\r\n\t{\r\n\t\tfile " + a.file + u"\r\n\t\thit";
            for (int32_t h : a.hits) {
                const std::string n = std::to_string(h);
                t += u" " + std::u16string(n.begin(), n.end());
            }
            t += u"\r\n\t}\r\n";
        }
        t += u"}\r\n";
    }
    return t;
}

namespace {

// Each inner vector becomes one AlwaysEffect element, with one EffectFile per name.
std::string AlwaysEffectsXml(const std::vector<std::vector<std::u16string>>& groups) {
    std::string x;
    for (const auto& group : groups) {
        x += "  <AlwaysEffect>\n";
        for (const std::u16string& name : group) x += "    <EffectFile" + Attr("Name", Utf8(name)) + "/>\n";
        x += "  </AlwaysEffect>\n";
    }
    return x;
}

std::string ColourXml(const std::array<float, 3>& c) {
    return "  <MeshColor" + Attr("Red", Number(c[0])) + Attr("Green", Number(c[1])) + Attr("Blue", Number(c[2])) +
           "/>\n";
}

}  // namespace

// The Texture element is written only when there are meshes. The scale, colour and knock-back
// elements are always written, even when they are zero.
std::string CharacterDefinitionXml(const CharacterDefinition& d) {
    std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Character>\n";
    if (!d.meshes.empty()) {
        x += "  <Texture>\n";
        for (const OptionMesh& mesh : d.meshes) {
            x += "    <Mesh" + Attr("name", Utf8(mesh.name)) + ">\n";
            for (const OptionNode& node : mesh.nodes) {
                x += "      <Node" + Attr("name", Utf8(node.name)) + ">\n";
                for (const OptionEntity& entity : node.entities) {
                    x += "        <Entity" + Attr("name", Utf8(entity.name)) + ">\n";
                    for (const OptionSubMesh& sub : entity.subMeshes)
                        x += "          <SubMesh" + Attr("id", std::to_string(sub.id)) +
                             Attr("tex", Utf8(sub.texture)) + "/>\n";
                    x += "        </Entity>\n";
                }
                x += "      </Node>\n";
            }
            x += "    </Mesh>\n";
        }
        x += "  </Texture>\n";
    }
    x += "  <Scale" + Attr("value", Number(d.scale)) + "/>\n";
    x += "  <FxScale" + Attr("value", Number(d.fxScale)) + "/>\n";
    x += "  <MoveAniSpeed" + Attr("value", Number(d.moveAniSpeed)) + "/>\n";
    x += ColourXml(d.colour);
    x += AlwaysEffectsXml(d.alwaysEffects);
    x += "  <KnockBack" + Attr("DeadAni", Number(d.knockBackDeadAni)) + Attr("KBSpeed", Number(d.knockBackSpeed)) +
         "/>\n";
    return x + "</Character>\n";
}

// The single effect list is wrapped as one group, so a part file always has exactly one
// AlwaysEffect element.
std::string PartOptionsXml(const std::array<float, 3>& colour, const std::vector<std::u16string>& alwaysEffects) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Part>\n" + ColourXml(colour) +
           AlwaysEffectsXml({alwaysEffects}) + "</Part>\n";
}

// There is one Enchant element per record, and levels may repeat: the sample has two records at
// level 3.
std::string EnchantXml(const std::vector<EnchantRecord>& records) {
    std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<EnchantList>\n";
    for (const EnchantRecord& r : records) {
        x += "  <Enchant" + Attr("level", std::to_string(r.level)) + ">\n";
        x += "    <Bone" + Attr("name", Utf8(r.bone)) + "/>\n";
        x += "    <Effect" + Attr("name", Utf8(r.effect)) + "/>\n";
        x += "    <Pos" + Attr("x", Number(r.position[0])) + Attr("y", Number(r.position[1])) +
             Attr("z", Number(r.position[2])) + "/>\n";
        x += "    <Rot" + Attr("x", Number(r.rotation[0])) + Attr("y", Number(r.rotation[1])) +
             Attr("z", Number(r.rotation[2])) + Attr("w", Number(r.rotation[3])) + "/>\n";
        x += "    <Scale" + Attr("x", Number(r.scale[0])) + Attr("y", Number(r.scale[1])) +
             Attr("z", Number(r.scale[2])) + "/>\n";
        x += "  </Enchant>\n";
    }
    return x + "</EnchantList>\n";
}

std::vector<EffectTribe> SampleTribes() {
    EffectTribe player;
    player.index = 1;
    player.animations = {{u"pc_demo_attack.maf", {5, 10, 15}}, {u"pc_demo_idle.maf", {0}}};
    EffectTribe monster;
    monster.command = u"TRIBE";
    monster.index = 2;
    monster.animations = {{u"monster claw.maf", {12, 70000}}};
    return {player, monster};
}

CharacterDefinition SampleDefinition() {
    CharacterDefinition d;
    d.meshes = {
        {u"pc_demo_body.mmf", {{u"body", {{u"body_0", {{0, u"pc_demo_body.dds"}, {1, u"pc_demo_body_un.dds"}}}}}}},
        {u"pc_demo_hair.mmf", {{u"hair", {{u"hair_0", {{0, u"pc_demo_hair_en.dds"}}}}}}},
    };
    d.scale = 1.25f;
    d.fxScale = 0.75f;
    d.moveAniSpeed = 1.5f;
    d.colour = {0.75f, 0.5f, 0.25f};
    d.alwaysEffects = {{u"pc_demo_aura.cfx", u"pc_demo_glow.cfx"}, {u"pc_demo_trail.cfx"}};
    d.knockBackDeadAni = 0.5f;
    d.knockBackSpeed = 2.0f;
    return d;
}

CharacterDefinition SampleMonsterDefinition() {
    CharacterDefinition d;
    d.scale = 1.5f;
    d.colour = {1.0f, 0.6f, 0.6f};
    d.alwaysEffects = {{u"figure_aura.cfx"}};
    return d;
}
// The records come out at levels 0, 3, 3 and 5. The two level-3 records differ only in the bone,
// FX01 against FX09.
std::vector<EnchantRecord> SampleEnchant() {
    EnchantRecord base;
    base.level = 0;
    base.bone = u"FX01";
    base.effect = u"enchant_glow.cfx";
    EnchantRecord middle = base;
    middle.level = 3;
    middle.position = {0.0f, 0.5f, 0.0f};
    middle.scale = {1.5f, 1.5f, 1.5f};
    middle.rotation = {0.0f, 90.0f, 0.0f, 1.0f};
    EnchantRecord missing = middle;
    missing.bone = u"FX09";
    EnchantRecord top = base;
    top.level = 5;
    top.bone = u"FX02";
    top.effect = u"enchant_flame.cfx";
    top.scale = {2.0f, 2.0f, 2.0f};
    return {base, middle, missing, top};
}

// Writes the format that ParsePlayerLook reads. The proto is written as 0x%08X, which the parser
// accepts because strtoull uses base 0.
std::string PlayerLookText(const PlayerLook& look) {
    std::string text = "# a player's look: part SLOT MESH, weapon|left-weapon MESH KIND PROTO\n";
    for (const auto& [slot, mesh] : look.parts) text += "part " + std::to_string(slot) + " " + mesh + "\n";
    const auto weapon = [&](const char* word, const std::optional<LookWeapon>& w) {
        if (!w) return;
        char proto[16];
        std::snprintf(proto, sizeof proto, "0x%08X", w->proto);
        text += std::string(word) + " " + w->mesh + " " + std::to_string(w->kind) + " " + proto + "\n";
    };
    weapon("weapon", look.weapon);
    weapon("left-weapon", look.leftWeapon);
    return text;
}

// `look` is reset first. On failure it keeps the lines parsed before the bad one, and `why` names
// that line.
bool ParsePlayerLook(const std::string& text, PlayerLook* look, std::string* why) {
    *look = PlayerLook{};
    size_t at = 0;
    for (int line = 1; at < text.size(); ++line) {
        // A last line without '\n' ends at text.size(), and `at` then passes the end and stops the
        // loop.
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string row = text.substr(at, end - at);
        at = end + 1;
        // A trailing '\r' is dropped, so CRLF files parse the same as LF files.
        if (!row.empty() && row.back() == '\r') row.pop_back();
        std::vector<std::string> words;
        for (size_t w = 0; w < row.size();) {
            const size_t from = row.find_first_not_of(" \t", w);
            if (from == std::string::npos) break;
            const size_t to = std::min(row.find_first_of(" \t", from), row.size());
            words.push_back(row.substr(from, to - from));
            w = to;
        }
        // Blank lines and lines whose first word starts with '#' are skipped. Indexing words[0][0]
        // is sound because stored words are never empty.
        if (words.empty() || words[0][0] == '#') continue;
        // A whole number of at most `max`, decimal or with "0x".
        const auto number = [](const std::string& word, uint64_t max, uint64_t* out) {
            // At most 18 characters keeps strtoull from overflowing: 18 decimal digits, or "0x"
            // with 16 hex digits, fit in 64 bits. Base 0 reads a leading 0 as octal, so "010" is
            // 8.
            if (word.empty() || word.size() > 18) return false;
            char* stop = nullptr;
            const unsigned long long value = std::strtoull(word.c_str(), &stop, 0);
            // '-' is refused because strtoull would wrap a negative number to a huge value.
            if (*stop != '\0' || word[0] == '-' || value > max) return false;
            *out = value;
            return true;
        };
        uint64_t a = 0, b = 0;
        // The slot is limited to 32, the kind to 0xFFFF and the proto to 32 bits. Repeated part
        // lines are all kept, and a repeated weapon line overwrites the earlier one.
        if (words[0] == "part" && words.size() == 3 && number(words[1], 32, &a)) {
            look->parts.emplace_back(int32_t(a), words[2]);
        } else if ((words[0] == "weapon" || words[0] == "left-weapon") && words.size() == 4 &&
                   number(words[2], 0xFFFF, &a) && number(words[3], 0xFFFFFFFF, &b)) {
            (words[0] == "weapon" ? look->weapon : look->leftWeapon) = LookWeapon{words[1], uint32_t(a), uint32_t(b)};
        } else {
            *why = "line " + std::to_string(line) + ": not \"part SLOT MESH\" or \"" + words[0] +
                   "\" MESH KIND PROTO\"";
            return false;
        }
    }
    return true;
}

// Six part slots with their meshes and a right-hand weapon. There is no left weapon.
PlayerLook DemoPlayerLook() {
    PlayerLook look;
    look.parts = {{30, "pc_demo_face.mmf"}, {31, "pc_demo_hair.mmf"},  {4, "pc_demo_body.mmf"},
                  {9, "pc_demo_legs.mmf"},  {5, "pc_demo_hands.mmf"}, {7, "pc_demo_feet.mmf"}};
    look.weapon = LookWeapon{"pc_demo_sword.mmf", 1, 0x060b0101};
    return look;
}

// The order here is the order the sample command writes and reports the files. The XML strings are
// stored as their UTF-8 bytes without a byte order mark.
std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleFiles() {
    const auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    return {
        {"character.syn", Utf16Script(EffectListText(SampleTribes(), u"the hit frames of the demo characters"))},
        {"pc_demo.xml", bytes(CharacterDefinitionXml(SampleDefinition()))},
        {"pc_parts.xml", bytes(PartOptionsXml({0.5f, 0.25f, 1.0f}, {u"pc_demo_glow.cfx"}))},
        {"sword_enchant.xml", bytes(EnchantXml(SampleEnchant()))},
        {"figure_npc.xml", bytes(CharacterDefinitionXml(SampleMonsterDefinition()))},
    };
}

// Any name not matched above, including an unknown one, goes under "enchant\". The char-by-char
// widening keeps only ASCII names intact.
std::u16string SampleArchivePath(const std::string& file) {
    const std::u16string name(file.begin(), file.end());
    if (file == "character.syn") return u"sync\\" + name;
    if (file == "pc_demo.xml" || file == "figure_npc.xml") return u"character\\" + name;
    if (file == "pc_parts.xml") return u"parts\\" + name;
    return u"enchant\\" + name;
}

}  // namespace charw
