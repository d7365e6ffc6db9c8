/*
 * Collects the place and remove tags scanned for a goto as one entry per depth, sorted by depth.
 * Each entry remembers the base tag and the tag that last set each property slot. Apply then reads
 * each distinct tag's place record once. It merges the properties and adds, moves, replaces or
 * removes the display objects in depth order.
 */
#include "movieplayer/core/GmvTimelineSnapshot.h"

#include <algorithm>

#include "movieplayer/core/GmvClipEventHandlers.h"
#include "movieplayer/core/GmvExecuteTag.h"
#include "movieplayer/core/GmvPlaceInfo.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/script/GASRunEnvironment.h"

int32_t GmvTimelineSnapshot::Find(int32_t depth) const {
    // upper_bound finds the first entry deeper than depth. The one before it is the newest entry
    // at this depth, because equal depths are kept in the order they were added.
    auto it = std::upper_bound(entries_.begin(), entries_.end(), depth,
                               [](int32_t d, const GmvSnapshotEntry& e) { return d < e.depth; });
    if (it == entries_.begin()) return -1;
    --it;
    return it->depth == depth ? int32_t(it - entries_.begin()) : -1;
}

GmvSnapshotEntry& GmvTimelineSnapshot::Insert(int32_t depth) {
    // Inserting after the equal depths lets a remove entry follow a kept place entry at the same
    // depth. It also makes Find return the newer entry.
    auto it = std::upper_bound(entries_.begin(), entries_.end(), depth,
                               [](int32_t d, const GmvSnapshotEntry& e) { return d < e.depth; });
    it = entries_.insert(it, GmvSnapshotEntry());
    it->depth = depth;
    return *it;
}

void GmvTimelineSnapshot::AddPlace(GmvExecuteTag* tag, uint32_t frame, int32_t depth, int placeKind,
                                   uint32_t carried) {
    const int32_t at = Find(depth);
    GmvSnapshotEntry* e = at >= 0 ? &entries_[size_t(at)] : nullptr;
    // An entry that is already removed counts as absent, so a later place adds a new entry after
    // it.
    if (e && !(e->flags & GmvSnapshotEntry::Flag_Removed)) {
        if (placeKind == GmvPlaceInfo::Place_Move || placeKind == GmvPlaceInfo::Place_Replace) {
            // Slot i follows presence bit i - 1. For example, carried = 0x5 rewrites only slots 1
            // and 3 and keeps the earlier tags elsewhere.
            for (uint32_t i = 1; i < GmvSnapshotEntry::kTagSlots; ++i)
                if (carried & (1u << (i - 1))) e->tags[i] = tag;
            if (placeKind == GmvPlaceInfo::Place_Replace) {
                e->createFrame = frame;
                // An entry placed in this range stays Kind_Place, so Apply still adds it rather
                // than replacing a character that does not exist yet.
                if (e->kind != GmvSnapshotEntry::Kind_Place) e->kind = GmvSnapshotEntry::Kind_Replace;
            }
        } else {
            // Any other kind, including -1, rewrites every slot. Repeating the first kind at an
            // occupied depth marks the entry updated.
            std::fill(std::begin(e->tags), std::end(e->tags), tag);
            e->createFrame = frame;
            if (placeKind < 0) e->flags |= GmvSnapshotEntry::Flag_Updated;
        }
        return;
    }
    GmvSnapshotEntry& n = Insert(depth);
    n.createFrame = frame;
    // -1 is stored as Kind_Place, and any other kind is stored as given.
    n.kind = uint8_t(placeKind < 0 ? GmvSnapshotEntry::Kind_Place : placeKind);
    std::fill(std::begin(n.tags), std::end(n.tags), tag);
}

bool GmvTimelineSnapshot::PlacesWithUnloadHandler(const GmvSnapshotEntry& entry) const {
    GmvPlaceInfo info;
    // False when there is no base tag or it yields no place record.
    if (!entry.tags[0] || !entry.tags[0]->GetPlaceInfo(&info, sprite_)) return false;
    return info.clipActions && info.clipActions->HandlesEvent(GmvEvent_Unload);
}

