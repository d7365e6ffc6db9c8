#pragma once
// A small, forgiving XML reader for the game's own description files (sound tables,
// animation events, character options). The file's bytes become UTF-16 text, the text an
// element tree with attributes and text, walked by child name.
//
// Grammar: an element is "<" name attributes ">" text child* "</" name ">" or
// "<" name attributes "/>"; a tag runs from "<" to its first ">"; attributes are
// name "=" value, where a value is a double-quoted string or a bare token, and a token is a
// run of characters above U+0020 other than "/" and "=", or one "/" or "=". "<?...>" and
// "<!-...>" are passed over. No namespaces, CDATA or DTD; "&lt;" and "&gt;" are the only
// entities. Names compare exactly, case included.
//
// The first error leaves its message in the document (one of the messages below) and stops
// the parse; elements added before it stay. A text that ends inside an element stops it
// without a message.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/string/MoString.h"

// The bytes of a file as UTF-16: after the mark FF FE the rest is UTF-16LE; otherwise an
// optional mark EF BB BF is passed over and the rest is UTF-8 (a malformed sequence gives
// U+FFFD for its first byte, characters beyond the BMP give surrogate pairs).
MoString MiniXMLDecodeText(const uint8_t* bytes, size_t length);

extern const char16_t kMiniXMLErrorNotATag[];
extern const char16_t kMiniXMLErrorAttribute[];
extern const char16_t kMiniXMLErrorEndTag[];

struct MiniXMLAttribute {
    MoString name;
    MoString value;
};

class MiniXMLDoc;
class MiniXMLNode;

// A position among a node's children. FindChild starts its search at the current child, or
// after it once the iterator has found something.
struct MiniXMLIterator {
    MiniXMLNode* parent = nullptr;
    size_t index = 0;
    bool searchAfter = false;

    bool IsValid() const;
    bool IsEnded() const { return !IsValid(); }
    MiniXMLNode* Get() const;
    // The current child's name (empty when ended).
    const MoString& GetName() const;
};

class MiniXMLNode {
public:
    // Elements nested deeper than this stop the parse without a message.
    static constexpr int kMaxDepth = 1000;

    MiniXMLNode() = default;
    explicit MiniXMLNode(MoString name) : name_(std::move(name)) {}
    MiniXMLNode(const MiniXMLNode&) = delete;
    MiniXMLNode& operator=(const MiniXMLNode&) = delete;

    const MoString& GetName() const { return name_; }
    // The character data right inside the element, up to its first child or its end tag.
    const MoString& GetText() const { return text_; }
    const std::vector<MiniXMLAttribute>& GetAttributes() const { return attributes_; }
    size_t GetChildCount() const { return children_.size(); }
    MiniXMLNode* GetChild(size_t n) const { return n < children_.size() ? children_[n].get() : nullptr; }

    MiniXMLIterator Begin() { return MiniXMLIterator{this, 0, false}; }
    // Moves to the next child; false (and ended) after the last.
    static bool Next(MiniXMLIterator& it);
    // The next child named exactly `name`, or an ended iterator.
    static MiniXMLIterator FindChild(MiniXMLIterator it, const MoString& name);
    // The value of the first attribute named exactly `name`, or null.
    static const MoString* GetAttribute(const MiniXMLNode* node, const MoString& name);

    // Parses one element at `pos` into the parent's children (or passes over a declaration
    // or comment) and returns the position after it; nothing on an error.
    static std::optional<size_t> Parse(std::u16string_view text, size_t pos, MiniXMLNode& parent, MiniXMLDoc& doc,
                                       int depth = 0);

private:
    MoString name_;
    MoString text_;
    std::vector<MiniXMLAttribute> attributes_;
    std::vector<std::unique_ptr<MiniXMLNode>> children_;
};

class MiniXMLDoc {
public:
    // Parses elements one after another into the root until the text (up to its first zero
    // unit) ends or an element fails; true when the root then has at least one child.
    bool ParseAll(const MoString& text);
    MiniXMLNode& Root() { return root_; }
    // The message of the first error, or null.
    const char16_t* GetError() const { return error_; }
    void SetError(const char16_t* message) {
        if (!error_) error_ = message;
    }

private:
    MiniXMLNode root_;
    const char16_t* error_ = nullptr;
};
