/*
 * Keeps load counts per (binding, foreign) pair. Each record holds a reference to its binding. The
 * list hands out references through Join, and on Refresh it rereads the counts of the records
 * clips still share and releases those only the list holds.
 */
#include "movieplayer/core/GmvLoadProgress.h"

#include "movieplayer/load/GmvBindingData.h"
#include "movieplayer/load/GmvMovieBinding.h"

GmvLoadProgress::GmvLoadProgress(GmvMovieBinding* binding, bool foreign) : binding_(binding), foreign_(foreign) {
    binding_->AddRef();
    Refresh();
}

GmvLoadProgress::~GmvLoadProgress() { binding_->Release(); }

void GmvLoadProgress::Refresh() {
    GmvBindingData* data = binding_->GetBindingData();
    // A binding without binding data yet reads as zero bytes.
    bytesLoaded_ = data ? data->GetBytesBound() : 0;
    framesLoaded_ = foreign_ ? 0 : binding_->GetLoadingFrame();
}

GmvLoadProgressList::~GmvLoadProgressList() {
    for (GmvLoadProgress* r : records_) r->Release();
}

GmvLoadProgress* GmvLoadProgressList::Join(GmvMovieBinding* binding, bool foreign) {
    if (!binding) return nullptr;
    for (GmvLoadProgress* r : records_) {
        if (r->GetBinding() == binding && r->IsForeign() == foreign) {
            r->AddRef();
            return r;
        }
    }
    auto* made = new GmvLoadProgress(binding, foreign);
    records_.push_back(made);
    made->AddRef();
    return made;
}

void GmvLoadProgressList::Refresh() {
    size_t kept = 0;
    for (GmvLoadProgress* r : records_) {
        // A count of 1 is the list's own reference, so no clip uses this record any more.
        if (r->GetRefCount() == 1) {
            r->Release();
            continue;
        }
        r->Refresh();
        records_[kept++] = r;
    }
    records_.resize(kept);
}
