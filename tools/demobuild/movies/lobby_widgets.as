// What the lobby's demo movies share, put before each one's own script: boxes, labels and
// the buttons and input fields of the builder's table. The builder puts before this script
// `buttons` (one row a widget of the movie: instance name, label, x, y, width, height,
// command, argument) and the colours `panelColor`, `buttonColor`, `textColor`. A row whose
// command is "input" is an input field; another row is a button that sends its command with
// its argument, or, for an argument "=NAME", with what the movie's ArgumentOf answers for
// NAME (the fields it reads, the row chosen). A button without a command only chooses. The
// movie's Chosen hears every press first; its answer false stops the command.

function Box(clip, color, alpha, x, y, w, h) {
    clip.beginFill(color, alpha);
    clip.moveTo(x, y);
    clip.lineTo(x + w, y);
    clip.lineTo(x + w, y + h);
    clip.lineTo(x, y + h);
    clip.lineTo(x, y);
    clip.endFill();
}

function Label(clip, name, depth, text, x, y, w, h, size, align) {
    clip.createTextField(name, depth, x, y, w, h);
    var field = clip[name];
    var format = new TextFormat();
    format.font = "Arial";
    format.size = size;
    format.color = textColor;
    format.align = align;
    field.selectable = false;
    field.text = text;
    field.setTextFormat(format);
    return field;
}

// A label's text replaced, keeping its look.
function SetLabel(field, text) {
    var format = field.getTextFormat();
    field.text = text;
    field.setTextFormat(format);
}

var focusedField = null;

function Press(button) {
    if (!enabled && button.guarded) return;
    var argument = button.argument;
    if (argument.charAt(0) == "=") argument = ArgumentOf(argument.substr(1), button);
    if (Chosen(button._name) == false) return;
    if (button.command != "") fscommand(button.command, argument);
}

function MakeWidgets(depth) {
    for (var i = 0; i < buttons.length; i++) {
        var row = buttons[i];
        if (row[6] == "input") {
            var back = _root.createEmptyMovieClip(row[0] + "_bg", depth + i);
            Box(back, 0xE8ECF0, 100, row[2] - 4, row[3] - 2, row[4] + 8, row[5] + 4);
            _root.createTextField(row[0], depth + 500 + i, row[2], row[3], row[4], row[5]);
            var field = _root[row[0]];
            field.type = "input";
            field.maxChars = 20;
            field.onSetFocus = function () { focusedField = this; };
            continue;
        }
        var b = _root.createEmptyMovieClip(row[0], depth + i);
        b._x = row[2];
        b._y = row[3];
        Box(b, buttonColor, 100, 0, 0, row[4], row[5]);
        if (row[5] > 60) {
            // A tall row holds several lines (a character's level and name, last play,
            // deletion countdown).
            var lines = Label(b, "label", 1, row[1], 0, 4, row[4], row[5] - 8, 14, "center");
            lines.multiline = true;
            lines.wordWrap = true;
        } else {
            Label(b, "label", 1, row[1], 0, row[5] / 2 - 12, row[4], 24, 16, "center");
        }
        b.command = row[6];
        b.argument = row[7];
        b.guarded = row[0] != "btn_exit";
        b.onRelease = function () { Press(this); };
    }
}

// Shows or hides the widgets whose names start with `prefix` (an input field with its box).
function ShowWidgets(prefix, visible) {
    for (var i = 0; i < buttons.length; i++) {
        var name = buttons[i][0];
        if (name.substr(0, prefix.length) != prefix) continue;
        _root[name]._visible = visible;
        if (buttons[i][6] == "input") _root[name + "_bg"]._visible = visible;
    }
}

var enabled = true;
