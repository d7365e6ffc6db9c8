/*
 * Parses the overlay text into OverlayLine records and turns each into a UI entity placed in the
 * world. ParseOverlay checks every field against its kind's allowed keys and value form, so the
 * readers used later (Colour, Switch, Number) only have to supply defaults for missing keys.
 * OverlayScene keeps its own copy of the lines and gives each one a scene node under the scene
 * root, with a name pad, talk balloon or battle message attached; it records the line, node and
 * entity per item. BeforeFrame runs each frame to fire battle texts and pass the camera to every
 * entity, and Anchors reports where each node projects on screen.
 */
#include "enginerun/EngineOverlay.h"

#include <cstdio>
#include <cstdlib>

#include "engine/camera/QelCamera.h"
#include "engine/gui/QelGUIRootContainer.h"
#include "engine/gui/QelUIEntities.h"
#include "engine/render/QelRender.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/world/QelWorld.h"
#include "platform/text/Unicode.h"

namespace enginerun {
namespace {

// Allowed keys per kind; a key outside its kind's list fails the parse, so a new field must be
// added here as well as read in OverlayScene.
const std::map<OverlayLine::Kind, std::vector<std::string>> kKeys = {
    {OverlayLine::kPad,
     {"prefix", "colour", "guild", "guildcolour", "title", "titlecolour", "hp", "icons", "iconc", "icond", "enemy",
      "market", "large", "nameline", "hpalways"}},
    {OverlayLine::kBalloon, {"colour", "side", "tail", "style"}},
    {OverlayLine::kBattle, {"colour", "emphasised", "speed", "follow", "left", "frame"}},
};
// Keys listed here must be eight hex digits; those in kSwitchKeys must be exactly 0 or 1.
const std::vector<std::string> kColourKeys = {"colour", "guildcolour", "titlecolour"};
const std::vector<std::string> kSwitchKeys = {"iconc", "icond", "enemy", "large", "nameline", "hpalways",
                                              "side", "tail", "emphasised", "follow", "left"};

// Always returns at least one piece: "" gives {""}, and "a,,b," gives "a", "", "b", "".
std::vector<std::string> Split(const std::string& s, char by) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(by, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

bool ParseFloat(const std::string& s, float* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    *out = std::strtof(s.c_str(), &end);
    // The whole string must be consumed: "1.5" passes and "1.5x" fails; on failure *out may
    // already hold a partial value.
    return end && *end == 0;
}

bool ParseInt(const std::string& s, long* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    *out = std::strtol(s.c_str(), &end, 10);
    // Same whole-string rule as ParseFloat; ParseOverlay checks the sign itself.
    return end && *end == 0;
}

bool ParseColour(const std::string& s, uint32_t* out) {
    // Exactly eight characters read as hex, so "FF00FF00" gives 0xFF00FF00.
    if (s.size() != 8) return false;
    char* end = nullptr;
    *out = uint32_t(std::strtoul(s.c_str(), &end, 16));
    return end && *end == 0;
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
    for (const std::string& x : list)
        if (x == s) return true;
    return false;
}

std::u16string Unescape(const std::string& utf8) {
    std::string s;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // Only a backslash followed by n becomes a line feed; any other backslash is kept as it
        // is.
        if (utf8[i] == '\\' && i + 1 < utf8.size() && utf8[i + 1] == 'n') {
            s += '\n';
            ++i;
        } else {
            s += utf8[i];
        }
    }
    // Invalid UTF-8 yields empty text, which is why ParseOverlay checks the raw text first.
    return plat::Utf8ToUtf16(s).value_or(u"");
}

// The returned reference may be the fallback itself, so a temporary fallback must be used within
// the caller's expression, as BeforeFrame does.
const std::string& Field(const OverlayLine& l, const std::string& key, const std::string& fallback) {
    auto it = l.fields.find(key);
    return it == l.fields.end() ? fallback : it->second;
}
std::u16string Text(const OverlayLine& l, const std::string& key) {
    // Static, so the reference Field returns outlives this call.
    static const std::string empty;
    return plat::Utf8ToUtf16(Field(l, key, empty)).value_or(u"");
}
uint32_t Colour(const OverlayLine& l, const std::string& key, uint32_t fallback) {
    uint32_t c = fallback;
    auto it = l.fields.find(key);
    if (it != l.fields.end()) ParseColour(it->second, &c);
    return c;
}
bool Switch(const OverlayLine& l, const std::string& key, bool fallback) {
    auto it = l.fields.find(key);
    // A present switch is on only for the exact value "1".
    return it == l.fields.end() ? fallback : it->second == "1";
}
float Number(const OverlayLine& l, const std::string& key, float fallback) {
    float v = fallback;
    auto it = l.fields.find(key);
    if (it != l.fields.end()) ParseFloat(it->second, &v);
    return v;
}

}  // namespace

bool ParseOverlay(const std::string& text, std::vector<OverlayLine>* out, size_t* line, std::string* why) {
    out->clear();
    const std::vector<std::string> rows = Split(text, '\n');
    for (size_t n = 0; n < rows.size(); ++n) {
        *line = n + 1;
        std::string row = rows[n];
        // A trailing CR is dropped so CRLF files parse the same.
        if (!row.empty() && row.back() == '\r') row.pop_back();
        const size_t first = row.find_first_not_of(" \t");
        // Blank lines, lines of only spaces and tabs, and lines whose first non-blank character is
        // # are skipped but still count toward *line.
        if (first == std::string::npos || row[first] == '#') continue;
        const std::vector<std::string> f = Split(row, '\t');
        // Each error return stores the cause and yields false through the comma operator; lines
        // parsed before the failing one stay in *out.
        if (f.size() < 3) return *why = "a line needs a kind, a position and a text", false;
        OverlayLine l;
        if (f[0] == "pad")
            l.kind = OverlayLine::kPad;
        else if (f[0] == "balloon")
            l.kind = OverlayLine::kBalloon;
        else if (f[0] == "battle")
            l.kind = OverlayLine::kBattle;
        else
            return *why = "unknown kind " + f[0], false;
        const std::vector<std::string> xyz = Split(f[1], ',');
        if (xyz.size() != 3 || !ParseFloat(xyz[0], &l.position.x) || !ParseFloat(xyz[1], &l.position.y) ||
            !ParseFloat(xyz[2], &l.position.z))
            return *why = "the position is X,Y,Z, not " + f[1], false;
        // The UTF-8 check runs on the raw text, before \n is turned into a line feed.
        if (!plat::Utf8ToUtf16(f[2])) return *why = "the text is not UTF-8", false;
        l.text = Unescape(f[2]);
        for (size_t i = 3; i < f.size(); ++i) {
            // Split at the first '=' only, so a value may contain '=': "market=a=b" stores "a=b".
            const size_t eq = f[i].find('=');
            if (eq == std::string::npos) return *why = "a field is KEY=VALUE, not " + f[i], false;
            const std::string key = f[i].substr(0, eq), value = f[i].substr(eq + 1);
            if (!Contains(kKeys.at(l.kind), key)) return *why = "unknown field " + key + " for " + f[0], false;
            uint32_t c;
            float x;
            long k;
            if (Contains(kColourKeys, key) && !ParseColour(value, &c))
                return *why = key + " takes AARRGGBB, not " + value, false;
            if (Contains(kSwitchKeys, key) && value != "0" && value != "1")
                return *why = key + " takes 0 or 1, not " + value, false;
            if ((key == "hp" || key == "speed") && !ParseFloat(value, &x))
                return *why = key + " takes a number, not " + value, false;
            if ((key == "style" || key == "frame") && (!ParseInt(value, &k) || k < 0))
                return *why = key + " takes a count, not " + value, false;
            // Exactly four comma-separated parts, which may be empty, so the constructor can index
            // icons[0] to icons[3].
            if (key == "icons" && Split(value, ',').size() != 4) return *why = "icons takes A,B,C,D", false;
            if (!plat::Utf8ToUtf16(value)) return *why = key + " is not UTF-8", false;
            // A repeated key keeps its last value.
            l.fields[key] = value;
        }
        out->push_back(std::move(l));
    }
    return true;
}

OverlayScene::OverlayScene(QelWorld* world, const std::vector<OverlayLine>& lines) : lines_(lines) {
    QelGUIRootContainer* root = QelGUIRootContainer::GetInstance();
    // Without a GUI root, world or scene manager no items are made, and BeforeFrame and Anchors do
    // nothing.
    if (!root || !world || !world->GetSceneMgr()) return;
    QelSceneMgr* scene = world->GetSceneMgr();
    int n = 0;
    // The loop walks lines_, not the argument, so the line pointers kept in items_ stay valid
    // after the constructor; lines_ must not change afterwards.
    for (const OverlayLine& l : lines_) {
        // Owners are "overlay0", "overlay1" and so on; n advances even when an entity can't be
        // made, so names keep following line order.
        const std::u16string owner = u"overlay" + plat::Utf8ToUtf16(std::to_string(n++)).value_or(u"");
        auto* node = new QelSceneNode(owner, scene);
        // The node joins the scene before the entity is made; if creation fails, the continue
        // leaves that node without an entity and out of items_.
        scene->GetRoot()->AddChild(node);
        node->SetPosition(l.position);
        QelEntity* entity = nullptr;
        if (l.kind == OverlayLine::kPad) {
            QelUINamePadEntity* pad = root->CreateNamePad(owner, Switch(l, "large", false));
            if (!pad) continue;
            pad->SetNick(l.text, Colour(l, "colour", 0xFFFFFF00u));
            pad->m_strNickPrefix = Text(l, "prefix");
            pad->m_strGuild = Text(l, "guild");
            pad->m_nGuildColour = Colour(l, "guildcolour", 0xFFFFFFFFu);
            pad->m_strTitle = Text(l, "title");
            pad->m_nTitleColour = Colour(l, "titlecolour", 0xFFFFFFFFu);
            pad->m_strMarket = Text(l, "market");
            // -1 marks a missing hp field, and hpalways defaults on only when hp is given: hp=0.5
            // gives ratio 0.5 with HPAlways 1, while no hp gives ratio -1 and HPAlways 0.
            const float hp = Number(l, "hp", -1.0f);
            pad->m_fHPRatio = pad->m_fTargetHPRatio = hp;
            pad->m_bHPAlways = (hp != -1.0f && Switch(l, "hpalways", true)) ? 1 : 0;
            if (l.fields.count("icons")) {
                const auto icons = Split(l.fields.at("icons"), ',');
                pad->m_strIconA = plat::Utf8ToUtf16(icons[0]).value_or(u"");
                pad->m_strIconB = plat::Utf8ToUtf16(icons[1]).value_or(u"");
                pad->m_strIconC = plat::Utf8ToUtf16(icons[2]).value_or(u"");
                pad->m_strIconD = plat::Utf8ToUtf16(icons[3]).value_or(u"");
            }
            pad->m_bIconC = Switch(l, "iconc", false);
            pad->m_bIconD = Switch(l, "icond", false);
            pad->m_bEnemy = Switch(l, "enemy", false);
            pad->m_bNameLine = Switch(l, "nameline", true);
            entity = pad;
        } else if (l.kind == OverlayLine::kBalloon) {
            QelUITalkBalloonEntity* balloon = root->CreateTalkBalloon(owner);
            if (!balloon) continue;
            // Without a render device the balloon is laid out for 1024 by 768.
            uint16_t width = 1024, height = 768;
            if (QelRender* render = QelRender::GetInstance())
                if (plat::d3d::Device* device = render->GetDevice()) {
                    plat::d3d::Viewport vp{};
                    device->GetViewport(&vp);
                    width = uint16_t(vp.Width);
                    height = uint16_t(vp.Height);
                }
            balloon->Init(l.text, Colour(l, "colour", 0xFFFFFFFFu), 5000, width, height, Switch(l, "side", true));
            balloon->m_bTail = Switch(l, "tail", true);
            // atoi is enough here because ParseOverlay already required a non-negative integer.
            if (l.fields.count("style")) balloon->m_nStyle = std::atoi(l.fields.at("style").c_str());
            entity = balloon;
        } else {
            QelUIBattleMsgEntity* message = root->CreateBattleMsg(owner);
            if (!message) continue;
            // The battle text is not shown here; BeforeFrame shows it on the line's frame.
            message->m_bFollow = Switch(l, "follow", false);
            entity = message;
        }
        node->AttachEntity(entity, true);
        items_.push_back({&l, node, entity});
    }
}

void OverlayScene::BeforeFrame(int frame, QelCamera* camera) {
    for (const Item& item : items_) {
        const OverlayLine& l = *item.line;
        // The cast below holds because only battle lines get entities from CreateBattleMsg. A line
        // without a frame field fires on frame 0, and Show runs only on the one matching frame.
        if (l.kind == OverlayLine::kBattle && std::atoi(Field(l, "frame", "0").c_str()) == frame)
            static_cast<QelUIBattleMsgEntity*>(item.entity)
                ->Show(l.text, Colour(l, "colour", 0xFFFFFFFFu), Switch(l, "emphasised", false),
                       Number(l, "speed", 1.0f), Switch(l, "left", false));
        // Every entity, not only battle ones, gets the camera each frame, passed as an integer.
        item.entity->Apply(reinterpret_cast<uintptr_t>(camera));
    }
}

std::string OverlayScene::Anchors(QelCamera* camera) const {
    std::string out;
    QelRender* render = QelRender::GetInstance();
    // With no device the viewport is 1 by 1, so projected positions fall within that unit area.
    plat::d3d::Viewport vp{0, 0, 1, 1, 0.0f, 1.0f};
    if (render && render->GetDevice()) render->GetDevice()->GetViewport(&vp);
    plat::d3dx::Matrix view;
    camera->GetViewMatrix(&view);
    const plat::d3dx::Matrix& projection = camera->GetProjMatrix();
    static const char* kNames[] = {"pad", "balloon", "battle"};
    for (const Item& item : items_) {
        plat::d3dx::Vector3 screen{};
        const plat::d3dx::Vector3 at = item.node->GetWorldPos();
        // The null world matrix projects the node's world position unchanged.
        plat::d3dx::Vec3Project(&screen, &at, &vp, &projection, &view, nullptr);
        std::string text = plat::Utf16ToUtf8Lossy(item.line->text);
        // Line feeds are written back as \n so each anchor stays on one output line.
        for (size_t i = 0; (i = text.find('\n', i)) != std::string::npos;) text.replace(i, 1, "\\n");
        char xy[64];
        // Screen coordinates are rounded to whole pixels.
        std::snprintf(xy, sizeof xy, "%.0f %.0f", double(screen.x), double(screen.y));
        // kNames follows the Kind enum order, so the kind value indexes it directly.
        out += std::string("anchor ") + kNames[item.line->kind] + " " + xy + " " + text + "\n";
    }
    return out;
}

}  // namespace enginerun
