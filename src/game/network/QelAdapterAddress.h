#pragma once
// The adapter value that the login and zone servers ask for: the first network adapter's
// hardware address (0x7087 when it is all zeros), or 0x11111111 when the system gives no
// adapter information at all.
#include <cstdint>

#include "common/machine/AdapterInfoQuery.h"

constexpr uint64_t kQelNoAdapterValue = 0x11111111;

// True with the first adapter's value; false with kQelNoAdapterValue (the query's reason is
// logged).
bool QelReadAdapterAddress(uint64_t* value);
// The adapter list the query reads for the rest of the run (tests and tools choose the
// answer); null goes back to the system's.
void QelSetAdapterListFunction(AdapterInfoQuery::ListFunction list);
