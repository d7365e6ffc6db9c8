#pragma once
// State 3: the application's translator of the texts movies show. Every text a movie shows
// is offered to it as a translate record; it may set the text shown instead. A second form
// translates a key into a wide text buffer.
#include <cstddef>
#include <cstdint>
#include "movieplayer/kernel/GGrowString.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/load/GmvStateRefBase.h"

// What a translator is asked: the key text (zero-terminated), and the text to show instead
// once a translator sets one.
class GmvTranslateRecord {
public:
    explicit GmvTranslateRecord(const char16_t* key) : key_(key ? key : u"") {}

    const char16_t* GetKey() const { return key_; }
    // The instance name of the text field asking; empty for an unnamed field.
    const GString& GetInstanceName() const { return instanceName_; }
    void SetInstanceName(const GString& name) { instanceName_ = name; }
    // `length` in characters, or -1 for the whole text up to its terminator.
    void SetResult(const char16_t* text, ptrdiff_t length = -1);
    bool HasResult() const { return hasResult_; }
    const char16_t* GetResult() const { return result_.GetBuffer(); }

private:
    const char16_t* key_;
    GString instanceName_;
    GWideTextBuffer result_;
    bool hasResult_ = false;
};

class GmvTextTranslatorBase : public GmvStateRefBase {
public:
    // What a translator asks of the player: 2 strips a trailing line end from HTML keys.
    // 1 takes HTML texts as keys as they are written, not their plain text.
    enum : uint32_t { Cap_PlainKeys = 1, Cap_StripTrailingNewLines = 2 };

    GmvTextTranslatorBase() : GmvStateRefBase(State_Translator) {}
    ~GmvTextTranslatorBase() override;

    virtual uint32_t GetCapabilityFlags() const;
    // Sets the record's result when the text is to be shown otherwise; the base keeps every
    // text.
    virtual void Translate(GmvTranslateRecord* record) const;
    // The text of a key in `buffer`; false, the buffer untouched, when there is none.
    virtual bool TranslateText(GWideTextBuffer* buffer, const char16_t* key) const;

    uint32_t GetOption() const { return option_; }
    void SetOption(uint32_t option) { option_ = option; }

private:
    uint32_t option_ = 0;
};
