/*
 * Keeps the client's key bindings: a fixed table of default actions, keys, modifiers and
 * arguments, overridden by the lines of the key map file. Construction builds the defaults, loads
 * the file and hands the six movement keys to the client. A save writes only the bindings that
 * differ from their defaults, or deletes the file when none do. Key events run the handlers of the
 * matching bindings. The most recently constructed map that is still alive answers Instance().
 */
#include "game/options/QelKeyMap.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/log/QelLog.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/input/Keyboard.h"
#include "platform/text/Format.h"

namespace {

// Every constructed key map, in construction order; destructors remove their own entry.
std::vector<QelKeyMap*>& LiveMaps() {
    static std::vector<QelKeyMap*> maps;
    return maps;
}

// kNone leaves the binding without a handler, as for the movement keys the client receives as a
// set. kRoute forwards the action id and argument to the client. The other two use the empty key
// actions.
enum class Handler : uint8_t { kNone, kRoute, kEmpty, kEmptyOther };

struct DefaultBinding {
    int32_t id;
    int32_t key;
    int32_t modifier;
    int32_t argument;
    Handler handler;
    bool onRelease;
    bool whileTyping;
};

constexpr int32_t kShift = plat::VK_SHIFT;
constexpr int32_t kCtrl = plat::VK_CONTROL;
constexpr int32_t kAlt = plat::VK_MENU;

// Defaults in table order. The movement string gives ids 1 to 6 the keys W, S, Q, E, A, D. Only id
// 48 fires on release, and only id 77 also works while chat has focus.
std::vector<DefaultBinding> DefaultTable() {
    std::vector<DefaultBinding> t;
    const auto add = [&t](int32_t id, int32_t key, int32_t modifier = 0, int32_t argument = 0,
                          Handler handler = Handler::kRoute, bool onRelease = false, bool whileTyping = false) {
        t.push_back({id, key, modifier, argument, handler, onRelease, whileTyping});
    };
    const char movement[] = "WSQEAD";
    for (int32_t i = 0; i < 6; ++i) add(1 + i, movement[i], 0, 0, Handler::kNone);
    add(7, plat::VK_NUMLOCK);
    add(8, plat::VK_SPACE);
    add(9, plat::VK_TAB);
    add(10, 'Y');
    add(11, 'X');
    add(12, 'R', kAlt);
    add(13, plat::VK_OEM_2);
    add(21, 'I', 0, 1);
    add(22, 'C', 0, 0);
    add(23, 'L', 0, 4);
    add(24, 'Z', 0, 101);
    add(25, 'J');
    add(26, 'U', kAlt);
    add(27, 'P', kAlt);
    add(28, 'T', kAlt);
    add(29, 'F', kAlt);
    add(30, 'V');
    add(41, 'G');
    add(42, 'G', kAlt);
    add(43, 'F');
    const char filters[] = "ZXCV";
    // Alt with Z, X, C, V gives ids 44 to 47 with arguments 0 to 3.
    for (int32_t i = 0; i < 4; ++i) add(44 + i, filters[i], kAlt, i);
    add(48, 'R', 0, 0, Handler::kRoute, true);
    add(49, 'N');
    add(51, 'P');
    add(52, plat::VK_F1);
    for (int32_t i = 0; i < 5; ++i) add(53 + i, plat::VK_F2 + i, 0, i);
    add(61, 'K', 0, 2);
    add(62, 'T');
    add(63, 0, 0, 2);
    for (int32_t i = 0; i < 3; ++i) add(64 + i, plat::VK_NUMPAD1 + i, 0, i);
    add(71, 'O', 0, 6);
    add(72, 'H', 0, 15);
    add(73, 'M');
    add(74, plat::VK_ADD, 0, 0);
    add(75, plat::VK_SUBTRACT, 0, 1);
    add(76, 'M', kAlt);
    add(77, plat::VK_SNAPSHOT, 0, 0, Handler::kRoute, false, true);
    add(78, plat::VK_OEM_6);
    add(80, 'P', kCtrl);
    add(81, 'T', kCtrl);
    for (int32_t i = 0; i < 3; ++i) add(91 + i, '1' + i, kShift, 1 + i);
    add(94, plat::VK_OEM_3);
    // The digit row 1..9, 0: plain for slots 0-9, with Alt 10-19, with Ctrl 20-29.
    const int32_t modifiers[] = {0, kAlt, kCtrl};
    // For example, row 1 with i 9 gives id 119, key '0', Alt and argument 19.
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t i = 0; i < 10; ++i) add(100 + row * 10 + i, i == 9 ? '0' : '1' + i, modifiers[row], row * 10 + i);
    add(240, plat::VK_PRIOR);
    add(241, plat::VK_NEXT, 0, 0, Handler::kEmpty);
    add(255, plat::VK_INSERT, 0, 0, Handler::kEmptyOther);
    return t;
}

