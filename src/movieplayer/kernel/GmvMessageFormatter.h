#pragma once
// The movie player's message formatter: a template with numbered placeholders ("{0}", or a
// number, a colon and option text such as "{0:X:.6}") is split into pieces, the callers bind
// their arguments in order, and Finalize writes the text into a GString, a GGrowString or
// a character buffer. "%" escapes the next byte ("%{" writes "{"). Argument formatters live
// in a 512-byte scratch area inside the formatter while it has room.
#include <cstddef>
#include <cstdint>
#include <span>

#include "movieplayer/kernel/GString.h"
#include "platform/text/Format.h"

class GGrowString;
class GMemoryHeap;
class GString;
class GmvMessageFormatter;

// The characters a locale writes for the signs of numbers.
class GmvLocaleSignProvider {
public:
    struct Signs {
        uint32_t Positive = '+';
        uint32_t Negative = '-';
    };
    virtual ~GmvLocaleSignProvider();
    virtual Signs GetSigns() const = 0;
};

// The text of one placeholder's argument.
class GmvArgFormatter {
public:
    explicit GmvArgFormatter(GmvMessageFormatter* owner) : owner_(owner) {}
    virtual ~GmvArgFormatter();
    virtual void Parse(const char* options, size_t length);
    virtual void Convert() = 0;
    // The converted text (converting first when needed).
    void GetResult(const char** text, size_t* length);
    size_t GetLength();

protected:
    virtual void Result(const char** text, size_t* length) const = 0;
    GmvMessageFormatter* owner_;
    bool converted_ = false;
};

class GmvStrArgFormatter : public GmvArgFormatter {
public:
    GmvStrArgFormatter(GmvMessageFormatter* owner, const char* text, size_t length)
        : GmvArgFormatter(owner), text_(text ? text : ""), length_(text ? length : 0) {}
    void Convert() override { converted_ = true; }

protected:
    void Result(const char** text, size_t* length) const override {
        *text = text_;
        *length = length_;
    }

private:
    const char* text_;
    size_t length_;
};

class GmvSwitchFormatter;

// The flag and size options that integers and doubles share: flags " #+-0" in any order,
// then a width, then "." and a precision (5 bits each).
struct GmvNumberOptions {
    unsigned Width = 1;
    unsigned Precision;
    char Fill = ' ';
    bool Upper = true;
    bool Blank = false;
    bool LeftJustify = false;
    bool Alternate = false;
    bool Plus = false;

    explicit GmvNumberOptions(unsigned precision) : Precision(precision) {}
    void ApplyFlagField(const char* field, size_t length);
};

class GmvBoolArgFormatter : public GmvArgFormatter {
public:
    GmvBoolArgFormatter(GmvMessageFormatter* owner, bool value) : GmvArgFormatter(owner), value_(value) {}
    void Parse(const char* options, size_t length) override;
    void Convert() override;

protected:
    void Result(const char** text, size_t* length) const override;

private:
    bool value_;
    bool ownText_ = false;
    const char* text_ = nullptr;
    size_t length_ = 0;
};

class GmvIntArgFormatter : public GmvArgFormatter {
public:
    // Room for the longest number: 64 binary digits, or 20 decimal ones with their group
    // separators, a sign and "0x", padded to at most 31 characters.
    static constexpr size_t kBufferSize = 96;

    GmvIntArgFormatter(GmvMessageFormatter* owner, int32_t value);
    GmvIntArgFormatter(GmvMessageFormatter* owner, uint32_t value);
    GmvIntArgFormatter(GmvMessageFormatter* owner, int64_t value);
    ~GmvIntArgFormatter() override;
    void Parse(const char* options, size_t length) override;
    void Convert() override;
    // Copies `length` bytes of the converted text.
    void CopyText(char* destination, size_t length) const;

    void SetBase(unsigned base) { base_ = base; }
    void SetPrecision(unsigned precision) { options_.Precision = precision & 31; }
    void SetWidth(unsigned width) { options_.Width = width & 31; }
    void SetFill(char fill) { options_.Fill = fill; }
    void SetSeparator(char separator) { separator_ = separator; }
    void SetUpperCase(bool on) { options_.Upper = on; }

protected:
    void Result(const char** text, size_t* length) const override;

private:
    void AppendDigits(uint64_t magnitude);
    void Prepend(char c);
    void PrependSign(bool negative);

    uint64_t value_;
    bool signed_ = true;
    GmvNumberOptions options_{1};
    char separator_ = 0;
    unsigned base_ = 10;
    GmvSwitchFormatter* switch_ = nullptr;
    char buffer_[kBufferSize];
    char* cursor_ = buffer_ + kBufferSize;  // the text runs from here to the buffer's end
    size_t length_ = 0;
};

class GmvDoubleArgFormatter : public GmvArgFormatter {
public:
    enum Notation { Fixed = 0, Exponent = 1, General = 2 };
    static constexpr size_t kBufferSize = 348;

    GmvDoubleArgFormatter(GmvMessageFormatter* owner, double value) : GmvArgFormatter(owner), value_(value) {}
    ~GmvDoubleArgFormatter() override;
    void Parse(const char* options, size_t length) override;
    void Convert() override;

protected:
    void Result(const char** text, size_t* length) const override;

private:
    double value_;
    GmvNumberOptions options_{6};
    Notation notation_ = Fixed;
    GmvSwitchFormatter* switch_ = nullptr;
    char buffer_[kBufferSize] = {};
    size_t length_ = 0;
};

