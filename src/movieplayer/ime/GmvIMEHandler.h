#pragma once
// The composition handler of the window-message input methods: turns the window's
// input-method messages into edits of the composing text field, through the manager, and
// carries out the script operations (open status, conversion mode, composition string).
#include <cstdint>
#include <string>

#include "movieplayer/kernel/GString.h"
#include "platform/input/Ime.h"

class GmvIME;
struct GmvInputEvent;

class GmvIMEHandlerXP {
public:
    GmvIMEHandlerXP(GmvIME* manager, plat::HWND window) : manager_(manager), window_(window) {}

    void SetKind(int32_t kind) { kind_ = kind; }
    int32_t GetKind() const { return kind_; }
    void SetOpenFlag(bool open) { open_ = open; }
    void SetIMEFileVersion(uint32_t version) { imeFileVersion_ = version; }

    uint32_t OnStartComposition(uintptr_t wParam, intptr_t lParam, bool option);
    void OnComposition(uintptr_t wParam, intptr_t lParam, uint32_t option);
    void OnEndComposition(uintptr_t wParam, intptr_t lParam, bool option);
    // Candidates are shown by the platform's own window: nothing here takes them.
    uint32_t OnCandidateNotify(uint32_t, uintptr_t, intptr_t, uint32_t) { return 0; }
    void OnOtherNotify(uint32_t, uintptr_t, intptr_t) {}
    void OnKeyEvent(const GmvInputEvent& event);
    void FinalizeComposition();
    void ResetComposition();
    void SelectCandidate(int32_t) {}
    void EnableIME(bool allowed);

    bool SetOpenStatus(bool open);
    bool GetOpenStatus();
    bool SetCompositionString(const char* text);
    void GetInputLanguageName(GString* out) const;
    bool SetConversionMode(int32_t mode);
    GString GetConversionMode();

    int32_t GetCompositionLength() const { return compositionLength_; }
    int32_t GetClauseOffset() const { return clauseOffset_; }
    const std::u16string& GetReading() const { return reading_; }

private:
    // The window's context, or its default one associated for the call; 0 when none.
    plat::HIMC TakeContext(bool* associated);
    void ReleaseContext(plat::HIMC himc, bool associated);
    // `work` on the window's context (its default one for the call when it has none);
    // `fallback` without any.
    template <typename Work>
    bool WithContext(bool fallback, Work work) {
        bool associated;
        const plat::HIMC himc = TakeContext(&associated);
        if (!himc) return fallback;
        const bool result = work(himc);
        ReleaseContext(himc, associated);
        return result;
    }
    bool ApplyConversionMode(plat::HIMC himc, int32_t mode);
    void ReadCompositionString(plat::HIMC himc);
    static bool ReadString(plat::HIMC himc, uint32_t index, std::u16string* out);

    GmvIME* manager_;
    plat::HWND window_;
    int32_t kind_ = 0x2000000;
    bool open_ = false;
    bool koreanInsert_ = false;
    int32_t compositionLength_ = 0;
    int32_t clauseOffset_ = 0;
    int32_t targetClause_ = 1;
    bool startFromOne_ = false;
    std::u16string reading_;
    // What the field shows of the composition: committed when the result cannot be read.
    std::u16string shown_;
    char16_t lastKey_ = 0;
    bool inKeySequence_ = false;
    bool sawUIMessage_ = false;
    uint32_t imeFileVersion_ = 0;
};
