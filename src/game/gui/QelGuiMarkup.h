#pragma once
// The program's text markup and its conversion into the interface movies' HTML: colour codes
// ("@" and a letter or digit), alignment codes (a backquote and C, R or another letter), ";"
// section marks that follow the next "</font>", and line breaks. Labels and window texts use
// ConvertMarkup and BuildFontHtml; the tooltip builder converts with its own sizes and title
// (QelGuiToolTip::BuildHtml).
//
// Outputs are cut at their maximum length between whole pieces: never inside a tag or a
// surrogate pair.
#include <cstddef>
#include <cstdint>

#include "common/string/MoString.h"

namespace guimarkup {

// The longest label or tooltip HTML, in UTF-16 characters.
constexpr size_t kMaxHtml = 8192;

// How one text is converted: the label form (ConvertMarkup) or the tooltip form.
struct Options {
    uint32_t defaultColour = 0xFFFFFF;
    size_t maximum = kMaxHtml;
    // Tooltips: "@D" is a colour of its own, every colour tag carries the size (the second
    // colour code of the text size + 2), and a title replaces the first ";".
    bool tooltip = false;
    int32_t size = 12;
    const char* title = nullptr;
};

// Appends the conversion of `text` to `output`, which is not let grow past the maximum.
void Convert(const MoString& text, const Options& options, MoString& output);

// The "@" code's colour (0xRRGGBB), or the default colour for any other character. "@D" is a
// colour only in tooltips.
uint32_t CodeColour(char16_t code, uint32_t defaultColour, bool tooltip);

}  // namespace guimarkup

// Converts the text's markup with the colour as the default, into at most `maximum`
// characters.
void ConvertMarkup(const MoString& text, MoString& output, size_t maximum, uint32_t defaultColour);
// The text in a font tag of the colour and size, its markup converted: nothing for an empty
// text.
void BuildFontHtml(const MoString& text, uint32_t colour, MoString& output, int32_t size);
MoString BuildFontHtml(const MoString& text, uint32_t colour, int32_t size);

// "img://icon\" + the name's file title + ".png".
MoString MakeIconUrl(const MoString& name);
// The same with `path` in place of "img://icon\" when `usePath` is set.
MoString MakeIconUrlFromInfo(const MoString& name, const MoString& path, bool usePath);
// The folder form: the folder (a URL ending in "\") in place of the icon folder when it is
// not empty.
inline MoString MakeIconUrl(const MoString& name, const MoString& folder) {
    return MakeIconUrlFromInfo(name, folder, !folder.empty());
}
