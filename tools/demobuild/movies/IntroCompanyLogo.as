// The demo's logo movie, "IntroCompanyLogo": a black stage on which the company logo and
// then the studio logo appear when the game asks for them (CompanyLogoShow after half a
// second, StudioLogoShow after three and a half). LogoType says which logos the game shows;
// the demo has one set. The movie sends no commands.

function Box(clip, color, x, y, w, h) {
    clip.beginFill(color, 100);
    clip.moveTo(x, y);
    clip.lineTo(x + w, y);
    clip.lineTo(x + w, y + h);
    clip.lineTo(x, y + h);
    clip.lineTo(x, y);
    clip.endFill();
}

function Diamond(clip, color, cx, cy, r) {
    clip.beginFill(color, 100);
    clip.moveTo(cx, cy - r);
    clip.lineTo(cx + r, cy);
    clip.lineTo(cx, cy + r);
    clip.lineTo(cx - r, cy);
    clip.lineTo(cx, cy - r);
    clip.endFill();
}

function Label(clip, text, y, size, color) {
    clip.createTextField("label", 1, 0, y, 1024, size + 16);
    var format = new TextFormat();
    format.font = "Arial";
    format.size = size;
    format.color = color;
    format.align = "center";
    clip.label.selectable = false;
    clip.label.text = text;
    clip.label.setTextFormat(format);
}

var logoType = 0;

function LogoType(type) {
    trace("LogoType " + type);
    logoType = type;
}

function CompanyLogoShow() {
    trace("CompanyLogoShow");
    company._visible = true;
    studio._visible = false;
}

function StudioLogoShow() {
    trace("StudioLogoShow");
    company._visible = false;
    studio._visible = true;
}

function ProcessRDown(name, sub) { trace("ProcessRDown " + name + " " + sub); }
function ProcessRClick(name, sub) { trace("ProcessRClick " + name + " " + sub); }
function ProcessMDown(name, sub) { trace("ProcessMDown " + name + " " + sub); }
function ProcessMClick(name, sub) { trace("ProcessMClick " + name + " " + sub); }
function ProcessDBLClick(name, sub) { trace("ProcessDBLClick " + name + " " + sub); }
function HideToolTip() { trace("HideToolTip"); }

_root.createEmptyMovieClip("backdrop", 1);
Box(backdrop, 0x000000, 0, 0, 1024, 768);

// The company: a golden diamond over its name.
_root.createEmptyMovieClip("company", 2);
Diamond(company, 0xD4A017, 512, 300, 110);
Diamond(company, 0x000000, 512, 300, 60);
Label(company, "LORVANE COMPANY", 450, 40, 0xD4A017);
company._visible = false;

// The studio: three blue bars over its name.
_root.createEmptyMovieClip("studio", 3);
Box(studio, 0x3A7BD5, 402, 220, 60, 160);
Box(studio, 0x3A7BD5, 482, 180, 60, 200);
Box(studio, 0x3A7BD5, 562, 240, 60, 140);
Label(studio, "LORVANE STUDIO", 450, 40, 0x3A7BD5);
studio._visible = false;
stop();
