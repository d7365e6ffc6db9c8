#pragma once
// The small reader of the client's ini files ("Prop.ini", "graphic.ini"): one file path, and
// the text of a key in a section.
#include <string_view>

#include "common/string/MoString.h"

class QelIniLoader {
public:
    // What a key that is not in the file (or a file that is missing) reads as. Callers compare
    // values with the texts they accept, which this never equals.
    static constexpr std::u16string_view kMissingValue = u"Error : ReadIni";
    static constexpr size_t kValueUnits = 256;

    explicit QelIniLoader(MoString path) : path_(std::move(path)) {}

    // The value, at most 255 characters. A key with an empty value gives the empty text and
    // writes an error entry to the log.
    MoString GetIniString(std::u16string_view key, std::u16string_view section) const;
    const MoString& Path() const { return path_; }

private:
    MoString path_;
};
