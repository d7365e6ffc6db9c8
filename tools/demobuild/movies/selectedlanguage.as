// The demo's language screen, "selectedlanguage": a backdrop over the whole stage, a title
// and one button per language the screen shows. The demo builder puts before this script
// `buttons` (one row a language: index, instance name, label, x, y, width, height, whether
// the region shows it) and the colours `backdropColor`, `buttonColor`, `markColor`,
// `textColor`.
//
// The game calls ChangeLanguageType (2: the region's languages, 3: all of them),
// SetDefaultLang (the language shown as chosen) and the world's notifications; the screen
// sends "SelectedLang" with the clicked language's index and "RollOverInform" with a
// button's name when the pointer enters it.

function Box(clip, color, x, y, w, h) {
    clip.beginFill(color, 100);
    clip.moveTo(x, y);
    clip.lineTo(x + w, y);
    clip.lineTo(x + w, y + h);
    clip.lineTo(x, y + h);
    clip.lineTo(x, y);
    clip.endFill();
}

function Label(clip, name, depth, text, x, y, w, h, size) {
    clip.createTextField(name, depth, x, y, w, h);
    var field = clip[name];
    var format = new TextFormat();
    format.font = "Arial";
    format.size = size;
    format.color = textColor;
    format.align = "center";
    field.selectable = false;
    field.text = text;
    field.setTextFormat(format);
}

function Show(type) {
    for (var i = 0; i < buttons.length; i++) {
        _root[buttons[i][1]]._visible = type == 3 || buttons[i][7];
    }
}

function ChangeLanguageType(type) {
    trace("ChangeLanguageType " + type);
    Show(type);
}

function SetDefaultLang(language) {
    trace("SetDefaultLang " + language);
    mark.clear();
    for (var i = 0; i < buttons.length; i++) {
        var row = buttons[i];
        if (row[0] == language) {
            // A frame around the button; the button itself keeps its colour.
            Box(mark, markColor, row[3] - 6, row[4] - 6, row[5] + 12, 4);
            Box(mark, markColor, row[3] - 6, row[4] + row[6] + 2, row[5] + 12, 4);
            Box(mark, markColor, row[3] - 6, row[4] - 2, 4, row[6] + 4);
            Box(mark, markColor, row[3] + row[5] + 2, row[4] - 2, 4, row[6] + 4);
        }
    }
}

function ProcessRDown(name, sub) { trace("ProcessRDown " + name + " " + sub); }
function ProcessRClick(name, sub) { trace("ProcessRClick " + name + " " + sub); }
function ProcessMDown(name, sub) { trace("ProcessMDown " + name + " " + sub); }
function ProcessMClick(name, sub) { trace("ProcessMClick " + name + " " + sub); }
function ProcessDBLClick(name, sub) { trace("ProcessDBLClick " + name + " " + sub); }
function HideToolTip() { trace("HideToolTip"); }

_root.createEmptyMovieClip("backdrop", 1);
Box(backdrop, backdropColor, 0, 0, 1024, 768);
Label(_root, "title", 2, "Choose your language", 0, 120, 1024, 48, 32);
_root.createEmptyMovieClip("mark", 3);
for (var i = 0; i < buttons.length; i++) {
    var row = buttons[i];
    var button = _root.createEmptyMovieClip(row[1], 10 + i);
    button._x = row[3];
    button._y = row[4];
    Box(button, buttonColor, 0, 0, row[5], row[6]);
    Label(button, "label", 1, row[2], 0, row[6] / 2 - 14, row[5], 28, 20);
    button.language = row[0];
    button.onRollOver = function () { fscommand("RollOverInform", this._name); };
    button.onRelease = function () { fscommand("SelectedLang", "" + this.language); };
}
Show(2);
stop();
