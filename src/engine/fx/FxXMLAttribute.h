#pragma once
// One attribute of a definition element; an element's attributes are a singly linked list
// in document order (duplicates kept), owned by the element. Its name and value are texts
// in the document's storage (see FxXMLDoc), so an attribute needs no destruction.
#include <string_view>
#include <type_traits>

struct FxXMLAttribute {
    std::u16string_view m_strName;
    std::u16string_view m_strValue;
    FxXMLAttribute* m_pNext = nullptr;
};
static_assert(std::is_trivially_destructible_v<FxXMLAttribute>);
