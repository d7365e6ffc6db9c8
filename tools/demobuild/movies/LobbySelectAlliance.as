// The demo's alliance and class choice, "LobbySelectAlliance" (layer 1): the two alliances
// (a closed one sends "msg_Lobby_NotCreateAlliance" instead) with their cancel, or, on the
// class step, the eight classes with OK and cancel. SetVisibleType true shows the alliances,
// false the classes.

var allianceType = true;
var closed = [false, false];
var enabled = true;
var chosenClass = -1;

function ArgumentOf(name, button) { return ""; }
function Chosen(name) {
    if (name.substr(0, 13) == "btn_alliance_") {
        var alliance = Number(name.substr(13));
        fscommand(closed[alliance - 1] ? "msg_Lobby_NotCreateAlliance" : "msg_Lobby_SelectAlliance", "" + alliance);
        return false;
    }
    if (name.substr(0, 10) == "btn_class_") chosenClass = Number(name.substr(10));
    return true;
}

function SetVisibleType(alliances) {
    trace("SetVisibleType " + alliances);
    allianceType = alliances;
    ShowWidgets("btn_alliance", alliances);
    ShowWidgets("btn_class", !alliances);
    SetLabel(heading, alliances ? "Choose an alliance" : "Choose a class");
}
function SetNotEnableCreateAlliance(first, second) {
    trace("SetNotEnableCreateAlliance " + first + " " + second);
    closed = [first, second];
    btn_alliance_1._alpha = first ? 40 : 100;
    btn_alliance_2._alpha = second ? 40 : 100;
}
function SetNoticeMsg(title, buff) {
    trace("SetNoticeMsg " + title + " " + buff);
    SetLabel(notice, title + buff);
}
function SetEnableSelect(on) {
    trace("SetEnableSelect " + on);
    enabled = on;
}

heading = Label(_root, "heading", 1, "", 660, 96, 352, 36, 24, "center");
notice = Label(_root, "notice", 2, "", 660, 640, 352, 28, 14, "center");
MakeWidgets(10);
SetVisibleType(true);
stop();
