#pragma once
// The composition handler of the window-message input methods: turns the window's
// input-method messages into edits of the composing text field, through the manager, and
// carries out the script operations (open status, conversion mode, composition string).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "movieplayer/ime/GmvIMECandidateList.h"
#include "movieplayer/kernel/GString.h"
#include "platform/input/Ime.h"

class GmvIME;
class MovieImpl;
struct GmvIMECandidateListStyle;
struct GmvInputEvent;

class GmvIMEHandlerXP {
public:
    GmvIMEHandlerXP(GmvIME* manager, plat::HWND window);
    ~GmvIMEHandlerXP();

    void SetMovie(MovieImpl* movie);
    // The candidate-list level's target path; none until it is loaded.
    void SetCandidateListPath(const char* path);
    const GString& GetCandidateListPath() const { return candidateListPath_; }
    GmvIMECandidateList& GetCandidateList() { return candidateList_; }
    // Commands of the candidate-list movie for the list; false for any other.
    bool DispatchListCommand(MovieImpl* movie, const char* command, const char* parameter);
    void SetCandidateListStyle(const GmvIMECandidateListStyle& style);

    void SetKind(int32_t kind) { kind_ = kind; }
    int32_t GetKind() const { return kind_; }
    void SetOpenFlag(bool open) { open_ = open; }
    void SetIMEFileVersion(uint32_t version) { imeFileVersion_ = version; }

    uint32_t OnStartComposition(uintptr_t wParam, intptr_t lParam, bool option);
    void OnComposition(uintptr_t wParam, intptr_t lParam, uint32_t option);
    void OnEndComposition(uintptr_t wParam, intptr_t lParam, bool option);
    uint32_t OnCandidateNotify(uint32_t message, uintptr_t wParam, intptr_t lParam, uint32_t option);
    void OnOtherNotify(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void OnKeyEvent(const GmvInputEvent& event);
    void FinalizeComposition();
    void ResetComposition();
    void SelectCandidate(int32_t row);
    void CreateCandidateList(uint32_t index);
    void UpdateCandidateList(uint32_t index);
    void RepositionCandidateWindow(int32_t offset);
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
    int32_t GetPageStart() const { return pageStart_; }
    int32_t GetVisibleRows() const { return visibleRows_; }
    bool IsCandidateListShown() const { return candidateListShown_; }
    bool CandidatesStartFromOne() const { return startFromOne_; }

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
    struct Candidates {
        int32_t count = 0, selection = 0, pageStart = 0, pageSize = 0;
        std::vector<std::string> items;  // UTF-8
    };
    // False when the input method has no list.
    bool ReadCandidateList(uint32_t index, Candidates* out);
    void FillCandidateList(uint32_t index, bool create);
    bool SelectsByNumber() const;
    void UpdateReadingWindow(uintptr_t messageCharacter, const std::vector<uint8_t>& attributes,
                             const std::u16string& imeReading);
    // The box of the character where the target clause begins (offset from the composition's end).
    bool AnchorBox(int32_t offset, int32_t* left, int32_t* bottom, int32_t* height);
    void ShowInputWindow(const std::u16string& text, bool withHeight);
    void TranslateKey(const GmvInputEvent& event);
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
    // What the phonetic kinds make of the last key for the input window.
    char16_t readingSymbol_ = 0;
    int32_t readingSlot_ = 0;
    std::u16string phoneticSlots_ = u"    ";
    GmvIMECandidateList candidateList_;
    GString candidateListPath_;
    MovieImpl* movie_ = nullptr;
    int32_t pageStart_ = 0;
    int32_t pageSize_ = 0;
    int32_t candidateCount_ = 0;
    int32_t visibleRows_ = 0;
    bool candidateListShown_ = false;
    bool inKeySequence_ = false;
    bool sawUIMessage_ = false;
    uint32_t imeFileVersion_ = 0;
};