// Any value other than the three modifier keys, including 0, names as empty text.
const char16_t* ModifierName(int32_t modifier) {
    switch (modifier) {
        case kShift: return u"Shift";
        case kCtrl: return u"Ctrl";
        case kAlt: return u"Alt";
        default: return u"";
    }
}

// "%d, %d, %d, %d" as the C library scans it: each %d skips blanks, takes a sign and digits;
// each ", " wants a comma and then any blanks. Fields after the first that fails stay 0.
void ScanLine(std::string_view line, int32_t (&fields)[4]) {
    // For example, "21, 73, 18, 0" fills 21, 73, 18, 0, and "5" fills 5, 0, 0, 0. A trailing
    // newline is left unread after the fourth field.
    size_t at = 0;
    for (int f = 0; f < 4; ++f) {
        if (f > 0) {
            if (at >= line.size() || line[at] != ',') return;
            ++at;
        }
        while (at < line.size() && (line[at] == ' ' || (line[at] >= '\t' && line[at] <= '\r'))) ++at;
        bool negative = false;
        if (at < line.size() && (line[at] == '+' || line[at] == '-')) negative = line[at++] == '-';
        if (at >= line.size() || line[at] < '0' || line[at] > '9') return;
        int64_t value = 0;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
            // The clamp keeps a long digit run from overflowing the 64-bit value. The result then
            // wraps through 32 bits: "-1" gives -1, and "4294967296" gives 0.
            value = std::min<int64_t>(value * 10 + (line[at] - '0'), int64_t(1) << 32);
            ++at;
        }
        fields[f] = int32_t(uint32_t(negative ? -value : value));
    }
}

// Compares modifier pairs in either order, so (Ctrl, Alt) matches (Alt, Ctrl) and (0, Ctrl)
// matches (Ctrl, 0).
bool SameModifiers(int32_t a1, int32_t a2, int32_t b1, int32_t b2) {
    return (a1 == b1 && a2 == b2) || (a1 == b2 && a2 == b1);
}

}  // namespace

MoString KeyNameText(int32_t virtualKey) {
    // 0x70 gives "F1" and 0x7B gives "F12".
    if (virtualKey >= 0x70 && virtualKey <= 0x7B) return plat::FormatW(u"F%d", virtualKey - 0x6F);
    switch (virtualKey) {
        case 0x08: return u"BACKSPACE";
        case 0x91: return u"SCROLL";
        case 0x13: return u"PAUSE";
        default: break;
    }
    // The extended bit only where the key has it: set on every key it would name the slash
    // key "Num /" and the keypad digits after the navigation keys that share their scan codes.
    if (virtualKey < 0 || virtualKey > 0xFF) return MoString();
    const uint32_t scan = plat::MapVirtualKeyW(uint32_t(virtualKey), plat::MAPVK_VK_TO_VSC);
    const uint32_t extended = plat::IsExtendedKey(uint8_t(virtualKey)) ? 1u << 24 : 0;
    char16_t name[256];
    // The system call takes the scan code in bits 16 to 23 and the extended flag in bit 24. A
    // failing call's negative count becomes empty text.
    const int n = plat::GetKeyNameTextW(int32_t((scan << 16) | extended), name, 256);
    return MoString(name, size_t(std::max(n, 0)));
}

// LoadKeyMap hands out the movement keys only when the file opens, so the call after it covers a
// missing file.
QelKeyMap::QelKeyMap(QelKeyMapClient* client, MoString path) : client_(client), path_(std::move(path)) {
    LiveMaps().push_back(this);
    BuildDefaults();
    LoadKeyMap();
    GiveMovementKeys();
}

