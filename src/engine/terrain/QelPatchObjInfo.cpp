/*
 * Maps one chunk id to the QelPatchObjInfo field it fills. The payload is read from the ByteReader
 * with ReadName for the five names and with ReadField into the member for every other field. The
 * caller walks the chunks and uses the false result for ids that are not object fields.
 */
#include "engine/terrain/QelPatchObjInfo.h"

#include "engine/terrain/QelTerrainRead.h"

using qelterrain::ReadField;
using qelterrain::ReadName;

bool QelReadObjectField(uint32_t tag, ByteReader& c, QelPatchObjInfo& record) {
    switch (tag) {
        case 0x3020: record.name = ReadName(c); return true;
        case 0x3021: record.file = ReadName(c); return true;
        case 0x3022: record.boneName = ReadName(c); return true;
        case 0x3023: record.aniFile = ReadName(c); return true;
        case 0x3064: record.fifthName = ReadName(c); return true;
        case 0x3024: ReadField(c, record.type); return true;
        case 0x3025: ReadField(c, record.valueA); return true;
        case 0x3026: ReadField(c, record.position); return true;
        case 0x3027: {
            // Only the first of the four floats, the yaw, is kept.
            float angles[4] = {record.yaw, 0.0f, 0.0f, 0.0f};
            ReadField(c, angles);
            record.yaw = angles[0];
            return true;
        }
        case 0x3028: ReadField(c, record.scale); return true;
        case 0x3029: ReadField(c, record.valuePair); return true;
        case 0x302a: ReadField(c, record.rotation); return true;
        case 0x3030: ReadField(c, record.userValue); return true;
        case 0x3040: ReadField(c, record.colourFactor); return true;
        case 0x3063: ReadField(c, record.farDistance); return true;
        // An unknown id leaves the record untouched and reports false, so the chunk stays with the
        // caller.
        default: return false;
    }
}
