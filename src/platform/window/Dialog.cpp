/*
 * Runs modal dialogs built from a DialogTemplate and draws them in software.
 * DialogBoxIndirectParamW creates a window of the dialog class, registers a DialogState under its
 * handle in a shared map, and loops on messages until EndDialog sets the state's ended flag.
 * DialogWindowProc looks the state up on each message and turns keys and clicks into focus
 * changes, edits and WM_COMMAND calls to the dialog procedure. Each paint copies the controls into
 * a DialogView, and RenderDialog draws it into an ARGB buffer that the backend presents. The map
 * and the pending headless script share one mutex.
 */
#include "platform/window/Dialog.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/text/UiFont.h"
#include "platform/window/Backend.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/TerminationWatch.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace plat {
namespace {

constexpr char16_t kDialogClass[] = u"#32770";
constexpr uint32_t kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
// The limit counts UTF-16 units, so a character outside the BMP takes two of them.
constexpr uint32_t kDefaultEditLimit = 30000;

struct Control {
    DialogControl c;
    // Kept beside the control rather than in it, so that EM_LIMITTEXT can change it and the
    // template's DialogControl is not altered.
    uint32_t limit = kDefaultEditLimit;
};

struct DialogState {
    HWND hwnd = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Control> controls;
    DialogProc proc;
    // Index into controls, or -1 when no control has the focus.
    int focus = -1;
    // Index of the button held down by the left mouse button, or -1; it is drawn sunken until the
    // button is released.
    int pressed = -1;
    bool ended = false;
    // Only read once ended is true; a loop that stops for another reason answers 0.
    intptr_t result = 0;
};

struct DialogScript {
    std::u16string text;
    int button = 0;
};

std::mutex g_mutex;
std::map<HWND, std::shared_ptr<DialogState>> g_dialogs;
// At most one script waits at a time; the next headless dialog takes it and empties it.
std::optional<DialogScript> g_script;

// Returns a shared_ptr, so the state stays alive while a caller uses it even if the dialog is
// erased from the map meanwhile.
std::shared_ptr<DialogState> Find(HWND hwnd) {
    std::lock_guard lock(g_mutex);
    auto it = g_dialogs.find(hwnd);
    return it == g_dialogs.end() ? nullptr : it->second;
}

Control* ControlById(DialogState& d, int id) {
    for (Control& c : d.controls)
        if (c.c.id == id) return &c;
    return nullptr;
}

// Static texts never take the focus or a click; edit boxes and buttons do.
bool Focusable(const Control& c) { return c.c.kind != DialogControlKind::Static; }

// Rectangles are half-open, so x == right is outside. Where controls overlap, the first one in
// template order wins.
int ControlAt(const DialogState& d, int32_t x, int32_t y) {
    for (size_t i = 0; i < d.controls.size(); ++i) {
        const RECT& r = d.controls[i].c.rect;
        if (Focusable(d.controls[i]) && x >= r.left && x < r.right && y >= r.top && y < r.bottom) return int(i);
    }
    return -1;
}

void Command(const std::shared_ptr<DialogState>& d, int id) {
    // The id goes in the low word of wParam and the notification code is 0, which is how a button
    // click is reported.
    if (d->proc) d->proc(d->hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

// A focused button takes Enter. Otherwise the first button styled BS_DEFPUSHBUTTON does, and with
// none Enter does nothing.
int DefaultButton(const DialogState& d) {
    if (d.focus >= 0 && d.controls[size_t(d.focus)].c.kind == DialogControlKind::Button) return d.focus;
    for (size_t i = 0; i < d.controls.size(); ++i)
        if (d.controls[i].c.kind == DialogControlKind::Button && (d.controls[i].c.style & BS_DEFPUSHBUTTON))
            return int(i);
    return -1;
}

void MoveFocus(DialogState& d) {
    // Tries the controls after the focus in a cycle, ending at the focus itself. With 3 controls
    // and focus 2 it tries 0, 1, 2; with no focus it starts at 0. With no focusable control, or
    // none at all (the loop does not run, so % n never sees 0), the focus stays as it was.
    const int n = int(d.controls.size());
    for (int step = 1; step <= n; ++step) {
        const int i = ((d.focus < 0 ? -1 : d.focus) + step) % n;
        if (Focusable(d.controls[size_t(i)])) {
            d.focus = i;
            return;
        }
    }
}

// Typing into the focused edit box; false when the key means something else.
void Type(const std::shared_ptr<DialogState>& d, char16_t c) {
    // Tab and Escape are handled before looking for an edit box, so they act whichever control has
    // the focus.
    if (c == u'\t') {
        MoveFocus(*d);
        return;
    }
    if (c == 27) {
        Command(d, IDCANCEL);
        return;
    }
    Control* edit = d->focus >= 0 && d->controls[size_t(d->focus)].c.kind == DialogControlKind::Edit
                        ? &d->controls[size_t(d->focus)]
                        : nullptr;
    const bool multiline = edit && (edit->c.style & ES_MULTILINE);
    // A multi-line edit box takes Enter only with ES_WANTRETURN, but always takes a bare line
    // feed. Either way it stores CR LF and drops it whole when two more units would exceed the
    // limit. Every other Enter goes to the default button.
    if (c == u'\r' || c == u'\n') {
        if (multiline && (edit->c.style & ES_WANTRETURN || c == u'\n')) {
            if (edit->c.text.size() + 2 <= edit->limit) edit->c.text += u"\r\n";
            return;
        }
        const int button = DefaultButton(*d);
        if (button >= 0) Command(d, d->controls[size_t(button)].c.id);
        return;
    }
    if (!edit) return;
    std::u16string& t = edit->c.text;
    // Backspace removes a CR LF pair as one step, then a surrogate pair whose low half ends the
    // text, and otherwise one unit. On empty text it does nothing.
    if (c == 8) {
        if (t.size() >= 2 && t.compare(t.size() - 2, 2, u"\r\n") == 0)
            t.resize(t.size() - 2);
        else if (t.size() >= 2 && t.back() >= 0xDC00 && t.back() < 0xE000)
            t.resize(t.size() - 2);
        else if (!t.empty())
            t.pop_back();
        return;
    }
    // Other control characters are ignored. A character past the limit is dropped without any
    // notice to the procedure.
    if (c < 32) return;
    if (t.size() < edit->limit) t += c;
}

void Paint(const DialogState& d) {
    detail::DialogView view;
    view.width = d.width;
    view.height = d.height;
    for (const Control& c : d.controls) view.controls.push_back(c.c);
    view.focus = d.focus;
    view.pressed = d.pressed;
    std::vector<uint32_t> pixels;
    detail::RenderDialog(view, &pixels);
    // Without a backend the drawing is done and then thrown away.
    if (detail::WindowBackend* b = detail::Backend()) b->PresentPixels(d.hwnd, pixels.data(), d.width, d.height);
}

LRESULT DialogWindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<DialogState> d = Find(hwnd);
    if (!d) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    // Every input case repaints the whole client area, so the focus frame and the pressed look
    // follow straight away.
    case WM_CHAR:
        Type(d, char16_t(wParam));
        InvalidateRect(hwnd, nullptr, false);
        return 0;
    case WM_LBUTTONDOWN: {
        const int i = ControlAt(*d, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        // A click on a static text or on empty space keeps the focus where it was.
        if (i >= 0) {
            d->focus = i;
            if (d->controls[size_t(i)].c.kind == DialogControlKind::Button) d->pressed = i;
        }
        InvalidateRect(hwnd, nullptr, false);
        return 0;
    }
    case WM_LBUTTONUP: {
        const int pressed = d->pressed;
        d->pressed = -1;
        InvalidateRect(hwnd, nullptr, false);
        // The command fires only when the release is over the same button that was pressed.
        // Dragging off the button before releasing cancels it.
        if (pressed >= 0 && ControlAt(*d, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)) == pressed)
            Command(d, d->controls[size_t(pressed)].c.id);
        return 0;
    }
    case WM_CLOSE:
        // Closing the window does not end the dialog by itself; the procedure gets IDCANCEL and
        // decides whether to call EndDialog.
        Command(d, IDCANCEL);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint bracket the drawing as the paint protocol asks, even though
        // Paint redraws everything.
        BeginPaint(hwnd, &ps);
        Paint(*d);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

bool RegisterDialogClass() {
    // Registration happens once per process. Later calls return true without checking the first
    // registration's result.
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW cls;
        cls.lpfnWndProc = DialogWindowProc;
        cls.lpszClassName = kDialogClass;
        RegisterClassExW(cls);
    });
    return true;
}

}  // namespace

