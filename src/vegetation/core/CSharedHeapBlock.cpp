/*
 * Keeps a process-wide table of sixteen reusable scratch blocks behind one critical section.
 * CCore::LockTmpBuffer picks a free block, grows it through Lock and hands back its index as the
 * handle, and UnlockTmpBuffer releases it. The member methods take no lock themselves, so the
 * static and CCore entry points hold the table's lock around them.
 */
#include "vegetation/core/CSharedHeapBlock.h"

#include "platform/sync/Sync.h"
#include "vegetation/core/FormatBounded.h"
#include "vegetation/core/Memory.h"
#include "vegetation/core/ScopedLock.h"
#include "vegetation/tree/CCore.h"

namespace Dendra {

namespace {

// Lives for the whole process; blocks keep their data until someone deletes it.
struct STable {
    plat::CriticalSection m_cLock;
    CSharedHeapBlock m_asBlocks[CSharedHeapBlock::NUM_BLOCKS];
};

STable& Table() {
    // A function-local static is built on first use, and C++11 makes that initialisation
    // thread-safe.
    static STable table;
    return table;
}

}  // namespace

void* CSharedHeapBlock::Lock(uint32_t size, const char* owner) {
    // One user at a time: a second Lock before Unlock is refused, so the same bytes are never
    // handed out twice.
    if (m_bLocked) {
        CCore::SetError("CSharedHeapBlock::Lock(), overlapping tmp buffer requests; likely CCore::UnlockTmpBuffer was not called");
        return nullptr;
    }
    if (size > m_uiCapacity) {
        // Growth frees the old data before allocating, so earlier contents are not kept, and a
        // refused allocation leaves capacity 0 instead of the old block.
        TrackedDeleteBytes(m_pData);
        m_pData = TrackedNewBytes(size);
        if (!m_pData) {
            m_uiCapacity = 0;
            return nullptr;
        }
        m_uiCapacity = size;
    }
    m_bLocked = true;
    m_strOwner = owner;
    return m_pData;
}

bool CSharedHeapBlock::Unlock() {
    if (!m_bLocked) {
        CCore::SetError("CSharedHeapBlock::Unlock() called when buffer was not locked");
        return false;
    }
    m_bLocked = false;
    m_strOwner.Clear();
    return true;
}

bool CSharedHeapBlock::Delete(uint32_t minimumSize) {
    // A block below the threshold counts as success even while locked; with minimumSize 0, every
    // unlocked block is freed.
    if (m_uiCapacity < minimumSize) return true;
    if (m_bLocked) {
        CCore::SetError("CSharedHeapBlock::Delete() called when buffer was locked");
        return false;
    }
    TrackedDeleteBytes(m_pData);
    m_pData = nullptr;
    m_uiCapacity = 0;
    return true;
}

CSharedHeapBlock* CSharedHeapBlock::Get(int handle) {
    if (handle < 0 || handle >= NUM_BLOCKS) return nullptr;
    return &Table().m_asBlocks[handle];
}

bool CSharedHeapBlock::Delete(int handle, uint32_t minimumSize) {
    STable& t = Table();
    CScopedLock lock(t.m_cLock);
    CSharedHeapBlock* b = Get(handle);
    if (!b) {
        CCore::SetError("CSharedHeapBlock::Delete, invalid handle [%d]", handle);
        return false;
    }
    return b->Delete(minimumSize);
}

void* CCore::LockTmpBuffer(uint32_t size, const char* owner, int& handle) {
    STable& t = Table();
    CScopedLock lock(t.m_cLock);
    int pick = -1;
    // The first pass prefers an unlocked block that is already large enough, so no heap call is
    // needed; the second takes any unlocked block and grows it. Example: block 0 is locked, block
    // 1 holds 64 bytes and block 2 holds 4096; a request for 1000 picks block 2.
    for (int i = 0; i < CSharedHeapBlock::NUM_BLOCKS && pick < 0; ++i)
        if (!t.m_asBlocks[i].IsLocked() && t.m_asBlocks[i].GetCapacity() >= size) pick = i;
    for (int i = 0; i < CSharedHeapBlock::NUM_BLOCKS && pick < 0; ++i)
        if (!t.m_asBlocks[i].IsLocked()) pick = i;
    if (pick < 0) return nullptr;
    handle = pick;
    return t.m_asBlocks[pick].Lock(size, owner);
}

bool CCore::UnlockTmpBuffer(int handle) {
    STable& t = Table();
    CScopedLock lock(t.m_cLock);
    CSharedHeapBlock* b = CSharedHeapBlock::Get(handle);
    if (!b) {
        SetError("CCore::UnlockTmpBuffer, invalid handle [%d]", handle);
        return false;
    }
    return b->Unlock();
}

bool CCore::DeleteAllTmpHeapBlocks(uint32_t minimumSize) {
    STable& t = Table();
    CScopedLock lock(t.m_cLock);
    bool ok = true;
    for (int i = 0; i < CSharedHeapBlock::NUM_BLOCKS; ++i) {
        CSharedHeapBlock& b = t.m_asBlocks[i];
        // A locked block is reported with its owner and skipped, while the loop goes on freeing
        // the others.
        if (b.IsLocked()) {
            char text[256];
            FormatBounded(text, sizeof text,
                          "CCore::DeleteAllTmpHeapBlocks, unable to delete block with handle [%d], still in use by [%s]", i,
                          b.GetOwner());
            AddError(text);
            PrintToStdout(text);
            PrintToStdout("\n");
            ok = false;
        } else if (b.GetCapacity() >= minimumSize) {
            b.Delete(minimumSize);
        }
    }
    return ok;
}

}  // namespace Dendra
