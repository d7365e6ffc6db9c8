#pragma once
// Fixed-capacity narrow strings: a length and N characters holding a NUL-terminated text of
// at most N - 1 characters. Longer texts are cut, never written past the buffer.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "vegetation/core/FormatBounded.h"

namespace Dendra {

template <uint32_t N>
class CStrBufT {
public:
    static constexpr uint32_t c_uiMaxLength = N - 1;

    CStrBufT() { m_szBuffer[0] = '\0'; }
    CStrBufT(const char* text) { Assign(text); }
    CStrBufT(const CStrBufT& other) { *this = other; }
    virtual ~CStrBufT() = default;

    CStrBufT& operator=(const CStrBufT& other) {
        if (this != &other) {
            m_uiLength = other.m_uiLength;
            std::memcpy(m_szBuffer, other.m_szBuffer, m_uiLength + 1);
        }
        return *this;
    }
    CStrBufT& operator=(const char* text) {
        Assign(text);
        return *this;
    }

    // Takes the text up to its NUL; a null text gives the empty string.
    void Assign(const char* text) {
        if (!text) {
            Clear();
            return;
        }
        uint32_t n = 0;
        while (n < c_uiMaxLength && text[n] != '\0') ++n;
        SetChars(text, n);
    }
    // Takes a text from a fixed field of fieldBytes bytes: up to its NUL or the field's end.
    void AssignField(const char* field, size_t fieldBytes) {
        size_t n = 0;
        while (n < fieldBytes && n < c_uiMaxLength && field[n] != '\0') ++n;
        SetChars(field, uint32_t(n));
    }
    void Assign(std::string_view text) {
        SetChars(text.data(), uint32_t(text.size() < c_uiMaxLength ? text.size() : c_uiMaxLength));
    }
    // printf-style, at most N - 1 characters.
    template <class... Args>
    void Format(plat::AFormat<Args...> format, const Args&... args) {
        FormatBounded(m_szBuffer, N, format, args...);
        m_uiLength = uint32_t(std::strlen(m_szBuffer));
    }
    void Clear() {
        m_uiLength = 0;
        m_szBuffer[0] = '\0';
    }

    const char* c_str() const { return m_szBuffer; }
    std::string_view View() const { return std::string_view(m_szBuffer, m_uiLength); }
    uint32_t Length() const { return m_uiLength; }
    bool IsEmpty() const { return m_uiLength == 0; }
    bool operator==(const CStrBufT& other) const { return View() == other.View(); }
    bool operator==(const char* text) const { return text && View() == std::string_view(text); }

private:
    void SetChars(const char* text, uint32_t n) {
        std::memmove(m_szBuffer, text, n);
        m_szBuffer[n] = '\0';
        m_uiLength = n;
    }

    uint32_t m_uiLength = 0;
    char m_szBuffer[N];
};

using CStrBuf256 = CStrBufT<256>;
using CStrBuf1024 = CStrBufT<1024>;

}  // namespace Dendra
