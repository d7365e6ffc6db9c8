/*
 * Converts markup text into movie HTML in one left-to-right pass. Plain characters collect in a
 * run, and each code flushes the run before the Writer writes its tag. The Writer refuses the
 * first piece that would pass the maximum and every piece after it, so the loop and writeRun stop
 * once it is full. The wrappers build label HTML with the default options, and the icon helpers
 * join a folder, the file title and ".png".
 */
#include "game/gui/QelGuiMarkup.h"

namespace guimarkup {

namespace {

// Collects whole pieces until the maximum; the first piece that does not fit ends the output.
class Writer {
public:
    Writer(MoString& output, size_t maximum) : out_(output), maximum_(maximum) {}
    bool Put(std::u16string_view piece) {
        // Once one piece fails, later and shorter pieces are refused too, so the output never
        // resumes after a gap. For example, with maximum 10 and 8 used, a 3-character piece fails
        // and marks the writer full.
        if (full_ || out_.size() + piece.size() > maximum_) {
            full_ = true;
            return false;
        }
        out_.append(piece);
        return true;
    }
    bool Full() const { return full_; }

private:
    MoString& out_;
    size_t maximum_;
    bool full_ = false;
};

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// Characters with no case below, lowercase letters among them, fall back to the default colour.
uint32_t CodeColour(char16_t code, uint32_t defaultColour, bool tooltip) {
    switch (code) {
        case u'0':
        case u'W': return 0xFFFFFF;
        case u'1': return 0x4DF99A;
        case u'2': return 0x28A1FF;
        case u'3': return 0xA53CFF;
        case u'4':
        case u'O': return 0xFF8000;
        case u'A': return 0x6DCFF6;
        case u'B': return 0x004DBE;
        case u'C': return 0x00FFFF;
        // D is the only code whose colour depends on the tooltip form.
        case u'D': return tooltip ? 0x484848 : defaultColour;
        case u'E': return 0xB4B4B4;
        case u'G': return 0x00FF00;
        case u'K':
        case u'M': return 0xFF00FF;
        case u'N': return 0xEDECB3;
        case u'P': return 0x6400C8;
        case u'R': return 0xFF1919;
        case u'T': return 0x5AF565;
        case u'Y': return 0xFFC000;
        default: return defaultColour;
    }
}

void Convert(const MoString& text, const Options& options, MoString& output) {
    Writer out(output, options.maximum);
    const size_t n = text.size();
    MoString run;
    bool pendingMark = false;
    bool paragraph = false;
    bool titleDone = options.title == nullptr;
    int colourCodes = 0;

    const auto writeRun = [&] {
        // Characters one by one (a surrogate pair as one) so a cut keeps whole characters.
        for (size_t i = 0; i < run.size() && !out.Full(); ++i) {
            const size_t len = IsHighSurrogate(run[i]) && i + 1 < run.size() && IsLowSurrogate(run[i + 1]) ? 2 : 1;
            out.Put(std::u16string_view(run).substr(i, len));
            i += len - 1;
        }
        run.clear();
    };
    const auto colourTag = [&](uint32_t colour) {
        // In tooltips only the second colour tag of the text gets size + 2; size 12 gives 14 there
        // and 12 on the first and third.
        ++colourCodes;
        // For example, colour 0x123456 splits into r 0x12, g 0x34 and b 0x56, which are written as
        // #123456.
        const int r = int((colour >> 16) & 0xFF), g = int((colour >> 8) & 0xFF), b = int(colour & 0xFF);
        if (!options.tooltip) return FormatString(u"<font face='$NormalFont' color='#%02X%02X%02X'>", r, g, b);
        const int32_t size = colourCodes == 2 ? options.size + 2 : options.size;
        return FormatString(u"<font face='$NormalFont' color='#%02X%02X%02X' size ='%d'>", r, g, b, size);
    };
    const auto endFont = [&] {
        // A ";" seen since the last font end is written right after this closing tag and then
        // forgotten.
        out.Put(pendingMark ? u"</font>;" : u"</font>");
        pendingMark = false;
    };

    size_t i = 0;
    while (i < n && !out.Full()) {
        const char16_t c = text[i];
        if (c == u'@') {
            writeRun();
            // A final "@" ends the font like a code of the default colour, and the text.
            const bool last = i + 1 >= n;
            const uint32_t colour = last ? options.defaultColour
                                         : CodeColour(text[i + 1], options.defaultColour, options.tooltip);
            // Each colour code closes the font before it and then opens its own.
            endFont();
            out.Put(colourTag(colour));
            if (last) {
                i = n;
                break;
            }
            // The code character is consumed whatever it is, a surrogate pair as a whole.
            i += IsHighSurrogate(text[i + 1]) && i + 2 < n && IsLowSurrogate(text[i + 2]) ? 3 : 2;
            continue;
        }
        if (c == u'`') {
            const char16_t code = i + 1 < n ? text[i + 1] : u'\0';
            // An alignment code with no text collected before it is skipped without a tag. After
            // text, C or R opens an aligned paragraph, and any other letter ends paragraph mode.
            if (!run.empty()) {
                writeRun();
                if (code == u'C' || code == u'R') {
                    out.Put(code == u'C' ? u"<p align='center'>" : u"<p align='right'>");
                    paragraph = true;
                } else {
                    paragraph = false;
                }
            }
            // A trailing backquote is consumed on its own.
            i += i + 1 < n ? 2 : 1;
            continue;
        }
        if (c == u';') {
            // In a tooltip with a title, the first ";" becomes the title section; later ones only
            // mark the next font end.
            if (!titleDone) {
                titleDone = true;
                writeRun();
                out.Put(FormatString(u"</Font>;<font face='$NormalFont' color='#FFFF00' size ='%d'>%S",
                                     options.size + 1, options.title));
            } else {
                pendingMark = true;
            }
            ++i;
            continue;
        }
        if (c == u'\r' || c == u'\n') {
            writeRun();
            // A line break closes an open aligned paragraph instead of writing <br>. Spaces and
            // tabs that follow are dropped, so "a\r\n  b" gives "a<br>b".
            out.Put(paragraph ? u"</p>" : u"<br>");
            paragraph = false;
            i += c == u'\r' && i + 1 < n && text[i + 1] == u'\n' ? 2 : 1;
            while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
            continue;
        }
        run.push_back(c);
        ++i;
    }
    // The last run is written and the font closed even when the text ends without a code.
    writeRun();
    endFont();
}

}  // namespace guimarkup

void ConvertMarkup(const MoString& text, MoString& output, size_t maximum, uint32_t defaultColour) {
    guimarkup::Options options;
    options.defaultColour = defaultColour;
    options.maximum = maximum;
    guimarkup::Convert(text, options, output);
}

void BuildFontHtml(const MoString& text, uint32_t colour, MoString& output, int32_t size) {
    output.clear();
    if (text.empty()) return;
    // The outer font tag is written first and ConvertMarkup appends to it, so the maximum counts
    // this tag too.
    output = FormatString(u"<font face='$NormalFont' color='#%06X' size ='%d'>", colour, size);
    ConvertMarkup(text, output, guimarkup::kMaxHtml, colour);
}

MoString BuildFontHtml(const MoString& text, uint32_t colour, int32_t size) {
    MoString output;
    BuildFontHtml(text, colour, output, size);
    return output;
}

MoString MakeIconUrlFromInfo(const MoString& name, const MoString& path, bool usePath) {
    return (usePath ? path : MoString(u"img://icon\\")) + GetFileTitle(name) + u".png";
}

MoString MakeIconUrl(const MoString& name) { return MakeIconUrlFromInfo(name, MoString(), false); }
