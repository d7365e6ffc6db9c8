/*
 * Fetches the system's adapter list through a replaceable list function into an owned buffer of
 * whole records and returns its first entry, or null with an error text for each failure. Each
 * Query replaces the buffer, so a pointer returned earlier dies with it.
 */
#include "common/machine/AdapterInfoQuery.h"

#include <cstring>

#include "platform/process/LastError.h"

AdapterInfoQuery::AdapterInfoQuery(ListFunction list) : m_list(list) { SetError("Success!"); }

void AdapterInfoQuery::SetError(const char* text) {
    std::strncpy(m_errorText, text, sizeof m_errorText - 1);
    m_errorText[sizeof m_errorText - 1] = 0;
}

// Rounds up to whole records, so the buffer always holds at least `bytes`.
void AdapterInfoQuery::Allocate(uint32_t bytes) {
    // Whole records, so the list is read through properly aligned entries.
    const size_t records = (size_t(bytes) + sizeof(plat::IpAdapterInfo) - 1) / sizeof(plat::IpAdapterInfo);
    m_buffer = std::make_unique<plat::IpAdapterInfo[]>(records);
}

const plat::IpAdapterInfo* AdapterInfoQuery::Query() {
    uint32_t size = kFirstBufferBytes;
    Allocate(size);
    uint32_t result = m_list(m_buffer.get(), &size);
    // An overflow leaves the needed size in `size`, and one retry with that size follows.
    if (result == plat::kErrorBufferOverflow) {
        m_buffer.reset();
        Allocate(size);
        result = m_list(m_buffer.get(), &size);
        if (result != plat::kErrorSuccess) {
            SetError("Unknow error!");
            return nullptr;
        }
    }
    switch (result) {
    case plat::kErrorSuccess: return m_buffer.get();
    case plat::kErrorNotSupported: SetError("The system not support GetAdaptersInfo API function!"); break;
    case plat::kErrorNoData: SetError("No net device information!"); break;
    default: SetError("Unknow error!"); break;
    }
    return nullptr;
}

uint64_t GetAdapterAddressValue(const plat::IpAdapterInfo& adapter) {
    uint64_t value = 0;
    // Byte 0 ends up lowest: bytes 01 02 03 04 05 06 00 00 give 0x060504030201.
    for (int i = 7; i >= 0; --i) value = value << 8 | adapter.address[i];
    return value == 0 ? 0x7087 : value;
}
