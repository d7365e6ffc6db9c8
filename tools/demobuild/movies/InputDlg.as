// The demo's input dialog movie, "InputDlg": a box with a title, an input field and two
// buttons. The dialog that loads it is its command handler; "ok" sends the dialog's text and
// the field's text, "cancel" the dialog's text.

function Box(clip, color, x, y, w, h) {
    clip.beginFill(color, 100);
    clip.moveTo(x, y);
    clip.lineTo(x + w, y);
    clip.lineTo(x + w, y + h);
    clip.lineTo(x, y + h);
    clip.lineTo(x, y);
    clip.endFill();
}

var dialogText = "";
var message = "";
var maxChars = 0;
var dialogId = 0;
var flag = false;
var lastKey = "";

// The calls of the program.
function SetInputDlgSetMsg(text) {
    message = text;
    trace("SetInputDlgSetMsg " + text);
}
function InputDlgOpen(text, limit, id, restrict) {
    dialogText = text;
    maxChars = limit;
    dialogId = id;
    flag = restrict;
    trace("InputDlgOpen " + text + " " + limit + " " + id + " " + restrict);
    dialog.title.text = text;
    dialog.field.maxChars = limit;
    dialog._visible = true;
    fscommand("InputDlg@onInit", dialogText);
}
function InputDlgClose(text) {
    trace("InputDlgClose " + text);
    dialog._visible = false;
}
function OnKeyPressed(text, key) {
    lastKey = key;
    trace("OnKeyPressed " + text + " " + key);
    if (key == "Enter") ok();
}
function InputDlgTitle(text, title) {
    trace("InputDlgTitle " + text + " " + title);
    dialog.title.text = title;
}
function InputDlgInputText(text, input) {
    trace("InputDlgInputText " + text + " " + input);
    dialog.field.text = input;
}
function KillFocus() {
    trace("KillFocus");
    Selection.setFocus(null);
}
function checkField() {
    trace("checkField");
    onCheckField();
}

// The commands.
function ok() { fscommand("InputDlg@ok", dialogText + "@" + dialog.field.text); }
function cancel() { fscommand("InputDlg@cancel", dialogText + "@"); }
function onCheckField() { fscommand("onCheckField", ""); }
function TextFucusInput(focus, text) {
    if (focus) {
        fscommand("TextFucusInput@1", text);
    } else {
        fscommand("TextFucusInput@0", text);
    }
}

function Button(name, x, caption) {
    var b = dialog.createEmptyMovieClip(name, dialog.getNextHighestDepth());
    Box(b, 0x3A5A7A, x, 440, 120, 36);
    b.createTextField("label", 1, x, 446, 120, 28);
    b.label.selectable = false;
    b.label.text = caption;
    return b;
}

_root.createEmptyMovieClip("dialog", 1);
Box(dialog, 0x6A8CAF, 262, 280, 500, 220);
Box(dialog, 0x1C2A38, 266, 284, 492, 212);
dialog.createTextField("title", 1, 282, 300, 460, 32);
dialog.title.selectable = false;
Box(dialog, 0xE8ECF0, 300, 360, 424, 36);
dialog.createTextField("field", 2, 304, 364, 416, 30);
dialog.field.type = "input";
Button("okButton", 332, "OK").onRelease = function () { ok(); };
Button("cancelButton", 572, "Cancel").onRelease = function () { cancel(); };
dialog._visible = false;
stop();
