#pragma once
// Lookup tables that the start-up builds from the game data once it is loaded, shared by
// the game rules.
#include <cstdint>

// The motion flag table: for each of the 32 flag bits, the proto id of the first motion row
// (class 0x0f00 and its subclasses, in the class handle's walk order) whose flag word
// (packed offset 116) has the bit; 0 when none has. Rebuilt from the current store.
void InitMotionFlagTable();
// The entry of the lowest set bit of `flags`; 0 for no bit.
uint32_t GetMotionProtoByFlag(uint32_t flags);

// The special value table: the u32 at packed offset 4 of each row of table 0xa400 with key
// 1 to 18. Rebuilt from the current store.
void InitSpecialValueTable();
// The value of key 1 to 18; 0 for other keys and for keys without a row.
uint32_t GetSpecialValue(uint16_t key);
