#pragma once
// The hotkeys of the game: each action id maps to a key with up to two modifiers, has a
// default combination, and fires its action when the player presses (or, for some, releases)
// the combination. "keymap.txt" in the current folder holds only the bindings that differ
// from the defaults, one line "id, key, modifier 1, modifier 2" each; a player who never
// changed a key has no such file.
//
// The game zone owns one key map while the player is in the world, and the lobby one for its
// character screens; the most recently built one that still exists is Instance(). What an
// action does belongs to the owner, which hears of it through its QelKeyMapClient.
//
// Action ids and what they ask the owner to do (argument in parentheses where it selects):
//   1-6 movement keys W, S, Q, E, A, D (handed over, never fired); 7 zone key (Num Lock);
//   8 Space action; 9 Tab; 10 RvR score board; 11 target action; 12 weapon swap (Alt+R);
//   13 halidom quick-slot action; 21 22 23 61 71 72 main-menu entry (1, 0, 4, 2, 6, 15);
//   24 pray (emoticon 101); 25 emoticon window; 26 preview window; 27 party action on the
//   target; 28 29 target window actions; 30 motion; 41 guild window; 42 guild list;
//   43 friend list; 44-47 chat text filter (0-3); 48 whisper reply (on release); 49 ranking
//   list; 51 automatic party window; 52 target self; 53-57 party member (0-4); 62 skill
//   tree; 63 inventory tab (2); 64-66 special halidom slot (0-2); 73 large zone map;
//   74 75 minimap zoom (0, 1); 76 world map; 77 screenshot (also while typing);
//   78 observation or game mode; 80 pet list; 81 character titles; 91-93 quick-slot page
//   (1-3); 94 second quick-slot bar; 100-129 quick slot (0-29); 240 gamble window (GM mode);
//   241 and 255 nothing.
#include <array>
#include <cstdint>
#include <map>
#include <set>

#include "common/string/MoString.h"
#include "game/options/KeyBinding.h"

class QelKeyMapClient {
public:
    virtual ~QelKeyMapClient() = default;
    // A binding fired: its action id and argument.
    virtual void OnKeyAction(int32_t actionId, int32_t argument) = 0;
    // The keys of actions 1 to 6, in order; only the game zone moves with them.
    virtual void SetMovementKeys(const std::array<int32_t, 6>& keys) {}
    // While true no hotkey fires.
    virtual bool HotkeysBlocked() const { return false; }
    // The chat input has the keyboard focus: only bindings active while typing fire.
    virtual bool ChatHasFocus() const { return false; }
    // A binding changed; in the world the quick-slot bar shows the new key texts.
    virtual void OnBindingChanged() {}
};

class QelKeyMap {
public:
    static constexpr int32_t kDefaultBindingCount = 92;
    static constexpr size_t kBindingsTextUnits = 8192;
    static constexpr size_t kLineChars = 255;

    // Builds the defaults, becomes Instance(), loads `path` and hands the movement keys to
    // the client (which may be null).
    explicit QelKeyMap(QelKeyMapClient* client = nullptr, MoString path = u"keymap.txt");
    ~QelKeyMap();
    QelKeyMap(const QelKeyMap&) = delete;
    QelKeyMap& operator=(const QelKeyMap&) = delete;

    // The most recently built key map that still exists, or null.
    static QelKeyMap* Instance();

    // Applies the lines of the file over the current bindings; a missing file changes
    // nothing. Lines longer than 255 characters are skipped whole. False when there was
    // no file.
    bool LoadKeyMap();
    // Writes the bindings that differ from their defaults, or deletes the file when none
    // does. The previous file stays as it was when the write fails (logged). True on success.
    bool SaveKeyMapSetting();

    // Sets key and modifiers of an existing action (modifier 2 becomes 0 when it equals
    // modifier 1); unknown ids change nothing.
    void SetBinding(const KeyBinding& binding);
    void ResetToDefaults();
    // The first action in id order, other than the binding's own and not in `excluded`,
    // whose combination (its default one with `compareDefaults`) is the binding's: same key
    // and the same set of modifiers, in either order, since both fire alike.
    bool FindConflict(const KeyBinding& binding, bool compareDefaults, const std::set<int32_t>* excluded,
                      KeyBinding& out) const;
    bool GetBinding(int32_t actionId, KeyBinding& out) const;
    // The key text the interface shows, "(Ctrl + P)", "(F1)" or "F1": 1 with the text, 0 when
    // the map is empty or the id unknown.
    int GetKeyText(int32_t actionId, bool withParentheses, MoString& out) const;
    // Appends "id,key,modifier1,modifier2&" for every binding in id order; the text is kept
    // below 8192 characters.
    void WriteBindings(MoString& out) const;
    // The default bindings as WriteBindings writes them, for the settings window.
    const MoString& DefaultBindingsText() const { return defaultsText_; }

    // Fires the bindings that match a key event: `phase` 1 for a press, 0 for a release.
    // Every match fires, so one key may run several actions.
    void OnKey(int32_t virtualKey, int32_t phase);
    void GiveMovementKeys();

    const std::map<int32_t, KeyBinding>& Bindings() const { return bindings_; }
    const MoString& Path() const { return path_; }

private:
    void BuildDefaults();
    void Apply(int32_t actionId, int32_t key, int32_t modifier1, int32_t modifier2);

    QelKeyMapClient* client_;
    MoString path_;
    std::map<int32_t, KeyBinding> bindings_;
    MoString defaultsText_;
};

// The name of a virtual key as the key texts show it.
MoString KeyNameText(int32_t virtualKey);
