/*
 * Maps an event descriptor to the built-in string number of its handler name, and a key event to
 * the code a button's key condition compares.
 */
#include "movieplayer/script/GASEventId.h"

#include "movieplayer/script/GASStringTable.h"

int GASEventId::GetNameIndex(const GmvEventDesc& event) {
    // Handler names in table order: the nineteen flag bits, then 0x80000 and up.
    static const int kNames[] = {97, 99, 98, 102, 100, 101, 104, 105, 106, 96, 88, 89, 90, 91, 92,
                                 93, 94, 95, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117};
    uint32_t id = event.id;
    uint32_t index = 0;
    // Flag events are single bits: bit k gives index k + 1, so 0x40000 gives 19. Larger ids are
    // counted from 0x80000, which gives 20.
    if (id > 0x40000) {
        index = id - 0x7FFEC;
    } else {
        while (id) {
            ++index;
            id >>= 1;
        }
    }
    // Indexes outside 1 to 29, including the one from id 0, fall back to GASBuiltin_Unknown.
    if (index >= 1 && index <= 29) return kNames[index - 1];
    return GASBuiltin_Unknown;
}

GASInternedString GASEventId::GetFunctionName(const GmvEventDesc& event, GASStringTable* strings) {
    return strings->GetBuiltin(GetNameIndex(event));
}

int GASEventId::GetKeyPressCode(const GmvEventDesc& event) {
    switch (event.keyCode) {
    case 8: return 8;
    case 9: return 18;
    case 13: return 13;
    case 27: return 19;
    case 33: return 16;
    case 34: return 17;
    case 35: return 4;
    case 36: return 3;
    case 37: return 1;
    case 38: return 14;
    case 39: return 2;
    case 40: return 15;
    case 45: return 5;
    case 46: return 6;
    // Keys without a special code use the character when it is 32 or above, and 0 otherwise.
    default: return event.asciiCode >= 32 ? event.asciiCode : 0;
    }
}
