// The demo's notice movie, "noticeDlg": one line of notice text that the lobby shows and
// hides. It sends no commands.

var noticeText = "";

function SetNoticeText(text) {
    noticeText = text;
    trace("SetNoticeText " + text);
    notice.label.text = text;
}
function NoticeDlgOpen() {
    trace("NoticeDlgOpen");
    notice._visible = true;
}
function NoticeDlgClose() {
    trace("NoticeDlgClose");
    notice._visible = false;
}

_root.createEmptyMovieClip("notice", 1);
notice.createTextField("label", 1, 112, 120, 800, 40);
notice.label.selectable = false;
notice._visible = false;
stop();
