/*
 * Reads the fields in file order: version, then flags only from version 0x010A, then bitmap
 * format, prefix and SWF name.
 */
#include "movieplayer/load/GmvExporterRecord.h"

#include "movieplayer/load/GmvStream.h"

void GmvExporterRecord::Read(GmvStream* stream, uint32_t) {
    Version = stream->ReadU16();
    Flags = Version >= 0x010A ? stream->ReadU32() : 0;
    BitmapFormat = stream->ReadU16();
    stream->ReadString(&Prefix);
    stream->ReadString(&SwfName);
}
