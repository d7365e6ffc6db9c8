/*
 * Tests AdapterInfoQuery by injecting list functions in place of the system adapter query. Each
 * function receives a buffer and a size in and out, and answers with overflow plus the size it
 * needs when the buffer is too small. Global counters record how many calls were made and the last
 * size offered. The tests cover first-call success, a retry with the reported size, the error text
 * for each failure, and how GetAdapterAddressValue turns an address into a number.
 */
#include "common/machine/AdapterInfoQuery.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/process/LastError.h"

namespace {

// Each test that reads these counters resets them first.
int g_calls = 0;
uint32_t g_lastSize = 0;

// Reports the needed size and overflow when the buffer is too small. Otherwise it fills a linked
// list whose address bytes are 0x10 * (i + 1) + k, so the first adapter's address starts at 0x10
// and the second's at 0x20.
uint32_t FillAdapters(plat::IpAdapterInfo* info, uint32_t* size, int count) {
    ++g_calls;
    g_lastSize = *size;
    const uint32_t need = uint32_t(count * sizeof(plat::IpAdapterInfo));
    if (*size < need) {
        *size = need;
        return plat::kErrorBufferOverflow;
    }
    for (int i = 0; i < count; ++i) {
        std::memset(&info[i], 0, sizeof info[i]);
        info[i].next = i + 1 < count ? &info[i + 1] : nullptr;
        info[i].addressLength = 6;
        for (int k = 0; k < 6; ++k) info[i].address[k] = uint8_t(0x10 * (i + 1) + k);
    }
    return plat::kErrorSuccess;
}
uint32_t OneAdapter(plat::IpAdapterInfo* info, uint32_t* size) { return FillAdapters(info, size, 1); }
uint32_t ThreeAdapters(plat::IpAdapterInfo* info, uint32_t* size) { return FillAdapters(info, size, 3); }
uint32_t NotSupported(plat::IpAdapterInfo*, uint32_t*) { return plat::kErrorNotSupported; }
uint32_t NoData(plat::IpAdapterInfo*, uint32_t*) { return plat::kErrorNoData; }
// Never satisfied, so the query must give up after overflow answers.
uint32_t GrowsForever(plat::IpAdapterInfo*, uint32_t* size) {
    *size += 10000;
    return plat::kErrorBufferOverflow;
}

TEST(AdapterInfoQuery, FirstAdapterFromA648ByteBufferOrARetry) {
    g_calls = 0;
    AdapterInfoQuery one(OneAdapter);
    EXPECT_STREQ(one.ErrorText(), "Success!");
    const plat::IpAdapterInfo* a = one.Query();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(g_calls, 1);
    // The first call is offered 648 bytes. That is enough for one adapter, while three need a
    // second call at the size the function reported.
    EXPECT_EQ(g_lastSize, 648u);
    EXPECT_EQ(a->address[0], 0x10);

    g_calls = 0;
    AdapterInfoQuery three(ThreeAdapters);
    const plat::IpAdapterInfo* b = three.Query();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(g_calls, 2) << "asked again with the size the system wants";
    EXPECT_EQ(b->address[0], 0x10);
    ASSERT_NE(b->next, nullptr);
    EXPECT_EQ(b->next->address[0], 0x20);
}

TEST(AdapterInfoQuery, FailuresGiveNoAdapterAndATextEach) {
    struct Case {
        AdapterInfoQuery::ListFunction list;
        const char* text;
    };
    for (const Case& c : {Case{NotSupported, "The system not support GetAdaptersInfo API function!"},
                          Case{NoData, "No net device information!"}, Case{GrowsForever, "Unknow error!"}}) {
        AdapterInfoQuery q(c.list);
        EXPECT_EQ(q.Query(), nullptr);
        EXPECT_STREQ(q.ErrorText(), c.text);
    }
}

TEST(AdapterInfoQuery, AddressValueIsLittleEndianWithASubstituteForZero) {
    plat::IpAdapterInfo adapter{};
    // An all-zero address does not give 0; it gives the fixed value the test expects.
    EXPECT_EQ(GetAdapterAddressValue(adapter), 0x7087u);
    const uint8_t mac[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0};
    std::memcpy(adapter.address, mac, 8);
    // The value is built little-endian from the address bytes, so 01 through 06 give
    // 0x060504030201.
    EXPECT_EQ(GetAdapterAddressValue(adapter), 0x060504030201u);

    // Uses the system query itself. On a machine without adapters it must report the no-device
    // text instead.
    AdapterInfoQuery real;
    if (const plat::IpAdapterInfo* first = real.Query()) {
        EXPECT_NE(GetAdapterAddressValue(*first), 0u);
    } else {
        EXPECT_STREQ(real.ErrorText(), "No net device information!");
    }
}

}  // namespace
