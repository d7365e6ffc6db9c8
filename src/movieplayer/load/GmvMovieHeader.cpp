/*
 * Copies the parsed file header into a summary, converting the frame rectangle from twips to whole
 * pixels.
 */
#include "movieplayer/load/GmvMovieHeader.h"

#include "movieplayer/load/GmvMovieSummary.h"

void GmvMovieHeader::ToMovieSummary(GmvMovieSummary* info) const {
    info->Version = uint32_t(Version);
    info->Flags = Flags;
    info->FrameRate = FrameRate;
    info->FrameCount = FrameCount;
    // Twips to pixels, rounded: a width of 11010 twips gives 550.5 + 0.5 = 551.
    info->Width = int32_t((FrameRect.right - FrameRect.left) / 20.0f + 0.5f);
    info->Height = int32_t((FrameRect.bottom - FrameRect.top) / 20.0f + 0.5f);
    info->ExporterVersion = Exporter.IsPresent() ? Exporter.Version : 0;
    info->ExporterFlags = Exporter.IsPresent() ? Exporter.Flags : 0;
}
