#pragma once
// An element of an effect definition text: name, text, attributes and child elements. The
// children of one parent form a circular doubly linked list in document order; the parent
// points to the first. An element owns its attributes and children: destroying it destroys
// them. Elements and attributes are made only by the parser, in the document's storage,
// and so are their names, values and texts: the views stay valid while the document keeps
// the element (until Clear or its destruction), whatever becomes of the parsed text.
//
// The text: elements "<name attr=value ...>" closed by "/" inside the tag or by the exact
// end tag "</name>"; values quoted (no escapes) or bare; "<?...>" and "<!-...>" passed over
// (a comment ends at its first ">"); an element's text only before its first child;
// "&lt;" and "&gt;" are the only entities; names compare exactly. Nesting deeper than
// kMaxDepth fails like a cut text.
#include <string_view>

#include "engine/fx/FxXMLAttribute.h"

class FxXMLDoc;

class FxXMLNode {
public:
    static constexpr int kMaxDepth = 256;

    FxXMLNode() = default;
    virtual ~FxXMLNode();
    FxXMLNode(const FxXMLNode&) = delete;
    FxXMLNode& operator=(const FxXMLNode&) = delete;

    // Parses the element at `pos` (with its subtree), appends it to the parent's children
    // and returns the position after it; a declaration or comment is passed over (the
    // position after it). Null on failure (the document records it) and when the text holds
    // no further element.
    static const char16_t* Parse(FxXMLDoc* doc, const char16_t* pos, FxXMLNode* parent, int depth = 0);
    // The value of the first attribute named exactly `name`, or null.
    static const std::u16string_view* GetAttribute(const FxXMLNode* element, std::u16string_view name);

    std::u16string_view GetName() const { return m_strName; }
    std::u16string_view GetText() const { return m_strText; }
    FxXMLNode* GetFirstChild() const { return m_pFirstChild; }
    FxXMLAttribute* GetFirstAttribute() const { return m_pFirstAttribute; }
    FxXMLNode* GetNextSibling() const { return m_pNext; }
    FxXMLNode* GetPrevSibling() const { return m_pPrev; }
    // The child after `child`, null once the walk comes back to the first child.
    FxXMLNode* NextChild(const FxXMLNode* child) const;
    // Destroys every child; their memory goes back with the document's Clear.
    void DeleteChildren();

protected:
    void AppendChild(FxXMLNode* child);

private:
    // A tag or text found in the text: found once, then parsed.
    struct Item;
    static Item FindItem(const char16_t* from);
    static const char16_t* ParseItem(FxXMLDoc* doc, const Item& item, FxXMLNode* parent, int depth);

protected:

    std::u16string_view m_strName;
    std::u16string_view m_strText;
    FxXMLNode* m_pNext = nullptr;
    FxXMLNode* m_pPrev = nullptr;
    FxXMLNode* m_pFirstChild = nullptr;
    FxXMLAttribute* m_pFirstAttribute = nullptr;
};
