/*
 * Implements the concrete parts of a movie instance. These are the counted top-most character
 * list, the IME candidate-list style block kept in the movie's heap, the flag accessors and the
 * instance-name counter. The host operations whose groups are not built yet are stubs here. They
 * answer false, 0 or nothing, and do not write their out parameters.
 */
#include "movieplayer/core/MovieImpl.h"

#include <new>

#include "movieplayer/core/GmvIMECandidateListStyle.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/kernel/GmvMessageFormatter.h"
#include "movieplayer/script/GASStringTable.h"

MovieImpl::~MovieImpl() {
    // Drops the one count the list holds for each top-most character.
    for (size_t i = 0; i < topmost.GetSize(); ++i) topmost[i]->Release();
    FreeIMECandidateListStyle();
}

void MovieImpl::SetIMECandidateListStyle(const GmvIMECandidateListStyle& style) {
    // The block is made only on first use. With no heap, or if allocation fails, the style is
    // silently not stored.
    if (!imeCandidateStyle_) {
        GMemoryHeap* heap = GetHeap();
        void* block = heap ? heap->Alloc(sizeof(GmvIMECandidateListStyle)) : nullptr;
        if (!block) return;
        imeCandidateStyle_ = new (block) GmvIMECandidateListStyle;
    }
    *imeCandidateStyle_ = style;
}

void MovieImpl::GetIMECandidateListStyle(GmvIMECandidateListStyle* out) const {
    *out = imeCandidateStyle_ ? *imeCandidateStyle_ : GmvIMECandidateListStyle();
}

void MovieImpl::FreeIMECandidateListStyle() {
    if (!imeCandidateStyle_) return;
    GMemoryHeap::FreeBlock(imeCandidateStyle_);
    // Cleared so that a second call, including the one from the destructor, does nothing.
    imeCandidateStyle_ = nullptr;
}


void MovieImpl::RemoveTopmost(GmvCharacter* character) {
    for (size_t i = 0; i < topmost.GetSize(); ++i) {
        if (topmost[i] != character) continue;
        // Shifting down keeps the display order. Only the first match is removed, and a character
        // not in the list leaves it unchanged.
        for (size_t j = i + 1; j < topmost.GetSize(); ++j) topmost[j - 1] = topmost[j];
        topmost.Resize(topmost.GetSize() - 1);
        // Released only after it is out of the list.
        character->Release();
        return;
    }
}

bool MovieImpl::HasInputFocus() const { return HasFlag(Flag_HasFocus); }

// TakeChangedFlag(false) only peeks. TakeChangedFlag(true) reports the change once and then resets
// it.
bool MovieImpl::TakeChangedFlag(bool clear) {
    const bool changed = HasFlag(Flag_DisplayChanged);
    if (clear) SetFlag(Flag_DisplayChanged, false);
    return changed;
}

// Takes no action; it only keeps its place among the operations.
void MovieImpl::ReservedHook(uintptr_t, uintptr_t) {}

bool MovieImpl::HasVariable(const char*) { return false; }
void MovieImpl::MakeString(GmvHostValue*, const char*) {}
void MovieImpl::MakeWideString(GmvHostValue*, const char16_t*) {}
void MovieImpl::MakeObject(GmvHostValue*, const char*, const GmvHostValue*, uint32_t) {}
void MovieImpl::MakeArray(GmvHostValue*) {}
void MovieImpl::MakeFunction(GmvHostValue*, GmvHostFunctionHandler*, void*) {}
bool MovieImpl::SetVariable(const char*, const GmvHostValue&, int) { return false; }
bool MovieImpl::GetVariable(GmvHostValue*, const char*) { return false; }
bool MovieImpl::SetArrayItems(int, const char*, uint32_t, const void*, uint32_t, int) { return false; }
bool MovieImpl::SetArrayLength(const char*, uint32_t, int) { return false; }
uint32_t MovieImpl::GetArrayLength(const char*) { return 0; }
bool MovieImpl::GetArrayItems(int, const char*, uint32_t, void*, uint32_t) { return false; }
bool MovieImpl::CallPath(const char*, GmvHostValue*, const char*, ...) { return false; }
bool MovieImpl::CallPathValues(const char*, GmvHostValue*, const GmvHostValue*, uint32_t) { return false; }
bool MovieImpl::CallPathArgs(const char*, GmvHostValue*, const char*, va_list) { return false; }
void MovieImpl::SetViewFrame(const GmvViewFrame&) {}
// Leaves *out as it was.
void MovieImpl::GetViewFrame(GmvViewFrame*) const {}
void MovieImpl::DrawFrame() {}
uint32_t MovieImpl::DeliverEvent(const GmvInputEvent&) { return 0; }
void MovieImpl::FeedMouse(float, float, uint32_t, uint32_t) {}
bool MovieImpl::TestPoint(float, float, int) { return false; }
void MovieImpl::SetCallResult(const GmvHostValue&) {}
// Only the flag word changes; nothing here reads these flags.
void MovieImpl::SetVerboseActions(bool on) { SetFlag(Flag_VerboseActions, on); }
void MovieImpl::SetQuietActionErrors(bool on) { SetFlag(Flag_QuietActionErrors, on); }

GASInternedString MovieImpl::NextInstanceName(GASStringTable* strings) {
    char buffer[48];
    GmvMessageFormatter formatter(buffer, sizeof(buffer));
    formatter.Parse("instance{0}");
    // Pre-incremented, so the first name is "instance1" and the counter holds the last number
    // used.
    formatter.BindUInt(++instanceNameCounter);
    formatter.Finalize();
    return strings->Intern(buffer);
}
