// The demo's main interface movie, "main": the window manager loads it with itself as the
// command handler. A thin frame and a line of text stand where the HUD will be; the windows
// add their clips as they come. Each function the program calls keeps its arguments and
// traces them; each command the program handles is sent by a small function named after it
// (SendCommand sends any "Window@command" of the windows).

function Box(clip, color, x, y, w, h) {
    clip.beginFill(color, 100);
    clip.moveTo(x, y);
    clip.lineTo(x + w, y);
    clip.lineTo(x + w, y + h);
    clip.lineTo(x, y + h);
    clip.lineTo(x, y);
    clip.endFill();
}

var visibleMode = 0;
var tooltipKind = 0;
var tooltipText = "";
var tooltipValue = 0;
var tooltipWide = false;
var questType = "";
var textFocus = false;
var useSavedPositions = false;
var savedPositions = "";
var questShortcutMaxY = 0;

// The calls of the program.
function OnReLoadeFlash() { trace("OnReLoadeFlash"); }
function IsVisible(mode) {
    visibleMode = mode;
    trace("IsVisible " + mode);
}
function SetTooltip(kind, text, value, wide, last) {
    tooltipKind = kind;
    tooltipText = text;
    tooltipValue = value;
    tooltipWide = wide;
    trace("SetTooltip " + kind + " " + text + " " + value + " " + wide + " " + last);
}
function SetToolTip2(kind, text, index, wide, last) {
    trace("SetToolTip2 " + kind + " " + text + " " + index + " " + wide + " " + last);
}
function SetType(type) {
    questType = type;
    trace("SetType " + type);
}
function SetFlashTextFocus(focus) {
    textFocus = focus;
    trace("SetFlashTextFocus " + focus);
}
function UseSaveWindowPos(use) {
    useSavedPositions = use;
    trace("UseSaveWindowPos " + use);
}
function LoadWindowPos(positions) {
    savedPositions = positions;
    trace("LoadWindowPos " + positions);
}
function SendWindowsPosition() {
    trace("SendWindowsPosition");
    SaveWindows("hud:0,0");
}
function FixUiPosition() { trace("FixUiPosition"); }
function InitInputDlg() { trace("InitInputDlg"); }
function SetMaxPosY(y) {
    questShortcutMaxY = y;
    trace("SetMaxPosY " + y);
}

// The dialogs without a movie of their own.
// Enter answers with the dialog's confirming button: "first" of type 0, "second" of the
// others, whose "first" cancels or only closes.
var dialogText = "";
var dialogType = 0;
function MsgDlgOpen(text, type) {
    dialogText = text;
    dialogType = type;
    trace("MsgDlgOpen " + text + " " + type);
}
function MsgDlgClose() { trace("MsgDlgClose"); }
function MsgDlgOnKeyPressed(key) {
    trace("MsgDlgOnKeyPressed " + key);
    if (key == "enter") {
        if (dialogType == 0) {
            MsgDlg("first", dialogText);
        } else {
            MsgDlg("second", dialogText);
        }
    }
}
function SetInputDlgSetMsg(text) { trace("SetInputDlgSetMsg " + text); }
function InputDlgOpen(text, limit, id, restrict) {
    trace("InputDlgOpen " + text + " " + limit + " " + id + " " + restrict);
}
function InputDlgClose(text) { trace("InputDlgClose " + text); }
function InputDlgTitle(text, title) { trace("mc_InputDlg.InputDlgTitle " + text + " " + title); }
function InputDlgInputText(text, input) { trace("mc_InputDlg.InputDlgInputText " + text + " " + input); }
function InputRestrictNumber() { trace("mc_InputDlg.InputRestrictNumber"); }
function ClearInput() { trace("mc_InputDlg.ClearInput"); }
function InputTextKillFocus() { trace("InputTextKillFocus"); }

