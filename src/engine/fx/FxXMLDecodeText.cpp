/*
 * Hands the bytes to the shared decoder, where a cut sequence ends the text.
 */
#include "engine/fx/FxXMLDecodeText.h"

#include "common/xml/XmlText.h"

MoString FxXMLDecodeText(const uint8_t* bytes, size_t length) {
    return DecodeTextBytes(bytes, length, CutSequence::kEnd);
}
