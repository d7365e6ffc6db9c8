// The demo's character list, "CharacterSelect" (layer 1): one row per character slot on the
// right panel (level, name, class, last play, deletion countdown, lock), the buttons of the
// list under them, and the character-password box. The rest stays open for the chosen
// character standing in the lobby's scene. The rows are the builder's buttons
// char_row_0 and on; a click sends the slot.

var characters = [];
var selected = 100;
var enabled = true;
var passwordEnabled = true;
var usePassword = false;
var passwordMode = -1;
var passwordPurpose = 0;
var noticeTitle = "";

function ArgumentOf(name, button) {
    if (name == "slot") return "" + Number(button._name.substr(9));
    if (name == "selected") return "" + selected;
    if (name == "name") return characters[selected] == undefined ? "" : characters[selected][2];
    if (name == "password") return pw_field.text;
    if (name == "change")
        return pw_field.text + "@" + pw_field_new.text + "@" + pw_field_repeat.text;
    return "";
}
function Chosen(name) {
    if (name != "pw_ok") return true;
    var typed = passwordMode == 2 ? pw_field_new.text : pw_field.text;
    if (typed.length < 4) {
        fscommand("msg_Lobby_CharPassword_InputSize_Error", "");
    } else if (passwordMode == 2) {
        fscommand("msg_Lobby_CharacterCreate_SetCharPassword",
                  pw_field_new.text + "@" + pw_field_repeat.text);
    } else if (passwordPurpose == 2) {
        fscommand("msg_Lobby_CharacterCreate_CharDelCancel", pw_field.text);
    } else {
        fscommand("msg_Lobby_CharacterCreate_CharPassword", pw_field.text);
    }
    return false;
}

function Row(slot) { return _root["char_row_" + slot]; }

function DrawRow(slot) {
    var row = Row(slot);
    if (row == undefined) return;
    var c = characters[slot];
    if (c == undefined) {
        SetLabel(row.label, "(empty)");
        return;
    }
    var text = (slot == selected ? "> " : "") + c[1] + " " + c[2] + " - " + c[3];
    if (c[5] != "") text += "\n" + c[5];
    if (c[12] != "") text += "\n" + c[12];
    if (c[13]) text += "  [locked]";
    SetLabel(row.label, text);
}

function SetCharacter(slot, level, name, className, position, lastPlay, penalty, petState, petText, unused, pad,
                      deleting, deleteText) {
    trace("SetCharacter " + slot + " " + level + " " + name + " " + className + " " + position + " " + lastPlay + " " +
          penalty + " " + petState + " " + petText + " " + unused + " " + pad + " " + deleting + " " + deleteText);
    characters[slot] = [slot, level, name, className, position, lastPlay, penalty, petState, petText, unused, pad,
                        deleting, deleting ? deleteText : "", false];
}
function SetCharLockVisible(slot, locked) {
    trace("SetCharLockVisible " + slot + " " + locked);
    if (characters[slot] != undefined) characters[slot][13] = locked;
    DrawRow(slot);
}
function SetUseCharPassword(on) {
    trace("SetUseCharPassword " + on);
    usePassword = on;
    btn_password_setting._visible = on;
}
function DrawCharList() {
    trace("DrawCharList");
    for (var i = 0; Row(i) != undefined; i++) DrawRow(i);
}
function SelectedCharacter(slot) {
    trace("SelectedCharacter " + slot);
    var previous = selected;
    selected = slot;
    DrawRow(previous);
    DrawRow(slot);
}
function SetCharPwdLockBtn(on) {
    trace("SetCharPwdLockBtn " + on);
    SetLabel(btn_lock.label, on ? "Locked" : "Unlocked");
}
function SetNoticeMsg(title, buff) {
    trace("SetNoticeMsg " + title + " " + buff);
    SetLabel(notice, title + buff);
}
function SetEnableSelect(on) {
    trace("SetEnableSelect " + on);
    enabled = on;
}
function SetEnablePassword(on) {
    trace("SetEnablePassword " + on);
    passwordEnabled = on;
    btn_password_setting._alpha = on ? 100 : 40;
}
function SelectCharLoadInit(on) {
    trace("SelectCharLoadInit " + on);
}
function SetDeleteChar(slot, deleting, text) {
    trace("SetDeleteChar " + slot + " " + deleting + " " + text);
    if (characters[slot] == undefined) return;
    characters[slot][11] = deleting;
    characters[slot][12] = deleting ? text : "";
    DrawRow(slot);
}
function DeleteCharInfo(slot) {
    trace("DeleteCharInfo " + slot);
    characters[slot] = undefined;
    DrawRow(slot);
}
function SetCharPetInfo(slot, state, text) {
    trace("SetCharPetInfo " + slot + " " + state + " " + text);
    if (characters[slot] == undefined) return;
    characters[slot][7] = state;
    characters[slot][8] = text;
}
function OpenCharPassword(mode, purpose) {
    trace("OpenCharPassword " + mode + " " + purpose);
    passwordMode = mode;
    passwordPurpose = purpose;
    SetLabel(passwordTitle, mode == 2 ? "New character password" : "Character password");
    passwordBox._visible = true;
    ShowWidgets("pw_", true);
}
function CloseCharPassword() {
    trace("CloseCharPassword");
    passwordMode = -1;
    passwordBox._visible = false;
    ShowWidgets("pw_", false);
}

// The roll-over help of long texts.
_root.createEmptyMovieClip("pTooltip", 95);
pTooltip.SetToolTip = function (kind, text, wide, bold) {
    trace("pTooltip.SetToolTip " + kind + " " + text + " " + wide + " " + bold);
    SetLabel(tipText, text);
};
pTooltip.ShowToolTip = function () {
    trace("pTooltip.ShowToolTip");
    tipText._visible = true;
};
pTooltip.HideToolTip = function () {
    trace("pTooltip.HideToolTip");
    tipText._visible = false;
};

var wheel = new Object();
wheel.onMouseWheel = function (delta) { fscommand("msg_Lobby_Wheel_State", "" + delta); };
Mouse.addListener(wheel);

Label(_root, "heading", 1, "Characters", 660, 96, 352, 36, 24, "center");
notice = Label(_root, "notice", 2, "", 660, 610, 352, 28, 14, "center");
tipText = Label(_root, "tipText", 3, "", 660, 690, 352, 20, 12, "left");
tipText._visible = false;
_root.createEmptyMovieClip("passwordBox", 4);
Box(passwordBox, panelColor, 100, 312, 250, 400, 60);
passwordTitle = Label(passwordBox, "title", 1, "", 312, 262, 400, 30, 18, "center");
MakeWidgets(10);
for (var i = 0; Row(i) != undefined; i++) {
    Row(i).onRollOver = function () { fscommand("MouseRollOver_3dotAddedText", this.label.text); };
    Row(i).onRollOut = function () { fscommand("MouseRollOut_3dotAddedText", ""); };
}
passwordBox._visible = false;
ShowWidgets("pw_", false);
DrawCharList();
stop();
