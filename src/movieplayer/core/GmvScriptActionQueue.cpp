/*
 * Queued script work lives in entries that are pooled on a free list and linked into one of six
 * singly linked lists, each tracked by its first, insertion-point and last entries. InsertEntry
 * links a new entry after the insertion point and stamps it with the current generation, so a run
 * of inserts keeps its order. ExecuteAll takes entries list by list and starts again at list 0
 * once a new generation has begun, while ExecuteGeneration takes only the entries that match an
 * id. Each entry taken is run and then recycled, which drops its references.
 */
#include "movieplayer/core/GmvScriptActionQueue.h"

#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/script/GASActionBlock.h"

// The new reference is taken before the old one is released, so setting the same target again
// cannot free it in between.
void GmvScriptActionQueue::Entry::SetTarget(GmvScriptCharacter* character) {
    if (character) character->AddRef();
    if (target) target->Release();
    target = character;
}

void GmvScriptActionQueue::Entry::SetActions(GASActionBlock* block) {
    if (block) block->AddRef();
    if (actions) actions->Release();
    actions = block;
}

GmvScriptActionQueue::~GmvScriptActionQueue() {
    DropAll();
    while (freeList_) {
        Entry* e = freeList_;
        freeList_ = e->next;
        delete e;
    }
}

GmvScriptActionQueue::Entry* GmvScriptActionQueue::InsertEntry(int list) {
    if (list < 0 || list >= kListCount) return nullptr;
    Entry* e = freeList_;
    if (e) {
        freeList_ = e->next;
        --freeCount_;
        e->next = nullptr;
    } else {
        e = new Entry;
    }
    e->generation = currentId_;
    List& l = lists_[list];
    // With no insertion point the entry goes to the front. Inserting A then B into an empty list
    // gives A, B, with the insertion point on B and last on B.
    if (l.insert) {
        e->next = l.insert->next;
        l.insert->next = e;
    } else {
        e->next = l.first;
        l.first = e;
    }
    l.insert = e;
    if (!e->next) l.last = e;
    return e;
}

uint32_t GmvScriptActionQueue::NewGeneration(uint32_t* previous) {
    if (previous) *previous = currentId_;
    currentId_ = ++generationCounter_;
    return currentId_;
}

void GmvScriptActionQueue::Unlink(List& list, Entry* previous, Entry* entry) {
    if (previous)
        previous->next = entry->next;
    else
        list.first = entry->next;
    // Removing the insertion-point entry moves the point to its predecessor, or to its successor
    // when it was first, so later inserts still land behind the entries that were queued before
    // them.
    if (list.insert == entry) list.insert = previous ? previous : entry->next;
    if (list.last == entry) list.last = previous;
    if (!list.first) {
        list.insert = nullptr;
        list.last = nullptr;
    }
    entry->next = nullptr;
}

GmvScriptActionQueue::Entry* GmvScriptActionQueue::TakeNext() {
    // Work queued under a new generation (an event's handler, a loader's callback) runs
    // before the rest of the lists already being served.
    if (seenCounter_ != generationCounter_) {
        seenCounter_ = generationCounter_;
        servedList_ = 0;
    }
    for (int i = 0; i < kListCount; ++i) {
        // servedList_ persists between calls, so a scan that starts in a later list wraps round to
        // list 0 before it gives up.
        if (servedList_ >= kListCount) servedList_ = 0;
        List& l = lists_[servedList_];
        if (l.first) {
            Entry* e = l.first;
            Unlink(l, nullptr, e);
            return e;
        }
        ++servedList_;
    }
    servedList_ = 0;
    return nullptr;
}

GmvScriptActionQueue::Entry* GmvScriptActionQueue::TakeOfGeneration(uint32_t id) {
    for (List& l : lists_) {
        Entry* previous = nullptr;
        // Each call rescans from list 0, so ExecuteGeneration also picks up entries of the same
        // generation that were queued while earlier ones ran.
        for (Entry* e = l.first; e; previous = e, e = e->next) {
            if (e->generation != id) continue;
            Unlink(l, previous, e);
            return e;
        }
    }
    return nullptr;
}

void GmvScriptActionQueue::Run(Entry* e) {
    GmvScriptCharacter* target = e->target;
    // An entry whose target is null or unloaded is dropped without running; the caller still
    // recycles it.
    if (!target || target->HasStateFlag(GmvCharacter::State_Unloaded)) return;
    switch (e->kind) {
    case Kind_Actions:
        if (e->actions) target->RunActionBuffer(e->actions);
        break;
    case Kind_Event:
        target->ExecuteEvent(e->event);
        break;
    case Kind_Function:
        target->InvokeFunction(e->function, e->args.data(), uint32_t(e->args.size()));
        break;
    case Kind_Native:
        if (e->native) target->InvokeNative(e->native, e->args.data(), uint32_t(e->args.size()));
        break;
    default:
        break;
    }
}

void GmvScriptActionQueue::ExecuteAll() {
    // Starts at list 0 with the current generation marked as seen. Work queued while entries run
    // is taken too, because the loop stops only when every list is empty.
    servedList_ = 0;
    seenCounter_ = generationCounter_;
    while (Entry* e = TakeNext()) {
        Run(e);
        Recycle(e);
    }
}

void GmvScriptActionQueue::ExecuteGeneration(uint32_t id) {
    while (Entry* e = TakeOfGeneration(id)) {
        Run(e);
        Recycle(e);
    }
}

void GmvScriptActionQueue::DropAll() {
    for (List& l : lists_) {
        while (Entry* e = l.first) {
            Unlink(l, nullptr, e);
            Recycle(e);
        }
    }
}

GmvScriptActionQueue::Entry* GmvScriptActionQueue::FindEntry(int list, const Entry& p) const {
    if (list < 0 || list >= kListCount) return nullptr;
    for (Entry* e = lists_[list].first; e; e = e->next) {
        if (e->kind != p.kind || e->target != p.target || e->actions != p.actions || e->event.id != p.event.id ||
            e->native != p.native)
            continue;
        if (e->function.IsFunction() != p.function.IsFunction()) continue;
        if (e->function.IsFunction() && e->function.GetFuncRefRaw().function != p.function.GetFuncRefRaw().function)
            continue;
        // The key code matters only when the pattern is a key-press event, and the arguments are
        // never compared.
        if ((p.event.id & GmvEvent_KeyPress) && e->event.keyCode != p.event.keyCode) continue;
        return e;
    }
    return nullptr;
}

bool GmvScriptActionQueue::IsEmpty() const {
    for (const List& l : lists_)
        if (l.first) return false;
    return true;
}

void GmvScriptActionQueue::Recycle(Entry* e) {
    e->kind = Kind_None;
    e->SetTarget(nullptr);
    e->SetActions(nullptr);
    e->function.SetUndefined();
    e->native = nullptr;
    e->args.clear();
    e->event = GmvEventDesc();
    // The fields are cleared first so the references go even when the entry is deleted. Beyond 50
    // pooled entries an entry is freed instead of kept.
    if (freeCount_ >= kMaxFreeEntries) {
        delete e;
        return;
    }
    e->next = freeList_;
    freeList_ = e;
    ++freeCount_;
}
