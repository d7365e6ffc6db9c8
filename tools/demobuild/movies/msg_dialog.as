// The demo's message dialog movie, "msg_dialog": a box with the text it was opened with and
// the buttons of its type (one for type 0, two for types 1 and 2, three for others). The
// dialog that loads it is its command handler; each button sends "MsgDlg" with its name and
// the dialog's text.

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
var dialogType = 0;
var exitText = "";
var lastKey = "";

function Button(name, x, caption) {
    var b = dialog.createEmptyMovieClip(name, dialog.getNextHighestDepth());
    Box(b, 0x3A5A7A, x, 430, 120, 36);
    b.createTextField("label", 1, x, 436, 120, 28);
    b.label.selectable = false;
    b.label.text = caption;
    b.label.setTextFormat(buttonFormat);
    return b;
}

function Caption(button, caption) {
    button.label.text = caption;
    button.label.setTextFormat(buttonFormat);
}

// The calls of the program.
function MsgDlgOpen(text, type) {
    dialogText = text;
    dialogType = type;
    trace("MsgDlgOpen " + text + " " + type);
    dialog.label.text = text;
    dialog.label.setTextFormat(textFormat);
    dialog.first._visible = true;
    // For the yes/no kinds "first" is the answer that declines, so its caption must say so.
    if (type == 0) {
        Caption(dialog.first, "OK");
    } else {
        Caption(dialog.first, "Cancel");
        Caption(dialog.second, "OK");
    }
    dialog.second._visible = type == 1 || type == 2 || type > 2;
    dialog.third._visible = type > 2 && type != 5;
    dialog._visible = true;
}
function MsgDlgClose() {
    trace("MsgDlgClose");
    dialog._visible = false;
}
function OnKeyPressed(key) {
    lastKey = key;
    trace("OnKeyPressed " + key);
    // Enter presses the confirming button: "first" of type 0, "second" of the others, whose
    // "first" cancels or only closes.
    if (key == "enter") {
        if (dialogType == 0) {
            first();
        } else {
            second();
        }
    }
}
function SetExitMsg(text) {
    exitText = text;
    trace("SetExitMsg " + text);
}

// The commands.
function first() { fscommand("MsgDlg", "first@" + dialogText); }
function second() { fscommand("MsgDlg", "second@" + dialogText); }
function third() { fscommand("MsgDlg", "third@" + dialogText); }
function MsgDlgOk() { fscommand("MsgDlgOk", ""); }
function onCheckField() { fscommand("onCheckField", ""); }
function StopDragDlg() { fscommand("StopDragDlg", ""); }

var buttonFormat = new TextFormat();
buttonFormat.font = "Arial";
buttonFormat.size = 18;
buttonFormat.color = 0xFFFFFF;
buttonFormat.align = "center";

var textFormat = new TextFormat();
textFormat.font = "Arial";
textFormat.size = 22;
textFormat.color = 0xE8ECF0;
textFormat.align = "center";

_root.createEmptyMovieClip("dialog", 1);
Box(dialog, 0x6A8CAF, 262, 280, 500, 210);
Box(dialog, 0x1C2A38, 266, 284, 492, 202);
dialog.createTextField("label", 1, 282, 320, 460, 80);
dialog.label.selectable = false;
dialog.label.wordWrap = true;
Button("first", 300, "Cancel").onRelease = function () { first(); };
Button("second", 452, "OK").onRelease = function () { second(); };
Button("third", 604, "More").onRelease = function () { third(); };
dialog._visible = false;
stop();
