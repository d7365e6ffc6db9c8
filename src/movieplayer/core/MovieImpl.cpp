#include "movieplayer/core/MovieImpl.h"

#include "movieplayer/kernel/GmvMessageFormatter.h"
#include "movieplayer/script/GASStringTable.h"

MovieImpl::~MovieImpl() {
    for (size_t i = 0; i < topmost.GetSize(); ++i) topmost[i]->Release();
}

void MovieImpl::RemoveTopmost(GmvCharacter* character) {
    for (size_t i = 0; i < topmost.GetSize(); ++i) {
        if (topmost[i] != character) continue;
        for (size_t j = i + 1; j < topmost.GetSize(); ++j) topmost[j - 1] = topmost[j];
        topmost.Resize(topmost.GetSize() - 1);
        character->Release();
        return;
    }
}

bool MovieImpl::HasInputFocus() const { return HasFlag(Flag_HasFocus); }

bool MovieImpl::TakeChangedFlag(bool clear) {
    const bool changed = HasFlag(Flag_DisplayChanged);
    if (clear) SetFlag(Flag_DisplayChanged, false);
    return changed;
}

void MovieImpl::ReservedHook(uintptr_t, uintptr_t) {}
void MovieImpl::SetVerboseActions(bool on) { SetFlag(Flag_VerboseActions, on); }
void MovieImpl::SetQuietActionErrors(bool on) { SetFlag(Flag_QuietActionErrors, on); }

GASInternedString MovieImpl::NextInstanceName(GASStringTable* strings) {
    char buffer[48];
    GmvMessageFormatter formatter(buffer, sizeof(buffer));
    formatter.Parse("instance{0}");
    formatter.BindUInt(++instanceNameCounter);
    formatter.Finalize();
    return strings->Intern(buffer);
}
