/*
 * Implements the movie data key. MakeDataKey packs the URL, the opener, the modification time, the
 * image maker and the state into a counted record, and the record's address becomes the key's data
 * word. The single static interface reads that word back to count references, hash, compare and
 * name the key. Keys that compare equal always hash alike, because both operations use the same
 * five fields.
 */
#include "movieplayer/load/GmvMovieDataKey.h"

#include "movieplayer/kernel/GString.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvImageMaker.h"

namespace {

struct DataKeyData : GRefCountImpl {
    GString url;
    GCountedRef<GmvFileOpener> opener;
    int64_t modifyTime = 0;
    GCountedRef<GmvImageMaker> imageMaker;
    GCountedRef<GmvStateRefBase> state26;
};

// Each data word reaching the interface is the address of a DataKeyData made by MakeDataKey.
const DataKeyData* Data(uintptr_t data) { return reinterpret_cast<const DataKeyData*>(data); }

}  // namespace

const GmvMovieDataKey& GmvMovieDataKey::Interface() {
    static const GmvMovieDataKey keys;
    return keys;
}

void GmvMovieDataKey::AddRef(uintptr_t data) const { const_cast<DataKeyData*>(Data(data))->AddRef(); }

void GmvMovieDataKey::Release(uintptr_t data) const { const_cast<DataKeyData*>(Data(data))->Release(); }

uint32_t GmvMovieDataKey::HashOf(uintptr_t data) const {
    const DataKeyData* d = Data(data);
    // The three pointers count only by identity. Their XOR is folded with a copy shifted 7 bits,
    // then mixed with the low 32 bits of the time and a URL hash seeded with 5381.
    const uintptr_t b = reinterpret_cast<uintptr_t>(d->state26.Get()) ^
                        reinterpret_cast<uintptr_t>(d->imageMaker.Get()) ^ reinterpret_cast<uintptr_t>(d->opener.Get());
    const uint32_t url = GString::HashBytes(d->url.ToCStr(), d->url.GetSize(), 5381);
    return uint32_t((b >> 7) ^ uint32_t(uint64_t(d->modifyTime)) ^ b) ^ url;
}

bool GmvMovieDataKey::SameKey(uintptr_t data, const GmvIndirectRef& other) const {
    // The interface is checked first, so that the other key's data word can safely be read as a
    // DataKeyData.
    if (other.GetKeyInterface() != this) return false;
    const DataKeyData* a = Data(data);
    const DataKeyData* b = Data(other.GetKeyData());
    return a->opener.Get() == b->opener.Get() && a->imageMaker.Get() == b->imageMaker.Get() &&
           a->modifyTime == b->modifyTime && a->state26.Get() == b->state26.Get() && a->url == b->url;
}

const char* GmvMovieDataKey::UrlOf(uintptr_t data) const { return Data(data)->url.ToCStr(); }

bool MakeDataKey(GmvIndirectRef* out, const char* url, GmvFileOpener* opener, int64_t modifyTime,
                 GmvImageMaker* imageMaker, GmvStateRefBase* state26) {
    auto* d = new DataKeyData;
    if (!d) {
        *out = GmvIndirectRef();
        return false;
    }
    // A null URL is stored as an empty string, so UrlOf never answers null.
    d->url = url ? url : "";
    d->opener = GCountedRef<GmvFileOpener>(opener);
    d->modifyTime = modifyTime;
    d->imageMaker = GCountedRef<GmvImageMaker>(imageMaker);
    d->state26 = GCountedRef<GmvStateRefBase>(state26);
    *out = GmvIndirectRef(&GmvMovieDataKey::Interface(), reinterpret_cast<uintptr_t>(d));
    d->Release();  // the key holds it now
    return true;
}
