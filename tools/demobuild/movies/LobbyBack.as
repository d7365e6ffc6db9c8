// The demo's lobby backdrop, "LobbyBack" (layer 0): a title bar and a foot bar round the
// lobby's scene, and the right panel the screens put their lists on. The rest stays open,
// so the character standing in the scene shows there.

function LobbyBackUIBGVisible(visible) {
    trace("LobbyBackUIBGVisible " + visible);
    panels._visible = visible;
}
function LobbyBackVisible(visible) {
    trace("LobbyBackVisible " + visible);
    back._visible = visible;
}

_root.createEmptyMovieClip("back", 1);
Box(back, panelColor, 100, 0, 0, 1024, 72);
Box(back, panelColor, 100, 0, 712, 1024, 56);
Label(back, "title", 1, "LORVANE", 0, 16, 1024, 44, 32, "center");
_root.createEmptyMovieClip("panels", 2);
Box(panels, panelColor, 70, 660, 88, 352, 608);
back._visible = false;
panels._visible = false;
stop();