QelKeyMap::~QelKeyMap() {
    auto& maps = LiveMaps();
    maps.erase(std::remove(maps.begin(), maps.end(), this), maps.end());
}

QelKeyMap* QelKeyMap::Instance() {
    const auto& maps = LiveMaps();
    return maps.empty() ? nullptr : maps.back();
}

void QelKeyMap::BuildDefaults() {
    bindings_.clear();
    for (const DefaultBinding& d : DefaultTable()) {
        KeyBinding b;
        b.actionId = d.id;
        b.key = b.defaultKey = d.key;
        b.modifier1 = b.defaultModifier1 = d.modifier;
        b.argument = d.argument;
        // Release-time bindings store 0 here, and OnKey compares this with the event phase.
        b.firesOnKeyDown = d.onRelease ? 0 : 1;
        b.activeWhileTyping = d.whileTyping ? 1 : 0;
        switch (d.handler) {
            case Handler::kNone: break;
            case Handler::kEmpty: b.handler = EmptyKeyAction; break;
            case Handler::kEmptyOther: b.handler = EmptyKeyActionOther; break;
            case Handler::kRoute:
                // The lambda captures the client pointer as it is now and the table id. A null
                // client makes firing do nothing.
                b.handler = [client = client_, id = d.id](int32_t, int32_t argument) {
                    if (client) client->OnKeyAction(id, argument);
                };
                break;
        }
        bindings_.emplace(d.id, std::move(b));
    }
    defaultsText_.clear();
    // defaultsText_ keeps the default bindings in WriteBindings' form.
    WriteBindings(defaultsText_);
}

void QelKeyMap::Apply(int32_t actionId, int32_t key, int32_t modifier1, int32_t modifier2) {
    const auto it = bindings_.find(actionId);
    if (it == bindings_.end()) return;
    it->second.key = key;
    it->second.modifier1 = modifier1;
    // A second modifier equal to the first is stored as 0, so "Alt + Alt" becomes plain Alt.
    // Unknown ids are ignored.
    it->second.modifier2 = modifier2 == modifier1 ? 0 : modifier2;
}

bool QelKeyMap::LoadKeyMap() {
    plat::File file;
    if (!file.Open(path_, "rt")) return false;
    std::string line;
    bool longLine = false;
    // Reading one character past the limit tells a line that fits from one that does not.
    while (file.ReadLine(line, kLineChars + 1)) {
        const bool complete = !line.empty() && line.back() == '\n';
        // A line longer than the limit arrives in pieces. Its first piece has no newline and more
        // than kLineChars characters. longLine then skips every later piece up to the one ending
        // in a newline. A last line without a newline is still read when it fits.
        if (!longLine && (complete || line.size() <= kLineChars)) {
            int32_t fields[4] = {0, 0, 0, 0};
            ScanLine(line, fields);
            Apply(fields[0], fields[1], fields[2], fields[3]);
        }
        longLine = !complete;
    }
    file.Close();
    GiveMovementKeys();
    return true;
}

bool QelKeyMap::SaveKeyMapSetting() {
    std::string text;
    for (const auto& [id, b] : bindings_)
        if (!b.IsDefault()) text += plat::FormatA("%d, %d, %d, %d\n", id, b.key, b.modifier1, b.modifier2);
    bool ok = true;
    if (!text.empty()) {
        if (!plat::WriteFileReplacing(path_, text, true)) {
            QelLogPrintf(u"SaveKeyMapSetting: failed to create/open file %s\n", path_);
            ok = false;
        }
    } else if (plat::FileExists(path_)) {
        // With every binding at its default, an existing file is deleted. A failed deletion makes
        // the save answer false.
        ok = plat::DeleteFile(path_);
    }
    GiveMovementKeys();
    return ok;
}

void QelKeyMap::SetBinding(const KeyBinding& binding) {
    if (!bindings_.count(binding.actionId)) return;
    Apply(binding.actionId, binding.key, binding.modifier1, binding.modifier2);
    // The client is told only when a known binding was changed.
    if (client_) client_->OnBindingChanged();
}

