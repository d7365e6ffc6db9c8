/*
 * Reads the first adapter's value through an adapter-list function that can be swapped at run
 * time. When no function is set, it falls back to the platform's own list.
 */
#include "game/network/QelAdapterAddress.h"

#include <atomic>

#include "common/log/QelLog.h"

namespace {

std::atomic<AdapterInfoQuery::ListFunction> g_list{nullptr};

}  // namespace

bool QelReadAdapterAddress(uint64_t* value) {
    const AdapterInfoQuery::ListFunction list = g_list.load();
    // A null override selects plat::GetAdaptersInfo, so storing null restores the system list for
    // every later read.
    AdapterInfoQuery query(list ? list : plat::GetAdaptersInfo);
    if (const plat::IpAdapterInfo* adapter = query.Query()) {
        *value = GetAdapterAddressValue(*adapter);
        return true;
    }
    QelLogPrintf(u"[Clt Net] No adapter information: %S", query.ErrorText());
    *value = kQelNoAdapterValue;
    return false;
}

void QelSetAdapterListFunction(AdapterInfoQuery::ListFunction list) { g_list.store(list); }
