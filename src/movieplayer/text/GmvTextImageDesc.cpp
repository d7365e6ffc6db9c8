/*
 * Decides whether two image descriptors show one picture placed alike, ignoring size, matrix,
 * baseline and attachments.
 */
#include "movieplayer/text/GmvTextImageDesc.h"

bool GmvTextImageDesc::Equals(const GmvTextImageDesc& other) const {
    return Source == other.Source && Id == other.Id && VSpace == other.VSpace && HSpace == other.HSpace &&
           SlotIndex == other.SlotIndex && Alignment == other.Alignment;
}
