#pragma once
// The StyleSheet script class (TextField.StyleSheet): a broadcaster object that owns a style
// table, fills it from CSS text or files and converts between styles and script objects.
#include <cstddef>
#include <cstdint>

#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/text/GmvTextStyleSheet.h"

class GmvStyleSheetObject : public GASScriptObject {
public:
    static constexpr int kObjectType = 31;

    explicit GmvStyleSheetObject(GASRunEnvironment* env);
    GmvStyleSheetObject(const GASStringContext& context, GASScriptObject* prototype);
    ~GmvStyleSheetObject() override;

    int GetObjectType() const override { return kObjectType; }
    GmvTextStyleSheet& GetStyleSheet() { return sheet_; }
    const GmvTextStyleSheet& GetStyleSheet() const { return sheet_; }

    // Parses a loaded CSS file by its byte-order mark: FF FE little-endian and FE FF
    // big-endian 16-bit text, EF BB BF UTF-8, anything else UTF-8 whole. False when it does
    // not parse.
    bool ParseLoadedBytes(const uint8_t* data, size_t length);
    // The end of a load on the movie's thread: parses what was read (null when the file
    // could not be opened or was empty) and tells the listeners onLoad(success).
    void OnStyleSheetLoaded(GASRunEnvironment* env, const uint8_t* data, size_t length);

private:
    GmvTextStyleSheet sheet_;
};

// Makes the class (prototype of class 33) and stores its constructor in `container` under
// `name`: the TextField class object under "StyleSheet".
GASScriptObject* GASMakeStyleSheetClass(GASGlobalScope* scope, GASScriptObject* container,
                                        const GASInternedString& name);
