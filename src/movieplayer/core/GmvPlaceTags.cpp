// The placement, removal and background-colour tags as a frame executes them. Stored
// bodies are read through bounds: a body cut short places what it names up to the cut, and
// clip actions that run past the body end the handler list with a warning.
#include <cstring>

#include "movieplayer/core/GmvClipEventHandlers.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvPlaceInfo.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/core/GmvTimelineDef.h"
#include "movieplayer/load/GmvControlTags.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvStream.h"
#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/script/GASRunEnvironment.h"

namespace {

// Little-endian fields of a stored body, never past its end.
class BodyReader {
public:
    BodyReader(const uint8_t* data, uint32_t size, uint32_t at = 0) : data_(data), size_(size), pos_(at) {}
    bool Has(uint32_t n) const { return !failed_ && pos_ <= size_ && size_ - pos_ >= n; }
    uint8_t U8() {
        if (!Has(1)) return Fail();
        return data_[pos_++];
    }
    uint16_t U16() {
        if (!Has(2)) return Fail();
        const uint16_t v = uint16_t(data_[pos_] | data_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    uint32_t U32() {
        if (!Has(4)) return Fail();
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | data_[pos_ + uint32_t(i)];
        pos_ += 4;
        return v;
    }
    // The NUL-terminated text at the position; null when no NUL lies inside the body.
    const char* String() {
        if (failed_ || pos_ >= size_) return Fail(), nullptr;
        const void* nul = std::memchr(data_ + pos_, 0, size_ - pos_);
        if (!nul) return Fail(), nullptr;
        const char* s = reinterpret_cast<const char*>(data_ + pos_);
        pos_ = uint32_t(static_cast<const uint8_t*>(nul) - data_) + 1;
        return s;
    }
    void Matrix(GMatrix2D* m) {
        GmvDataBitReader r(data_, size_, pos_);
        r.ReadMatrix(m);
        r.Align();
        Take(r);
    }
    void Cxform(GmvColorTransform* cx, bool alpha) {
        GmvDataBitReader r(data_, size_, pos_);
        if (alpha)
            r.ReadCxformRgba(cx);
        else
            r.ReadCxformRgb(cx);
        r.Align();
        Take(r);
    }
    void Skip(uint32_t n) {
        if (!Has(n)) {
            Fail();
            return;
        }
        pos_ += n;
    }
    uint32_t Position() const { return pos_; }
    uint32_t Size() const { return size_; }
    bool Failed() const { return failed_; }
    const uint8_t* At() const { return data_ + pos_; }

private:
    uint8_t Fail() {
        failed_ = true;
        return 0;
    }
    void Take(const GmvDataBitReader& r) {
        if (r.HasFailed() || r.GetBytePosition() > size_)
            failed_ = true;
        else
            pos_ = uint32_t(r.GetBytePosition());
    }
    const uint8_t* data_;
    uint32_t size_;
    uint32_t pos_;
    bool failed_ = false;
};

// Filters are not kept: their records are stepped over to reach what follows.
void SkipFilters(BodyReader& in) {
    const uint8_t count = in.U8();
    for (uint32_t i = 0; i < count && !in.Failed(); ++i) {
        switch (in.U8()) {
        case 0: in.Skip(23); break;
        case 1: in.Skip(9); break;
        case 2: in.Skip(15); break;
        case 3: in.Skip(27); break;
        case 4:
        case 7: {
            const uint8_t colors = in.U8();
            in.Skip(uint32_t(colors) * 5 + 19);
            break;
        }
        case 5: {
            const uint8_t x = in.U8(), y = in.U8();
            in.Skip(8 + uint32_t(x) * y * 4 + 5);
            break;
        }
        case 6: in.Skip(80); break;
        default: in.Skip(in.Size()); break;
        }
    }
}

GmvClipActionArray* ParseClipActions(BodyReader& in, bool wideEvents, GmvLogSink* log) {
    auto* actions = new GmvClipActionArray;
    in.U16();  // reserved
    if (wideEvents)
        in.U32();
    else
        in.U16();
    bool warned = false;
    auto warn = [&](const char* what) {
        if (warned) return;
        warned = true;
        if (log) log->LogWarning("PlaceObject: clip actions %s; the handler list ends there\n", what);
    };
    for (;;) {
        if (!in.Has(wideEvents ? 4 : 2)) {
            warn("have no terminating event word");
            break;
        }
        const uint32_t events = wideEvents ? in.U32() : in.U16();
        if (events == 0) break;
        if (!in.Has(4)) {
            warn("are cut inside a record");
            break;
        }
        uint32_t length = in.U32();
        uint8_t key = 0;
        if (events & GmvEvent_KeyPress) {
            if (length == 0 || !in.Has(1)) {
                warn("are cut inside a record");
                break;
            }
            key = in.U8();
            --length;
        }
        if (!in.Has(length)) {
            warn("run past the end of the tag");
            break;
        }
        GASActionData* data = new GASActionData(in.At(), length);
        actions->Add(events, key, data);
        data->Release();
        in.Skip(length);
    }
    return actions;
}

GASInternedString NameIn(GmvSprite* sprite, const char* name) {
    GASRunEnvironment* env = sprite->QueryEnvironment();
    if (!env) return GASInternedString();
    return env->GetStrings()->Intern(name ? name : "");
}

void PlaceInto(GmvSprite* sprite, const GmvPlaceInfo& info, uint32_t flags) {
    switch (info.placeKind) {
    case GmvPlaceInfo::Place_Move:
        sprite->MoveDisplayObject(info);
        break;
    case GmvPlaceInfo::Place_Replace:
        sprite->ReplaceDisplayObject(info, NameIn(sprite, info.name));
        break;
    default:
        sprite->AddDisplayObject(info, NameIn(sprite, info.name), info.clipActions, nullptr, -1,
                                 flags & GmvSprite::Add_Timeline);
        break;
    }
}

}  // namespace

bool GmvPlaceObjectTag::ReadPlaceInfo(GmvPlaceInfo* out) const {
    BodyReader in(GetData(), length_);
    out->characterId = in.U16();
    out->depth = in.U16();
    out->flags = GmvPlaceInfo::Has_CharacterId;
    if (in.Failed()) return false;
    in.Matrix(&out->matrix);
    out->flags |= GmvPlaceInfo::Has_Matrix;
    if (hasCxform_ && !in.Failed()) {
        in.Cxform(&out->colorTransform, false);
        if (!in.Failed()) out->flags |= GmvPlaceInfo::Has_ColorTransform;
    }
    out->placeKind = GmvPlaceInfo::Place_Add;
    return true;
}

void GmvPlaceObjectTag::Execute(GmvSprite* sprite, uint32_t flags) {
    GmvPlaceInfo info;
    if (!sprite || !ReadPlaceInfo(&info)) return;
    PlaceInto(sprite, info, flags);
}

uint32_t GmvPlaceObject2Tag::GetPlaceType() const {
    const uint8_t f = GetPlaceFlags();
    if (!(f & 0x01)) return GmvPlaceInfo::Place_Add;
    return (f & 0x02) ? GmvPlaceInfo::Place_Replace : GmvPlaceInfo::Place_Move;
}

bool GmvPlaceObject2Tag::ReadPlaceInfo(GmvPlaceInfo* out, GmvSprite* sprite) {
    BodyReader in(GetData(), length_);
    const uint8_t f = in.U8();
    if (f & 0x80) in.Skip(kClipActionSlotSize);
    const uint8_t f2 = IsPlaceObject3() ? in.U8() : 0;
    out->depth = in.U16();
    if (in.Failed()) return false;
    out->placeKind = GetPlaceType();
    out->flags = GmvPlaceInfo::Has_PlaceKind;
    if (f & 0x02) {
        out->characterId = in.U16();
        if (!in.Failed()) out->flags |= GmvPlaceInfo::Has_CharacterId;
    }
    if ((f & 0x04) && !in.Failed()) {
        in.Matrix(&out->matrix);
        if (!in.Failed()) out->flags |= GmvPlaceInfo::Has_Matrix;
    }
    if ((f & 0x08) && !in.Failed()) {
        in.Cxform(&out->colorTransform, true);
        if (!in.Failed()) out->flags |= GmvPlaceInfo::Has_ColorTransform;
    }
    if ((f & 0x10) && !in.Failed()) {
        const uint16_t ratio = in.U16();
        if (!in.Failed()) {
            out->ratio = float(ratio) / 65535.0f;
            out->flags |= GmvPlaceInfo::Has_Ratio;
        }
    }
    if ((f & 0x20) && !in.Failed()) out->name = in.String();
    if ((f & 0x40) && !in.Failed()) {
        out->clipDepth = in.U16();
        if (!in.Failed()) out->flags |= GmvPlaceInfo::Has_ClipDepth;
    }
    if (IsPlaceObject3() && !in.Failed()) {
        if (f2 & 0x01) SkipFilters(in);
        if ((f2 & 0x02) && !in.Failed()) {
            uint8_t mode = in.U8();
            if (mode == 0 || mode > 14) mode = 1;
            if (!in.Failed()) {
                out->blendMode = mode;
                out->flags |= GmvPlaceInfo::Has_BlendMode;
            }
        }
        if (f2 & 0x04) in.U8();
    }
    if (!(f & 0x80) || in.Failed() || !sprite) return true;
    auto* def = static_cast<GmvTimelineDef*>(sprite->QueryDefinition());
    if (!def) return true;
    uint32_t slot = GetClipActionSlot();
    if (!def->GetClipActions(slot)) {
        const bool wide = IsPlaceObject3() || GetVersionClass() >= 6;
        slot = def->AddClipActions(ParseClipActions(in, wide, sprite->QueryLog()));
        SetClipActionSlot(slot);
    }
    out->clipActions = def->GetClipActions(slot);
    return true;
}

void GmvPlaceObject2Tag::Execute(GmvSprite* sprite, uint32_t flags) {
    GmvPlaceInfo info;
    if (!sprite || !ReadPlaceInfo(&info, sprite)) return;
    PlaceInto(sprite, info, flags);
}

void GmvRemoveObjectTag::Execute(GmvSprite* sprite, uint32_t) {
    if (sprite) sprite->RemoveDisplayObject(Depth, CharacterId);
}

void GmvRemoveObject2Tag::Execute(GmvSprite* sprite, uint32_t) {
    if (sprite) sprite->RemoveDisplayObject(Depth, GmvSprite::kAnyCharacter);
}

void GmvSetBackgroundColorTag::Execute(GmvSprite* sprite, uint32_t) {
    if (!sprite || sprite->GetLevel() != 0) return;
    auto* root = dynamic_cast<GmvMovieRoot*>(sprite->QueryMovieRoot());
    if (!root || root->HasFlag(MovieImpl::Flag_BackgroundFromFile)) return;
    GColor c = Color;
    c.Alpha = uint8_t(int(root->GetBackdropAlpha() * 255.0f + 0.5f));
    root->SetBackgroundColor(c);
    root->SetFlag(MovieImpl::Flag_BackgroundFromFile, true);
}
