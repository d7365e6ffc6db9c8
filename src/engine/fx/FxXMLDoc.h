#pragma once
// A parsed effect definition text: itself an element whose children are the text's
// top-level elements, and the message of the last failure. The elements and attributes of
// the tree live in the document's own storage, taken in large blocks and given back all at
// once by Clear: a definition file has thousands of them, made together and dropped
// together.
#include <memory_resource>
#include <new>
#include <string_view>
#include <utility>

#include "engine/fx/FxXMLNode.h"

extern const char16_t kFxXMLErrorNotATag[];
extern const char16_t kFxXMLErrorAttribute[];
extern const char16_t kFxXMLErrorEndTag[];

class FxXMLDoc : public FxXMLNode {
public:
    FxXMLDoc() = default;
    ~FxXMLDoc() override { Clear(); }

    // Deletes every element and forgets the failure.
    void Clear();
    // Parses the top-level elements one after another until the text ends or a parse
    // fails. True when nothing failed and at least one element was read.
    bool ParseText(const char16_t* text);

    // One of the three messages, or null (also for a cut text).
    const char16_t* GetError() const { return m_pError; }
    // A parse failed, with or without a message.
    bool HasFailed() const { return m_bFailed; }
    void RecordFailure(const char16_t* message);

    // An element or attribute in the document's storage; it is destroyed by its owner
    // (FxXMLNode::Destroy) and its memory goes back with Clear.
    template <class T, class... Args>
    T* Make(Args&&... args) {
        return new (storage_.allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    }

    // `raw` copied into the storage, with "&lt;" and "&gt;" replaced when `ampersand` says
    // it may hold an "&" (every name, value and text is built through here).
    std::u16string_view KeepText(std::u16string_view raw, bool ampersand);

private:
    std::pmr::monotonic_buffer_resource storage_;
    const char16_t* m_pError = nullptr;
    bool m_bFailed = false;
};
