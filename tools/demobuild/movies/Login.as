// The demo's login screen, "Login" (layer 1): the account and password fields, the OK and
// Cancel buttons, the saved-account check and list, PC authentication, registration, the
// settings page and the exit. OK sends "account&password", with "&true" when the account is
// to be saved.

var saveId = false;
var savedIds = [];
var logoType = 0;
var copyrightType = 0;

function ArgumentOf(name, button) {
    if (name == "login") {
        var text = field_account.text + "&" + field_password.text;
        if (saveId) text += "&true";
        return text;
    }
    return "";
}
function Chosen(name) {
    if (name == "btn_save_id") SetSaveIDCheck(!saveId);
}

function ShowLoingInputMovie(visible) {
    trace("ShowLoingInputMovie " + visible);
    _root._visible = visible;
}
function IsPCLoginVisible(visible) {
    trace("IsPCLoginVisible " + visible);
    btn_pcauth._visible = visible;
}
function LorvaneLogoType(type) {
    trace("LorvaneLogoType " + type);
    logoType = type;
}
function CopyrightType(type) {
    trace("CopyrightType " + type);
    copyrightType = type;
    SetLabel(copyright, "Lorvane demo (copyright type " + type + ")");
}
function SetSaveIDCheck(on) {
    trace("SetSaveIDCheck " + on);
    saveId = on;
    SetLabel(btn_save_id.label, on ? "[x] Save account" : "[ ] Save account");
}
function AddSaveID(name, selected) {
    trace("AddSaveID " + name + " " + selected);
    savedIds.push(name);
    SetLabel(savedList, "Saved: " + savedIds.join(", "));
    if (selected) field_account.text = name;
}
function SetIDstring(account, password) {
    trace("SetIDstring " + account + " " + password);
    SetLabel(accountLabel, account);
    SetLabel(passwordLabel, password);
}
function SetNewMemberBtnVisible(visible) {
    trace("SetNewMemberBtnVisible " + visible);
    btn_new_member._visible = visible;
}
function SetLoginEnable(on) {
    trace("SetLoginEnable " + on);
    enabled = on;
    btn_login_ok._alpha = on ? 100 : 40;
}
function OnLogin() {
    trace("OnLogin");
    Press(btn_login_ok);
}
function LoginClose() {
    trace("LoginClose");
    _root._visible = false;
}
function SettingPageClose() {
    trace("SettingPageClose");
    btn_settings_ok._visible = false;
}

// The clipboard keys of the login fields.
_root.createEmptyMovieClip("myClipboardHandler", 90);
myClipboardHandler.SelectAll = function () {
    trace("myClipboardHandler.SelectAll");
    if (focusedField != null) Selection.setSelection(0, focusedField.text.length);
};
myClipboardHandler.CopySelection = function () { trace("myClipboardHandler.CopySelection"); };
myClipboardHandler.CutSelection = function () { trace("myClipboardHandler.CutSelection"); };
myClipboardHandler.PasteSelection = function (text) {
    trace("myClipboardHandler.PasteSelection " + text);
    if (focusedField != null) focusedField.text += text;
};

Label(_root, "heading", 1, "Log in", 312, 236, 400, 40, 28, "center");
accountLabel = Label(_root, "accountLabel", 2, "Account", 212, 322, 140, 30, 18, "right");
passwordLabel = Label(_root, "passwordLabel", 3, "Password", 212, 372, 140, 30, 18, "right");
savedList = Label(_root, "savedList", 4, "", 312, 560, 400, 28, 14, "center");
copyright = Label(_root, "copyright", 5, "", 0, 724, 1024, 28, 14, "center");
MakeWidgets(10);
SetSaveIDCheck(false);
btn_settings_ok._visible = false;
btn_settings.onRelease = function () {
    btn_settings_ok._visible = true;
    Press(this);
};
stop();
