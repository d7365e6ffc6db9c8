// The demo's character creation, "CharacterCreate" (layer 1): the name field, steppers for
// face, decoration, hair, gloves and boots, the sex, colour, stature and form choices, the
// camera and turning buttons, random and back. Each button sends its command with the
// argument of the builder's table; the lobby tells the counts and the current choices.

var values = new Object();

function ArgumentOf(name, button) {
    if (name == "name") return field_name.text;
    return "";
}
function Chosen(name) { return true; }

function Show(key, value) {
    trace(key + " " + value);
    values[key] = value;
    var text = "";
    for (var k in values) text += k + " " + values[k] + "   ";
    SetLabel(state, text);
}

function SetFace(value) { Show("SetFace", value); }
function SetTattoo(value) { Show("SetTattoo", value); }
function SetHair(value) { Show("SetHair", value); }
function SetBoot(value) { Show("SetBoot", value); }
function SetGlove(value) { Show("SetGlove", value); }
function SetTrouser(value) { Show("SetTrouser", value); }
function SetStature(value) { Show("SetStature", value); }
function SetForm(value) { Show("SetForm", value); }
function SetTotalFaceCnt(value) { Show("SetTotalFaceCnt", value); }
function SetTotalDecalCnt(value) { Show("SetTotalDecalCnt", value); }
function SetTotalHairCnt(value) { Show("SetTotalHairCnt", value); }
function CharNameMaxSize(value) {
    trace("CharNameMaxSize " + value);
    field_name.maxChars = value;
}
function SetSex(female) { Show("SetSex", female); }
function SetInitColor(clip, color) { Show("SetInitColor " + clip, color); }
// Whether the pointer is over the controls (the lobby turns the model only elsewhere).
function MyHitTest() {
    var over = _root._xmouse < 368 || _root._xmouse > 720;
    trace("MyHitTest " + over);
    return over ? "true" : "false";
}

Label(_root, "heading", 1, "Create a character", 660, 60, 352, 36, 24, "center");
state = Label(_root, "state", 2, "", 16, 660, 992, 40, 12, "left");
MakeWidgets(10);
stop();