void GmvTimelineSnapshot::AddRemove(int32_t depth) {
    const int32_t at = Find(depth);
    if (at >= 0) {
        GmvSnapshotEntry& e = entries_[size_t(at)];
        // A depth whose newest entry is already a removal needs nothing more.
        if (e.kind == GmvSnapshotEntry::Kind_Remove) return;
        if (e.kind == GmvSnapshotEntry::Kind_Place && mode_ == Mode_Relative && PlacesWithUnloadHandler(e)) {
            // The character must exist for its onUnload to run: place it, then take it away.
            e.flags |= GmvSnapshotEntry::Flag_Removed;
        } else {
            // In absolute mode, a remove only drops what the range placed. Relative mode goes on
            // to add a removal that also reaches characters placed before the range.
            entries_.erase(entries_.begin() + at);
        }
    }
    if (mode_ != Mode_Relative) return;
    GmvSnapshotEntry& r = Insert(depth);
    r.kind = GmvSnapshotEntry::Kind_Remove;
    r.flags = GmvSnapshotEntry::Flag_Removed;
}

void GmvTimelineSnapshot::Apply() {
    for (const GmvSnapshotEntry& e : entries_) {
        if (e.kind == GmvSnapshotEntry::Kind_Remove) {
            // Removes whatever character is at the depth.
            sprite_->RemoveDisplayObject(e.depth, GmvSprite::kAnyCharacter);
            sprite_->MarkRootDirty();
            continue;
        }
        // Each distinct tag is read once; most entries hold a single tag in every slot.
        GmvPlaceInfo read[GmvSnapshotEntry::kTagSlots];
        bool ok[GmvSnapshotEntry::kTagSlots] = {};
        for (uint32_t i = 0; i < GmvSnapshotEntry::kTagSlots; ++i) {
            uint32_t j = 0;
            while (j < i && e.tags[j] != e.tags[i]) ++j;
            if (j < i) continue;
            if (e.tags[i]) ok[i] = e.tags[i]->GetPlaceInfo(&read[i], sprite_);
        }
        auto source = [&](uint32_t slot) -> const GmvPlaceInfo* {
            uint32_t j = 0;
            while (j < slot && e.tags[j] != e.tags[slot]) ++j;
            return ok[j] ? &read[j] : nullptr;
        };
        const GmvPlaceInfo* base = source(0);
        // An entry is skipped when its base tag yields no place record.
        if (!base) continue;
        GmvPlaceInfo place;
        place.depth = e.depth;
        place.name = base->name;
        place.clipActions = base->clipActions;
        place.placeKind = e.kind;
        for (uint32_t i = 1; i < GmvSnapshotEntry::kTagSlots; ++i) {
            const uint32_t bit = 1u << (i - 1);
            const GmvPlaceInfo* p = source(i);
            // A property is taken only when the record of the tag in its slot has that presence
            // bit. The bits are copied one at a time.
            if (!p || !(p->flags & bit)) continue;
            place.flags |= bit;
            switch (bit) {
            case GmvPlaceInfo::Has_CharacterId: place.characterId = p->characterId; break;
            case GmvPlaceInfo::Has_Matrix: place.matrix = p->matrix; break;
            case GmvPlaceInfo::Has_ColorTransform: place.colorTransform = p->colorTransform; break;
            case GmvPlaceInfo::Has_Ratio: place.ratio = p->ratio; break;
            case GmvPlaceInfo::Has_Filters: place.filters = p->filters; break;
            case GmvPlaceInfo::Has_ClipDepth: place.clipDepth = p->clipDepth; break;
            case GmvPlaceInfo::Has_BlendMode: place.blendMode = p->blendMode; break;
            default: break;
            }
        }
        GASInternedString name;
        // Without a run environment, the name stays an empty interned string. A null name is
        // interned as "".
        if (GASRunEnvironment* env = sprite_->QueryEnvironment())
            name = env->GetStrings()->Intern(place.name ? place.name : "");
        switch (e.kind) {
        case GmvSnapshotEntry::Kind_Move:
            sprite_->MoveDisplayObject(place);
            sprite_->MarkRootDirty();
            break;
        case GmvSnapshotEntry::Kind_Replace:
            sprite_->ReplaceDisplayObject(place, name);
            break;
        default:
            // Kind_Place entries are added with the frame that placed them as the creation frame.
            // Kind_Remove entries never reach this switch.
            sprite_->AddDisplayObject(place, name, place.clipActions, nullptr, int32_t(e.createFrame),
                                      GmvSprite::Add_Timeline);
            break;
        }
    }
}
