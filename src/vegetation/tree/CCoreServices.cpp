// The process-wide services of the library that hang off CCore: the error list, the standard
// output and the run-time texture convention.
#include <atomic>
#include <cstdio>

#include "vegetation/core/Memory.h"
#include "vegetation/core/ScopedLock.h"
#include "vegetation/tree/CCore.h"
#include "vegetation/tree/CErrorHandler.h"

namespace Dendra {

namespace {

// Guards creating and destroying the list; the list guards its own entries.
plat::CriticalSection& ListLock() {
    static plat::CriticalSection lock;
    return lock;
}
CCore::CErrorHandler* g_pErrorHandler = nullptr;
std::atomic<bool> g_bTextureConvention{false};

CCore::CErrorHandler* ErrorHandler(bool create) {
    CScopedLock lock(ListLock());
    if (!g_pErrorHandler && create) g_pErrorHandler = TrackedNew<CCore::CErrorHandler>();
    return g_pErrorHandler;
}

}  // namespace

CCore::CErrorHandler::CErrorHandler() { m_aErrors.reserve(MAX_ERRORS); }

void CCore::CErrorHandler::AddError(const char* text) {
    CScopedLock lock(m_cLock);
    if (!text || m_aErrors.size() >= MAX_ERRORS) return;
    SEntry entry;
    entry.m_strText = text;
    m_aErrors.insert(0, entry);
}

std::vector<std::string> CCore::CErrorHandler::GetTexts() const {
    CScopedLock lock(m_cLock);
    std::vector<std::string> out;
    for (const SEntry& e : m_aErrors) out.emplace_back(e.m_strText.c_str());
    return out;
}

void CCore::CreateErrorList() { ErrorHandler(true); }

void CCore::AddError(const char* text) {
    // Held across the add so that ReleaseGlobals cannot destroy the list underneath.
    CScopedLock lock(ListLock());
    if (CErrorHandler* h = ErrorHandler(true)) h->AddError(text);
}

std::vector<std::string> CCore::GetErrors() {
    CScopedLock lock(ListLock());
    CErrorHandler* h = ErrorHandler(false);
    return h ? h->GetTexts() : std::vector<std::string>();
}

void CCore::ReleaseGlobals() {
    {
        CScopedLock lock(ListLock());
        TrackedDelete(g_pErrorHandler);
        g_pErrorHandler = nullptr;
    }
    DeleteAllTmpHeapBlocks(0);
}

void CCore::SetTextureConvention(bool flipped) { g_bTextureConvention.store(flipped); }
bool CCore::GetTextureConvention() { return g_bTextureConvention.load(); }

void CCore::PrintToStdout(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

}  // namespace Dendra
