#pragma once
// The tag loaders of the definition and control tags: sprites, placements and removals,
// the background colour, frame labels, exports and imports, metadata, file attributes,
// scale-9 grids, tab indexes, and the hand-over of sound and video tags to their states.
// Each is called with its tag open. A tag whose body is shorter than what its counts ask
// for is read no further, with an error naming the tag; the load goes on at the next tag.
#include <cstdint>

struct GmvTagDesc;
class GmvCharDefinition;
class GmvLoadRun;
class GmvTagTable;

void Gmv_SpriteLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_PlaceObjectLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_PlaceObject2Loader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_PlaceObject3Loader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_RemoveObjectLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_RemoveObject2Loader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_SetBackgroundColorLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_FrameLabelLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_ExportLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_ImportLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_MetadataLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_FileAttributesLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Scale9GridLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_SetTabIndexLoader(GmvLoadRun* run, const GmvTagDesc& tag);
// Tag 1004 is no longer written by the exporter: a warning, and its body is not read.
void DefineGradientMapLoader(GmvLoadRun* run, const GmvTagDesc& tag);
// Sound tags (14, 15, 17, 18, 19, 45, 1006, 1007) go to state 34, DefineVideoStream (60)
// to state 35.
void Gmv_SoundTagLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_DefineVideoStream(GmvLoadRun* run, const GmvTagDesc& tag);

// Stores a scale-9 grid given as the rectangle's edges in twips on a definition that keeps
// one (sprites; buttons when they exist) as (left, top, width, height). False for a
// definition that keeps none.
bool Gmv_SetScale9Grid(GmvCharDefinition* definition, float left, float top, float right, float bottom);

// Puts the loaders above into a table.
void Gmv_InstallControlTagLoaders(GmvTagTable* table);