// The count boxes.
var countBoxName = "";
var countText = 0;
function OpenCountBox(name, flag) {
    countBoxName = name;
    trace("OpenCountBox " + name + " " + flag);
}
function ClearCountBox() { trace("ClearCountBox"); }
function SetCountText(count) {
    countText = count;
    trace("SetCountText " + count);
}
function SetCountboxRange(minimum, maximum) { trace("SetCountboxRange " + minimum + " " + maximum); }
function OnOkButtonClick() {
    trace("mc_countbox.OnOkButtonClick");
    CountBoxDlg("Ok@" + countText);
}

// The notices.
function SetGameNoticeText(html) { trace("SetGameNoticeText " + html); }
function SetFlickeringNoticeText(html) { trace("SetFlickeringNoticeText " + html); }
function AnnouncementMessageShow(text, colour) { trace("mc_noticemessge2.AnnouncementMessageShow " + text + " " + colour); }
function ClearGameNoticeText() { trace("ClearGameNoticeText"); }

// The cells of the item and skill windows.
function UpdateItemCountOfSlot(index, text) { trace("mc_quickslot.UpdateItemCountOfSlot " + index + " " + text); }
function HalidomSlotUpdateItemCnt(index, text) { trace("mc_quickslot.HalidomSlotUpdateItemCnt " + index + " " + text); }
function QuickSlotChangeUse(index, usable, tint, level) {
    trace("mc_quickslot.QuickSlotChangeUse " + index + " " + usable + " " + tint + " " + level);
}
function UsableHalidomSkill(index, usable, tint, level) {
    trace("mc_quickslot.UsableHalidomSkill " + index + " " + usable + " " + tint + " " + level);
}
function QuickSlotAuraEffect(index, on) { trace("QuickSlotAuraEffect " + index + " " + on); }
function PocketItemMark(page, index, on) { trace("PocketItemMark " + page + " " + index + " " + on); }
function OtherCharInfoQuality(index, value) { trace("OtherCharInfoQuality " + index + " " + value); }
function PostReadItemQuality(index, value) { trace("PostReadItemQuality " + index + " " + value); }
function LootingItemQuality(index, value) { trace("LootingItemQuality " + index + " " + value); }
function PocketSealedItemQuality(page, index, value) {
    trace("PocketSealedItemQuality " + page + " " + index + " " + value);
}
function SetQuickCoolDown(index, duration, remaining) {
    trace("SetQuickCoolDown " + index + " " + duration + " " + remaining);
}
function HalidomSlotBeginCoolDown(index, duration, remaining) {
    trace("mc_quickslot.HalidomSlotBeginCoolDown " + index + " " + duration + " " + remaining);
}
function DeleteCoolDown(index) { trace("DeleteCoolDown " + index); }
function HalidomSlotCancelCoolDown(index) { trace("mc_quickslot.HalidomSlotCancelCoolDown " + index); }
function SetLootingEffect() { trace("mc_quickslot.SetLootingEffect"); }
function MoveToUserPos() { trace("MoveToUserPos"); }
function CastingClose() { trace("CastingClose"); }

// The world's pointer notices.
function ProcessRDown(name, sub) { trace("ProcessRDown " + name + " " + sub); }
function ProcessRClick(name, sub) { trace("ProcessRClick " + name + " " + sub); }
function ProcessMDown(name, sub) { trace("ProcessMDown " + name + " " + sub); }
function ProcessMClick(name, sub) { trace("ProcessMClick " + name + " " + sub); }
function ProcessDBLClick(name, sub) { trace("ProcessDBLClick " + name + " " + sub); }
function HideToolTip() { trace("HideToolTip"); }

