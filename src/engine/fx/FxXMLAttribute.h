#pragma once
// One attribute of a definition element; an element's attributes are a singly linked list
// in document order (duplicates kept), owned by the element.
#include "common/string/MoString.h"

struct FxXMLAttribute {
    MoString m_strName;
    MoString m_strValue;
    FxXMLAttribute* m_pNext = nullptr;
};
