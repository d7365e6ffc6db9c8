/*
 * Checks the registered resource tables. Strings come only from the table given to
 * RegisterStringTable, and binary resources only from RegisterBinaryResource, in both cases for
 * module 0 alone. Registering an empty table or clearing the binary store removes everything that
 * was found before.
 */
#include "platform/process/Resources.h"

#include <gtest/gtest.h>

namespace {

const plat::ResourceString kTable[] = {{6001, u"An error occurred."}, {17, u""}};

TEST(Resources, StringsComeFromTheRegisteredTableAndNothingElseIsFound) {
    plat::RegisterStringTable(kTable);
    char16_t buffer[1024];
    // The result counts characters without the terminator, and the text has 18.
    EXPECT_EQ(plat::LoadStringW(0, 6001, buffer, 1024), 18);
    EXPECT_EQ(std::u16string(buffer), u"An error occurred.");
    // A short buffer keeps what fits and its zero.
    EXPECT_EQ(plat::LoadStringW(0, 6001, buffer, 4), 3);
    EXPECT_EQ(std::u16string(buffer), u"An ");
    // An entry with an empty string answers like a missing id: it returns 0 and leaves the buffer
    // holding an empty string.
    for (uint32_t id : {17u, 6002u}) {
        buffer[0] = u'x';
        EXPECT_EQ(plat::LoadStringW(0, id, buffer, 1024), 0) << id;
        EXPECT_EQ(buffer[0], 0);
    }
    EXPECT_EQ(plat::LoadStringW(0x1000, 6001, buffer, 1024), 0) << "no other module";
    // A zero-sized buffer receives nothing, and the call returns 0.
    EXPECT_EQ(plat::LoadStringW(0, 6001, buffer, 0), 0);
    for (uint32_t type : {plat::RT_BITMAP, plat::RT_ICON, plat::RT_CURSOR})
        EXPECT_EQ(plat::FindResourceW(0, 289, type), 0u);
    plat::RegisterStringTable({});
    EXPECT_EQ(plat::LoadStringW(0, 6001, buffer, 1024), 0);
}

}  // namespace

namespace {

TEST(Resources, BinaryResourcesByNamedTypeAreFoundSizedLoadedAndLocked) {
    plat::RegisterBinaryResource(u"QEL_CURSOR", 216, {1, 2, 3});
    plat::RegisterBinaryResource(u"QEL_OTHER", 216, {9});
    const uintptr_t found = plat::FindResourceW(0, 216, u"QEL_CURSOR");
    ASSERT_NE(found, 0u);
    EXPECT_EQ(plat::SizeofResource(0, found), 3u);
    const auto* bytes = static_cast<const uint8_t*>(plat::LockResource(plat::LoadResource(0, found)));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(plat::FindResourceW(0, 217, u"QEL_CURSOR"), 0u);
    // Type names are compared with their case, exactly as registered.
    EXPECT_EQ(plat::FindResourceW(0, 216, u"qel_cursor"), 0u) << "the type's name as registered";
    EXPECT_EQ(plat::FindResourceW(1, 216, u"QEL_CURSOR"), 0u) << "no other module";
    // Registering the same type and id again replaces the bytes, so the size drops from 3 to 1.
    plat::RegisterBinaryResource(u"QEL_CURSOR", 216, {4});
    EXPECT_EQ(plat::SizeofResource(0, plat::FindResourceW(0, 216, u"QEL_CURSOR")), 1u);
    // A zero handle reads as size 0 and locks to null.
    EXPECT_EQ(plat::SizeofResource(0, 0), 0u);
    EXPECT_EQ(plat::LockResource(0), nullptr);
    plat::ClearBinaryResources();
    EXPECT_EQ(plat::FindResourceW(0, 216, u"QEL_CURSOR"), 0u);
}

}  // namespace
