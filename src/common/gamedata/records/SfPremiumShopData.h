#pragma once
// The premium-shop goods rows (table 0x2300) as the premium item links read them: a goods
// row carries a link number, by which the game points a player at one goods of the shop,
// its name and the list of its content rows (table 0x2400), each naming an item key.
#include <cstdint>
#include <string_view>

class SfBDRow;
class SfBDLinkList;

namespace sfpremium {

constexpr uint16_t kTable = 0x2300;
// A key of the local-data texts, zero-terminated code page 949 within 40 bytes.
constexpr uint32_t kNameKey = 2;
constexpr uint32_t kNameKeySize = 40;
// u8; 0 for goods that no link names.
constexpr uint32_t kLinkNumber = 228;
// The link index of the content rows.
constexpr uint32_t kContentLink = 0;

// The content rows (table 0x2400).
constexpr uint16_t kContentTable = 0x2400;
// u16: the key of a row of the item group 0x06.
constexpr uint32_t kContentItemKey = 2;

// The goods row that the link number names: the first in the table's walk order that
// carries it; null when none does or there is no store.
const SfBDRow* FindLinkedGoods(uint8_t linkNumber);
// The goods id (the row's key), its name key and its content rows (null when the row has
// no such list).
uint16_t GoodsId(const SfBDRow& goods);
std::string_view NameKey(const SfBDRow& goods);
const SfBDLinkList* Contents(const SfBDRow& goods);

}  // namespace sfpremium