// The commands.
function MouseRollOver_3dotAddedText(text) { fscommand("MouseRollOver_3dotAddedText", text); }
function MouseRollOut_3dotAddedText() { fscommand("MouseRollOut_3dotAddedText", ""); }
function onCheckField() { fscommand("onCheckField", ""); }
function onMouseIconView(on) { fscommand("onMouseIconView", on); }
function onMouseDelete() { fscommand("onMouseDelete", ""); }
function onMouseWheel() { fscommand("onMouseWheel", ""); }
function OnTooltipHide() { fscommand("OnTooltipHide", ""); }
function GetFlashDefineInfo(text) { fscommand("GetFlashDefineInfo", text); }
function TextFucusInput(focus, text) {
    if (focus) {
        fscommand("TextFucusInput@1", text);
    } else {
        fscommand("TextFucusInput@0", text);
    }
}
function Clipboard(text) { fscommand("Clipboard", text); }
function DisplayMessage(text) { fscommand("DisplayMessage", text); }
function SaveWindows(positions) { fscommand("SaveWindows", positions); }
function OnAllMoviesLoadComplete() { fscommand("OnAllMoviesLoadComplete", ""); }
function AutoGame() { fscommand("AutoGame", ""); }
function NoticeSystem() { fscommand("NoticeSystem", ""); }
function SendCommand(command, args) { fscommand(command, args); }
function MsgDlg(button, text) { fscommand("MsgDlg", button + "@" + text); }
function InputDlgInit(text) { fscommand("InputDlg@onInit", text); }
function InputDlgOk(text, input) { fscommand("InputDlg@ok", text + "@" + input); }
function InputDlgCancel(text) { fscommand("InputDlg@cancel", text + "@"); }
function CountBoxDlg(args) { fscommand("CountBoxDlg", args); }
function GameNotice(args) { fscommand("GameNotice", args); }

_root.createEmptyMovieClip("mc_questshortcut", 1);
mc_questshortcut.SetMaxPosY = SetMaxPosY;
_root.createEmptyMovieClip("mc_InputDlg", 4);
mc_InputDlg.InputDlgTitle = InputDlgTitle;
mc_InputDlg.InputDlgInputText = InputDlgInputText;
mc_InputDlg.InputRestrictNumber = InputRestrictNumber;
mc_InputDlg.ClearInput = ClearInput;
_root.createEmptyMovieClip("mc_countbox", 5);
mc_countbox.OnOkButtonClick = OnOkButtonClick;
_root.createEmptyMovieClip("mc_noticemessge2", 6);
mc_noticemessge2.AnnouncementMessageShow = AnnouncementMessageShow;
_root.createEmptyMovieClip("mc_quickslot", 7);
mc_quickslot.UpdateItemCountOfSlot = UpdateItemCountOfSlot;
mc_quickslot.HalidomSlotUpdateItemCnt = HalidomSlotUpdateItemCnt;
mc_quickslot.QuickSlotChangeUse = QuickSlotChangeUse;
mc_quickslot.UsableHalidomSkill = UsableHalidomSkill;
mc_quickslot.HalidomSlotBeginCoolDown = HalidomSlotBeginCoolDown;
mc_quickslot.HalidomSlotCancelCoolDown = HalidomSlotCancelCoolDown;
mc_quickslot.SetLootingEffect = SetLootingEffect;

// The HUD's place: a thin frame along the bottom with a line of text.
_root.createEmptyMovieClip("hud", 2);
Box(hud, 0x6A8CAF, 16, 660, 992, 2);
Box(hud, 0x6A8CAF, 16, 750, 992, 2);
Box(hud, 0x6A8CAF, 16, 660, 2, 92);
Box(hud, 0x6A8CAF, 1006, 660, 2, 92);
hud.createTextField("label", 3, 16, 690, 992, 40);
var format = new TextFormat();
format.font = "Arial";
format.size = 24;
format.color = 0xC8D8E8;
format.align = "center";
hud.label.selectable = false;
hud.label.text = "LORVANE INTERFACE";
hud.label.setTextFormat(format);

// The handler is stored after the first frame: tell it once the movie runs.
var announced = false;
_root.onEnterFrame = function () {
    if (!announced) {
        announced = true;
        OnAllMoviesLoadComplete();
    }
};
stop();
