// The demo's server list, "ServerList" (layer 1): one row per open server in the order the
// lobby sends them, with its name and load; a click chooses a row, OK sends the chosen
// server's id. The rows are the builder's buttons server_row_0 and on.

var servers = [];
var chosen = -1;
var lastServer = -1;
var loadNames = ["", "low", "busy", "full"];
var tags = ["", "[GE] ", "[EU] ", "[FR] "];

function ArgumentOf(name, button) {
    if (name == "server") return chosen < 0 ? "" : "" + servers[chosen][5];
    return "";
}
function Chosen(name) {
    if (name.substr(0, 11) != "server_row_") return;
    var index = Number(name.substr(11));
    if (index < servers.length) {
        chosen = index;
        Draw();
    }
}

function Draw() {
    for (var i = 0; _root["server_row_" + i] != undefined; i++) {
        var row = _root["server_row_" + i];
        row._visible = i < servers.length;
        if (i >= servers.length) continue;
        var s = servers[i];
        var mark = i == chosen ? "> " : "";
        if (s[5] == lastServer) mark += "(last) ";
        SetLabel(row.label, mark + tags[s[1]] + s[2] + "   load: " + loadNames[s[4]]);
    }
}

function SetServer(display, language, name, open, load, id) {
    trace("SetServer " + display + " " + language + " " + name + " " + open + " " + load + " " + id);
    for (var i = 0; i < servers.length; i++) {
        if (servers[i][5] == id) {
            servers[i] = [display, language, name, open, load, id];
            Draw();
            return;
        }
    }
    servers.push([display, language, name, open, load, id]);
    Draw();
}
function SetLastConnectServer(id) {
    trace("SetLastConnectServer " + id);
    lastServer = id;
    for (var i = 0; i < servers.length; i++)
        if (servers[i][5] == id) chosen = i;
}
function DrawServer(page) {
    trace("DrawServer " + page);
    Draw();
}
function SetNoticeMsg(text) {
    trace("SetNoticeMsg " + text);
    SetLabel(notice, text);
}
function onEnter() {
    trace("onEnter");
    Press(btn_server_ok);
}

Label(_root, "heading", 1, "Choose a server", 660, 96, 352, 36, 24, "center");
notice = Label(_root, "notice", 2, "", 660, 640, 352, 28, 14, "center");
MakeWidgets(10);
Draw();
stop();
