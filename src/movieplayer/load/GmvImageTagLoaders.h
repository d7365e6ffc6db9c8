#pragma once
// The tag loaders of the bitmap tags: JPEG images (shared tables with DefineBits, with their
// own tables, with a zlib alpha channel), lossless bitmaps in their three formats, and the
// player format's tags that name image files outside the movie or regions of its images.
// Decoded images go to the load run under their id, also when they could not be decoded (the
// id then resolves to nothing); the named files and regions become resources each binding
// makes. Decoders read the movie file no further than the open tag.
struct GmvTagDesc;
class GmvLoadRun;
class GmvTagTable;

void Gmv_JpegTablesLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_DefineBitsJpegLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_DefineBitsJpeg2Loader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_DefineBitsJpeg3Loader(GmvLoadRun* run, const GmvTagDesc& tag);
// Tags 20 and 36.
void Gmv_DefineBitsLosslessLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_DefineExternalImageLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_DefineExternalImage2Loader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_DefineExternalGradientImageLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_ImageRegionLoader(GmvLoadRun* run, const GmvTagDesc& tag);

// Puts the loaders above into a table.
void Gmv_InstallImageTagLoaders(GmvTagTable* table);