void QelKeyMap::ResetToDefaults() {
    // Only the key and modifiers are restored. Nothing is saved, the client is not notified and
    // the movement keys are not resent here.
    for (auto& [id, b] : bindings_) {
        b.key = b.defaultKey;
        b.modifier1 = b.defaultModifier1;
        b.modifier2 = b.defaultModifier2;
    }
}

bool QelKeyMap::FindConflict(const KeyBinding& binding, bool compareDefaults, const std::set<int32_t>* excluded,
                             KeyBinding& out) const {
    // Returns the first match in map order. The binding's own id and the excluded ids never count.
    // compareDefaults tests against every other binding's defaults instead of its current keys.
    for (const auto& [id, b] : bindings_) {
        if (id == binding.actionId || (excluded && excluded->count(id))) continue;
        const int32_t key = compareDefaults ? b.defaultKey : b.key;
        const int32_t m1 = compareDefaults ? b.defaultModifier1 : b.modifier1;
        const int32_t m2 = compareDefaults ? b.defaultModifier2 : b.modifier2;
        if (key == binding.key && SameModifiers(m1, m2, binding.modifier1, binding.modifier2)) {
            out = b;
            return true;
        }
    }
    return false;
}

bool QelKeyMap::GetBinding(int32_t actionId, KeyBinding& out) const {
    const auto it = bindings_.find(actionId);
    if (it == bindings_.end()) return false;
    out = it->second;
    return true;
}

int QelKeyMap::GetKeyText(int32_t actionId, bool withParentheses, MoString& out) const {
    const auto it = bindings_.find(actionId);
    if (it == bindings_.end()) return 0;
    const KeyBinding& b = it->second;
    const MoString key = KeyNameText(b.key);
    // A second modifier without a first is not shown. Only a plain key lets the caller drop the
    // parentheses. For example, Alt with R gives "(Alt + " then R's key name, then ")".
    if (b.modifier1 != 0 && b.modifier2 != 0)
        out = plat::FormatW(u"(%s + %s + %s)", ModifierName(b.modifier1), ModifierName(b.modifier2), key);
    else if (b.modifier1 != 0)
        out = plat::FormatW(u"(%s + %s)", ModifierName(b.modifier1), key);
    else
        out = withParentheses ? plat::FormatW(u"(%s)", key) : key;
    return 1;
}

void QelKeyMap::WriteBindings(MoString& out) const {
    for (const auto& [id, b] : bindings_) {
        out += plat::FormatW(u"%d,%d,%d,%d&", id, b.key, b.modifier1, b.modifier2);
        // The text is cut to kBindingsTextUnits - 1 units, possibly inside an entry, and the walk
        // stops there.
        if (out.size() >= kBindingsTextUnits - 1) {
            out.resize(kBindingsTextUnits - 1);
            return;
        }
    }
}

void QelKeyMap::OnKey(int32_t virtualKey, int32_t phase) {
    // While the client blocks hotkeys no binding fires. While chat has focus only bindings marked
    // active while typing fire.
    if (client_ && client_->HotkeysBlocked()) return;
    const bool typing = client_ && client_->ChatHasFocus();
    // A nonzero phase means key down, which matches the bindings that fire on key down.
    const uint8_t onKeyDown = phase ? 1 : 0;
    // The actions run after the walk: one of them may rebind keys or end the owner's world.
    std::vector<std::pair<KeyActionHandler, int32_t>> fired;
    for (const auto& [id, b] : bindings_) {
        if (typing && !b.activeWhileTyping) continue;
        if (b.firesOnKeyDown != onKeyDown) continue;
        if (KeyBindingMatches(b, virtualKey)) fired.emplace_back(b.handler, b.argument);
    }
    for (const auto& [handler, argument] : fired) handler(1, argument);
}

void QelKeyMap::GiveMovementKeys() {
    if (!client_) return;
    std::array<int32_t, 6> keys{};
    for (int32_t i = 0; i < 6; ++i) {
        const auto it = bindings_.find(1 + i);
        // Index i holds action 1 + i, so the defaults give W, S, Q, E, A, D. A missing action
        // gives 0.
        keys[size_t(i)] = it == bindings_.end() ? 0 : it->second.key;
    }
    client_->SetMovementKeys(keys);
}