// A placeholder without a number: with no name source installed it writes nothing.
class GmvNamedArgFormatter : public GmvArgFormatter {
public:
    using GmvArgFormatter::GmvArgFormatter;
    void Convert() override { converted_ = true; }

protected:
    void Result(const char** text, size_t* length) const override {
        *text = "";
        *length = 0;
    }
};

// Produces the text a sub-argument stands for: the text of `index`, or `defaultText` when
// it has none.
class GmvSubTextProvider {
public:
    virtual ~GmvSubTextProvider();
    virtual void GetSubText(GString* out, unsigned index, const char* defaultText) = 0;
};

// An argument whose text a provider produces (the provider numbers its texts from 3 on, so
// index 0 asks for text 3). Without a provider the text is empty.
class GmvFormatSubArg : public GmvArgFormatter {
public:
    GmvFormatSubArg(GmvMessageFormatter* owner, GmvSubTextProvider* provider, uint8_t index)
        : GmvArgFormatter(owner), provider_(provider), index_(index) {}
    void Convert() override;

protected:
    void Result(const char** text, size_t* length) const override {
        *text = text_.ToCStr();
        *length = text_.GetSize();
    }

private:
    GmvSubTextProvider* provider_;
    uint8_t index_;
    GString text_;
};

// Maps an integer key to the text of its case ("1:one:2:two:many": 2 writes "two", 5 writes
// "many"; without a default text an unknown key writes nothing).
class GmvSwitchFormatter : public GmvArgFormatter {
public:
    GmvSwitchFormatter(GmvMessageFormatter* owner, int32_t key) : GmvArgFormatter(owner), key_(key) {}
    ~GmvSwitchFormatter() override;
    void Parse(const char* options, size_t length) override;
    void Convert() override;

protected:
    void Result(const char** text, size_t* length) const override {
        *text = text_;
        *length = length_;
    }

private:
    struct Case;
    struct Cases;
    int32_t key_;
    Cases* cases_ = nullptr;
    const char* default_ = "";
    size_t defaultLength_ = 0;
    const char* text_ = "";
    size_t length_ = 0;
};

class GmvMessageFormatter {
public:
    explicit GmvMessageFormatter(GString* output, GMemoryHeap* heap = nullptr);
    explicit GmvMessageFormatter(GGrowString* output, GMemoryHeap* heap = nullptr);
    GmvMessageFormatter(char* buffer, size_t size, GMemoryHeap* heap = nullptr);
    ~GmvMessageFormatter();
    GmvMessageFormatter(const GmvMessageFormatter&) = delete;
    GmvMessageFormatter& operator=(const GmvMessageFormatter&) = delete;

    // Splits the template into literal text and placeholders; returns the template.
    const char* Parse(const char* format);

    // Each binds the next argument number to every placeholder that has it.
    void BindInt(int32_t value);
    void BindUInt(uint32_t value);
    void BindInt64(int64_t value);
    void BindDouble(double value);
    void BindBool(bool value);
    void BindString(const char* text);
    void BindString(const char* text, size_t length);
    void BindString(const GString& text);
    void BindSubArg(GmvSubTextProvider* provider, uint8_t index);

    // Binds the placeholders without a number, converts every argument and writes the
    // text; returns its length.
    size_t Finalize();
    size_t GetTotalLength() const { return totalLength_; }

    void SetSignProvider(const GmvLocaleSignProvider* provider) { signs_ = provider; }
    const GmvLocaleSignProvider* GetSignProvider() const { return signs_; }

    // Storage for argument formatters: the scratch area while it has room, else the heap.
    void* AllocFormatter(size_t size);
    // Destroys a formatter made in AllocFormatter's storage and frees it when needed.
    void ReleaseFormatter(GmvArgFormatter* formatter);

private:
    enum class PieceKind : uint8_t { Literal, Placeholder, Bound };
    struct Piece {
        PieceKind kind;
        uint8_t argument;    // placeholders: 0-254, 255 = no number
        bool owned;          // bound: the formatter lives outside the scratch area
        const char* text;    // literal text or option text
        size_t length;
        GmvArgFormatter* formatter;
    };
    static constexpr size_t kInlinePieces = 16;
    static constexpr size_t kScratchBytes = 512;
    static constexpr uint8_t kNamed = 255;

    bool AddPiece(const Piece& p);
    Piece& PieceAt(size_t i) { return i < kInlinePieces ? inline_[i] : overflow_[i - kInlinePieces]; }
    template <class Make>
    void Bind(Make make);
    void Init(GMemoryHeap* heap);

    int sink_;  // 0 GString, 1 GGrowString, 2 character buffer
    void* target_;
    size_t bufferSize_ = 0;
    GMemoryHeap* heap_;
    const GmvLocaleSignProvider* signs_ = nullptr;
    uint8_t currentArgument_ = 0;
    size_t totalLength_ = 0;
    Piece inline_[kInlinePieces];
    Piece* overflow_ = nullptr;
    size_t overflowCapacity_ = 0;
    size_t pieceCount_ = 0;
    alignas(16) unsigned char scratch_[kScratchBytes];
    size_t scratchUsed_ = 0;
};

// The kernel's bounded printf (the typed engine): truncates to the buffer and always ends
// it with a NUL; returns what the engine returns (-1 when the text did not fit).
int FormatV(char* buffer, size_t size, const char* format, std::span<const plat::FormatArg> args);

// True when every character of the UTF-8 text is white space (an empty text is; a NUL
// within the length is not).
bool IsAllWhiteSpace(const char* text, size_t length);
