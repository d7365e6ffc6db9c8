/*
 * Maps tag types to loader functions in a fixed 95-entry array, and every lookup and store goes
 * through IndexOf. Types 0 to 84 index directly and 1000 to 1009 follow at 85 to 94. Default
 * builds its table once, on its first call: it sets a few no-op and action loaders, then lets each
 * subsystem install its own. The free GetTagLoader reads that table.
 */
#include "movieplayer/load/GmvTagTable.h"

#include "movieplayer/core/GmvButtonCharacterDef.h"
#include "movieplayer/font/GmvFontTagLoaders.h"
#include "movieplayer/load/GmvImageTagLoaders.h"
#include "movieplayer/load/GmvTagLoaders.h"
#include "movieplayer/script/GASActionTags.h"
#include "movieplayer/shape/GmvShape.h"
#include "movieplayer/text/GmvStaticText.h"
#include "movieplayer/text/GmvTextFieldDef.h"

GmvTagTable::GmvTagTable() {
    for (GmvTagLoaderFunc& f : loaders_) f = nullptr;
}

int GmvTagTable::IndexOf(uint32_t type) {
    if (type <= 84) return int(type);
    // Types 1000 to 1009 follow the 85 low entries, so 1004 lands at 85 + 4 = 89; 85 or 999 has no
    // entry.
    if (type >= 1000 && type <= 1009) return int(85 + (type - 1000));
    return -1;
}

bool GmvTagTable::GetTagLoader(uint32_t type, GmvTagLoaderFunc* out) const {
    const int i = IndexOf(type);
    // An entry holding null counts as no loader; `out` may be null just to test for one.
    if (i < 0 || !loaders_[i]) return false;
    if (out) *out = loaders_[i];
    return true;
}

bool GmvTagTable::SetTagLoader(uint32_t type, GmvTagLoaderFunc loader) {
    const int i = IndexOf(type);
    if (i < 0) return false;
    loaders_[i] = loader;
    return true;
}

void Gmv_NoOpTagLoader(GmvLoadRun*, const GmvTagDesc&) {}

namespace {

GmvTagTable MakeDefaultTable() {
    GmvTagTable t;
    t.SetTagLoader(0, Gmv_NoOpTagLoader);     // End: the loop ends on it
    t.SetTagLoader(12, Gmv_LoadDoActionTag);
    t.SetTagLoader(24, Gmv_NoOpTagLoader);    // Protect
    t.SetTagLoader(59, Gmv_LoadDoInitActionTag);
    t.SetTagLoader(1000, Gmv_NoOpTagLoader);  // the exporter record, read with the header
    // The installers run after the entries above, so one that sets the same type replaces it.
    Gmv_InstallControlTagLoaders(&t);
    Gmv_InstallImageTagLoaders(&t);
    Gmv_InstallShapeLoaders(&t);
    Gmv_InstallButtonLoaders(&t);
    Gmv_InstallFontLoaders(&t);
    Gmv_InstallTextFieldLoaders(&t);
    Gmv_InstallStaticTextLoaders(&t);
    return t;
}

}  // namespace

const GmvTagTable& GmvTagTable::Default() {
    static const GmvTagTable table = MakeDefaultTable();
    return table;
}

bool GetTagLoader(uint32_t type, GmvTagLoaderFunc* out) { return GmvTagTable::Default().GetTagLoader(type, out); }
