#pragma once
// What the HTML reader asks of a style sheet: the style of a tag name or of a class name.
// How names match is the style sheet's affair.
#include <cstddef>

class GmvTextStyle;

class GmvTextStyleLookup {
public:
    enum StyleKind { Kind_Tag = 0, Kind_Class = 1 };

    virtual ~GmvTextStyleLookup() = default;
    // The style for the UTF-8 name, or null.
    virtual const GmvTextStyle* FindStyle(StyleKind kind, const char* name, size_t length) const = 0;
};