intptr_t DialogBoxIndirectParamW(const DialogTemplate& dialog, HWND owner, DialogProc proc, LPARAM initParam) {
    const WindowBackendKind backend = ActiveWindowBackend();
    if (backend == WindowBackendKind::None) return kDialogFailed;
    std::optional<DialogScript> script;
    if (backend == WindowBackendKind::Headless) {
        std::lock_guard lock(g_mutex);
        // The script is used up by this dialog, whether or not the dialog gets far enough to play
        // it.
        script = std::move(g_script);
        g_script.reset();
        // Nobody could answer a dialog that nobody sees.
        if (!script) return kDialogFailed;
    }
    RegisterDialogClass();

    RECT frame{0, 0, dialog.width, dialog.height};
    // The template gives the client size; AdjustWindowRect widens it by the caption and borders to
    // get the outer window size.
    AdjustWindowRect(&frame, kDialogStyle, false);
    const int32_t w = frame.right - frame.left;
    const int32_t h = frame.bottom - frame.top;
    DisplayMode desktop{};
    GetDesktopDisplayMode(&desktop);
    // Centred on the desktop and clamped at 0 when too big. Example: desktop width 1920 and outer
    // width 400 give x = 760; an outer width of 2000 gives x = 0, not -40.
    const int32_t x = std::max<int32_t>(0, (int32_t(desktop.width) - w) / 2);
    const int32_t y = std::max<int32_t>(0, (int32_t(desktop.height) - h) / 2);
    HWND hwnd = CreateWindowExW(0, kDialogClass, dialog.caption, kDialogStyle, x, y, w, h, owner, 0, 0, nullptr);
    if (!hwnd) return kDialogFailed;

    auto d = std::make_shared<DialogState>();
    d->hwnd = hwnd;
    d->width = dialog.width;
    d->height = dialog.height;
    d->proc = std::move(proc);
    for (const DialogControl& c : dialog.controls) d->controls.push_back(Control{c});
    // The first edit box gets the first focus; with none, MoveFocus picks the first focusable
    // control.
    for (size_t i = 0; i < d->controls.size() && d->focus < 0; ++i)
        if (d->controls[i].c.kind == DialogControlKind::Edit) d->focus = int(i);
    if (d->focus < 0) MoveFocus(*d);
    {
        std::lock_guard lock(g_mutex);
        // Registered before WM_INITDIALOG so the procedure can already call SetDlgItemTextW,
        // SendDlgItemMessageW and EndDialog from inside it.
        g_dialogs[hwnd] = d;
    }
    if (d->proc) d->proc(hwnd, WM_INITDIALOG, 0, initParam);
    // A procedure that ends the dialog during WM_INITDIALOG keeps the window from ever being
    // shown, and the script from being played.
    if (!d->ended) {
        ShowWindow(hwnd, SW_SHOW);
        UpdateWindow(hwnd);
    }
    if (script && !d->ended) {
        // These calls only queue headless steps; they run once the modal loop below pumps
        // messages. The text goes in as text input, and the click lands in the middle of the
        // button's rectangle in client coordinates.
        if (!script->text.empty()) headless::Text(script->text);
        Control* button = script->button ? ControlById(*d, script->button) : nullptr;
        if (button) {
            const RECT& r = button->c.rect;
            headless::Click(hwnd, MouseButton::Left, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        } else {
            // A button id of 0, or one that matches no control, becomes a close request, which the
            // window procedure turns into IDCANCEL.
            headless::Close(hwnd);
        }
    }
    const detail::ModalScope modal;
    // EndDialog only sets the flag, so the loop sees it after the message being dispatched has
    // returned.
    while (!d->ended) {
        MSG msg;
        const int r = GetMessageW(&msg, nullptr, 0, 0);
        if (r == 0) {
            // The thread is asked to end: the dialog ends without an answer and the request
            // stays for the loop outside.
            PostQuitMessage(int(msg.wParam));
            break;
        }
        if (r < 0) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    const intptr_t result = d->ended ? d->result : 0;
    {
        std::lock_guard lock(g_mutex);
        // Erased before the window is destroyed, so messages sent while it is torn down fall
        // through to DefWindowProcW.
        g_dialogs.erase(hwnd);
    }
    DestroyWindow(hwnd);
    return result;
}

bool EndDialog(HWND dialog, intptr_t result) {
    // Returns false for a handle that is not a running dialog, including one that has already
    // returned.
    std::shared_ptr<DialogState> d = Find(dialog);
    if (!d) return false;
    d->ended = true;
    d->result = result;
    return true;
}

uint32_t GetDlgItemTextW(HWND dialog, int id, char16_t* buffer, int maxCount) {
    std::shared_ptr<DialogState> d = Find(dialog);
    Control* c = d ? ControlById(*d, id) : nullptr;
    // With no buffer, or no room even for the terminator, nothing is written. A missing dialog or
    // control writes an empty string.
    if (!buffer || maxCount <= 0) return 0;
    if (!c) {
        buffer[0] = 0;
        return 0;
    }
    // Copies at most maxCount - 1 units and then terminates. Example: text u"hello world" with
    // maxCount 5 writes u"hell" plus the terminator and returns 4.
    const size_t n = std::min(c->c.text.size(), size_t(maxCount - 1));
    std::copy_n(c->c.text.data(), n, buffer);
    buffer[n] = 0;
    return uint32_t(n);
}

bool SetDlgItemTextW(HWND dialog, int id, const char16_t* text) {
    std::shared_ptr<DialogState> d = Find(dialog);
    Control* c = d ? ControlById(*d, id) : nullptr;
    if (!c) return false;
    // A null text clears the control. The text is stored as given, without the edit limit being
    // applied.
    c->c.text = text ? text : u"";
    InvalidateRect(dialog, nullptr, false);
    return true;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, uint32_t message, WPARAM wParam, LPARAM) {
    std::shared_ptr<DialogState> d = Find(dialog);
    Control* c = d ? ControlById(*d, id) : nullptr;
    if (!c) return 0;
    if (message == EM_LIMITTEXT && c->c.kind == DialogControlKind::Edit) {
        // Shortens text already in the box to the new limit. Other messages, and EM_LIMITTEXT sent
        // to a control that is not an edit box, do nothing and return 0.
        c->limit = wParam ? uint32_t(wParam) : kDefaultEditLimit;
        if (c->c.text.size() > c->limit) c->c.text.resize(c->limit);
    }
    return 0;
}

namespace headless {
void ScriptDialog(const std::u16string& text, int buttonId) {
    std::lock_guard lock(g_mutex);
    // Replaces any script no dialog has taken yet.
    g_script = DialogScript{text, buttonId};
}
void ClearDialogScript() {
    std::lock_guard lock(g_mutex);
    g_script.reset();
}
}  // namespace headless

// ---- Drawing ---------------------------------------------------------------------------

namespace detail {
namespace {

// Colours are 0xAARRGGBB and fully opaque.
constexpr uint32_t kFace = 0xFFF0F0F0;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBorder = 0xFF808080;
constexpr uint32_t kDark = 0xFF404040;
constexpr uint32_t kText = 0xFF000000;
constexpr uint32_t kPressed = 0xFFD0D0D0;
constexpr int kFontPixels = 13;

using Font = UiFont;

class Canvas {
public:
    // The constructor resets the target buffer to width * height pixels of the face colour, so
    // every render starts from a clean background.
    Canvas(int32_t w, int32_t h, std::vector<uint32_t>* px) : w_(w), h_(h), px_(px) { px_->assign(size_t(w) * h, kFace); }
    void Fill(RECT r, uint32_t color) {
        // Clips the rectangle to the canvas, so off-canvas or inverted rectangles write nothing.
        for (int32_t y = std::max(0, r.top); y < std::min(h_, r.bottom); ++y)
            for (int32_t x = std::max(0, r.left); x < std::min(w_, r.right); ++x) (*px_)[size_t(y) * w_ + x] = color;
    }
    void Frame(RECT r, uint32_t color, int thickness = 1) {
        // Each pass draws a one-pixel ring one step further inside; a thickness of 2 paints the
        // outer two rings of the rectangle.
        for (int t = 0; t < thickness; ++t) {
            Fill({r.left + t, r.top + t, r.right - t, r.top + t + 1}, color);
            Fill({r.left + t, r.bottom - t - 1, r.right - t, r.bottom - t}, color);
            Fill({r.left + t, r.top + t, r.left + t + 1, r.bottom - t}, color);
            Fill({r.right - t - 1, r.top + t, r.right - t, r.bottom - t}, color);
        }
    }
    // Draws one glyph coverage bitmap at (x, y) in `color`, clipped to `clip`.
    void Blend(const GlyphView& bm, int32_t x, int32_t y, uint32_t color, const RECT& clip) {
        for (uint32_t row = 0; row < bm.rows; ++row)
            for (uint32_t col = 0; col < bm.width; ++col) {
                const int32_t px = x + int32_t(col);
                const int32_t py = y + int32_t(row);
                if (px < std::max(0, clip.left) || px >= std::min(w_, clip.right) || py < std::max(0, clip.top) ||
                    py >= std::min(h_, clip.bottom))
                    continue;
                // a is glyph coverage from 0 to 255. Each channel moves linearly from the
                // destination towards the colour. Example: destination 240, colour 0, a = 128
                // gives (0 * 128 + 240 * 127) / 255 = 119. The result is always opaque.
                const uint32_t a = bm.bits[row * uint32_t(bm.pitch) + col];
                uint32_t& dst = (*px_)[size_t(py) * w_ + px];
                auto mix = [a](uint32_t d, uint32_t s, int shift) {
                    const uint32_t dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF;
                    return ((sc * a + dc * (255 - a)) / 255) << shift;
                };
                dst = 0xFF000000 | mix(dst, color, 16) | mix(dst, color, 8) | mix(dst, color, 0);
            }
    }

private:
    int32_t w_, h_;
    std::vector<uint32_t>* px_;
};

// Breaks text into lines that fit `width` pixels: at line breaks, between words, and
// inside a word too long for a line.
std::vector<std::u32string> WrapLines(Font& font, const std::u16string& text, int32_t width) {
    std::vector<std::u32string> lines;
    std::u32string line;
    int lineWidth = 0;
    const std::u32string cps = Codepoints(text);
    // Running one step past the end flushes the last line, so empty text still gives one empty
    // line.
    for (size_t i = 0; i <= cps.size(); ++i) {
        if (i == cps.size() || cps[i] == U'\n') {
            // A line feed ends the line and a CR just before it is dropped, so CR LF counts as one
            // break.
            if (!line.empty() && line.back() == U'\r') line.pop_back();
            lines.push_back(line);
            line.clear();
            lineWidth = 0;
            continue;
        }
        const char32_t c = cps[i];
        const int a = font.Advance(c);
        // A space never starts a new line, so spaces may stand past the width. Any other character
        // that would overflow breaks at the last space: the text after it carries to the new line
        // and the space is dropped. A line with no space breaks just before the character.
        // Example: advances of 10, width 50, u"ab cdef": the e would make 60, so u"ab" is kept and
        // u"cd" carries on with a width of 20.
        if (lineWidth + a > width && !line.empty() && c != U' ') {
            const size_t space = line.rfind(U' ');
            std::u32string carry;
            if (space != std::u32string::npos) {
                carry = line.substr(space + 1);
                line.resize(space);
            }
            lines.push_back(line);
            line = carry;
            lineWidth = 0;
            for (char32_t k : line) lineWidth += font.Advance(k);
        }
        line += c;
        lineWidth += a;
    }
    return lines;
}

void DrawLine(Canvas& canvas, Font& font, const std::u32string& line, int32_t x, int32_t baseline, const RECT& clip) {
    GlyphView g;
    for (char32_t c : line) {
        // A character the font cannot render is skipped and takes no space.
        if (font.Render(c, &g)) {
            canvas.Blend(g, x + g.left, baseline - g.top, kText, clip);
            x += g.advance;
        }
    }
}

int32_t LineWidth(Font& font, const std::u32string& line) {
    int32_t w = 0;
    for (char32_t c : line) w += font.Advance(c);
    return w;
}

}  // namespace

bool RenderDialog(const DialogView& view, std::vector<uint32_t>* pixels) {
    if (view.width <= 0 || view.height <= 0) return false;
    Canvas canvas(view.width, view.height, pixels);
    Font& font = Font::At(kFontPixels);
    // The font instance is shared, so it is locked for the whole render.
    std::lock_guard lock(font.Mutex());
    constexpr int32_t kPad = 4;
    for (size_t i = 0; i < view.controls.size(); ++i) {
        const DialogControl& c = view.controls[i];
        const bool focused = int(i) == view.focus;
        // Text is clipped to the control rectangle shrunk by kPad on each side.
        const RECT inner{c.rect.left + kPad, c.rect.top + kPad, c.rect.right - kPad, c.rect.bottom - kPad};
        if (c.kind == DialogControlKind::Edit) {
            canvas.Fill(c.rect, kWhite);
            canvas.Frame(c.rect, focused ? kDark : kBorder);
        } else if (c.kind == DialogControlKind::Button) {
            canvas.Fill(c.rect, int(i) == view.pressed ? kPressed : kFace);
            canvas.Frame(c.rect, kDark, (c.style & BS_DEFPUSHBUTTON) || focused ? 2 : 1);
        }
        // Without a usable font the boxes are still drawn but no text, and the whole call answers
        // false.
        if (!font.Ok()) continue;
        const int32_t lineHeight = font.LineHeight();
        if (c.kind == DialogControlKind::Button) {
            const std::u32string label = Codepoints(c.text);
            const int32_t x = (c.rect.left + c.rect.right - LineWidth(font, label)) / 2;
            // Centres the line box vertically and then steps down by the ascent to the baseline.
            // Example: top 10, bottom 40, line height 16 gives (50 - 16) / 2 = 17, plus the
            // ascent.
            const int32_t baseline = (c.rect.top + c.rect.bottom - lineHeight) / 2 + font.Ascent();
            DrawLine(canvas, font, label, x, baseline, inner);
            continue;
        }
        std::vector<std::u32string> lines = WrapLines(font, c.text, inner.right - inner.left);
        // An edit box shows its last lines, where the caret is.
        const int32_t visible = std::max<int32_t>(1, (inner.bottom - inner.top) / lineHeight);
        const size_t first = c.kind == DialogControlKind::Edit && lines.size() > size_t(visible)
                                 ? lines.size() - size_t(visible)
                                 : 0;
        int32_t baseline = inner.top + font.Ascent();
        for (size_t l = first; l < lines.size(); ++l, baseline += lineHeight)
            DrawLine(canvas, font, lines[l], inner.left, baseline, inner);
        if (c.kind == DialogControlKind::Edit && focused) {
            // The caret stands after the last character.
            const int32_t caretX = inner.left + LineWidth(font, lines.empty() ? std::u32string() : lines.back());
            // After the loop baseline sits one line below the last line drawn, so taking away one
            // line height and the ascent gives the top of that last line. WrapLines always returns
            // at least one line.
            const int32_t top = baseline - lineHeight - font.Ascent();
            canvas.Fill({caretX, top, caretX + 1, top + lineHeight}, kText);
        }
    }
    return font.Ok();
}

}  // namespace detail
}  // namespace plat
