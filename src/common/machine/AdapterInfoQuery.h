#pragma once
// The first network adapter of the system's adapter list, and its hardware address as the
// 64-bit value the login server asks for.
#include <cstdint>
#include <memory>

#include "platform/sysinfo/MachineFacts.h"

class AdapterInfoQuery {
public:
    using ListFunction = uint32_t (*)(plat::IpAdapterInfo* info, uint32_t* size);
    static constexpr uint32_t kFirstBufferBytes = 648;

    explicit AdapterInfoQuery(ListFunction list = plat::GetAdaptersInfo);
    AdapterInfoQuery(const AdapterInfoQuery&) = delete;
    AdapterInfoQuery& operator=(const AdapterInfoQuery&) = delete;

    // The first adapter (valid while this object lives), or null with an error text.
    const plat::IpAdapterInfo* Query();
    const char* ErrorText() const { return m_errorText; }

private:
    void Allocate(uint32_t bytes);
    void SetError(const char* text);

    ListFunction m_list;
    char m_errorText[1024];
    std::unique_ptr<plat::IpAdapterInfo[]> m_buffer;
};

// The adapter's 8-byte hardware address field read as a little-endian value; 0x7087 when
// all 8 bytes are zero.
uint64_t GetAdapterAddressValue(const plat::IpAdapterInfo& adapter);
