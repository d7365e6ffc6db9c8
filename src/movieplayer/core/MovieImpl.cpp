#include "movieplayer/core/MovieImpl.h"

#include "movieplayer/kernel/GmvMessageFormatter.h"
#include "movieplayer/script/GASStringTable.h"

MovieImpl::~MovieImpl() = default;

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
