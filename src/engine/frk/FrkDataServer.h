#pragma once
// The process-wide caches of the particle integration: the particle textures, and the
// effect files with the definitions built from them, shared between effects by reference
// count. Made on first use by GetFrkDataServer; the Frk manager's shutdown destroys it.
//
// Names are compared byte by byte, letter case included, and kept whole. The texture table
// grows as needed; the effect table has 128 slots, and a file that finds none is handed to
// its effect to own (FrkEffect frees it at its release).
//
// Files are read through a resource manager's search folders (the Frk manager's, set with
// SetFileSource); the textures' last fallbacks read loose files under the particle data path.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/string/MoString.h"
#include "platform/render/D3DXMesh.h"
#include "platform/render/Device.h"

class QelRscMgr;
struct EffectDef;
struct FrkEffectFile;

// The particle data path: the folder of the shader sources and of the textures' last
// fallbacks, under the current folder.
inline constexpr const char* kFrkDataPath = ".\\Data\\FPData\\";

// One loaded effect file: its bytes and the relocated records the library reads, which live
// as long as the bytes.
struct FrkEffectData {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> memory;
    FrkEffectFile* file = nullptr;
};

// A loaded X model: its mesh, one material (ambient = diffuse) and texture (may be null) per
// subset.
struct FrkModel {
    plat::d3dx::Mesh* mesh = nullptr;
    std::vector<plat::d3d::Material> materials;
    std::vector<plat::d3d::BaseTexture*> textures;
    uint32_t materialCount = 0;
};

class FrkDataServer {
public:
    static constexpr int32_t kEffectSlots = 128;

    struct TextureEntry {
        std::string name;
        plat::d3d::BaseTexture* texture = nullptr;
    };
    struct ModelEntry {
        std::string name;
        FrkModel* model = nullptr;
        std::vector<MoString> textureNames;
    };
    struct EffectEntry {
        std::string name;
        std::unique_ptr<FrkEffectData> data;  // null: the slot is free
        EffectDef* definition = nullptr;
        int32_t refs = 0;
    };

    FrkDataServer() = default;
    virtual ~FrkDataServer();
    FrkDataServer(const FrkDataServer&) = delete;
    FrkDataServer& operator=(const FrkDataServer&) = delete;

    // The texture of that name: the table, the Frk texture manager, the data-path file, the
    // data path's "null3.tga", or null; every answer is kept under the name.
    virtual plat::d3d::BaseTexture* LoadTexture(const char* name);
    // The model of that name: the table, else the file through the file source read as an X
    // model with its materials' textures (the Frk texture manager, else the data-path file);
    // null when the file is missing or no model. Only a model that loads is kept.
    virtual FrkModel* LoadModel(const char* name);
    // Frees every effect file's data and releases every texture and model, from the last
    // entry down.
    virtual void ReleaseAll();

    // Whether the name was cached: then the entry gains a reference and hands out its data
    // and definition. Otherwise the file is loaded (LoadEffectFile) and only the data comes
    // back (null when it could not be read).
    bool FindOrLoadEffectFile(FrkEffectData** data, const char* name, EffectDef** definition,
                              std::unique_ptr<FrkEffectData>* uncached);
    // Reads the file into the first free slot at or after the search start, with one
    // reference; when no slot is free the data goes to `uncached` and is not cached.
    FrkEffectData* LoadEffectFile(const char* name, std::unique_ptr<FrkEffectData>* uncached);
    // The first entry of that name gets the definition.
    void SetEffectDefinition(const char* name, EffectDef* definition);
    // Drops one reference of the entry that holds the definition; with the last one the
    // entry's data is freed and the entry cleared, and the answer is true (the caller then
    // frees the definition).
    bool ReleaseEffectDefinition(const EffectDef* definition);
    EffectEntry* FindEffectByDefinition(const EffectDef* definition);
    EffectEntry* FindEffectByName(const char* name);

    void SetFileSource(QelRscMgr* files) { files_ = files; }
    QelRscMgr* FileSource() const { return files_; }
    // Reads a file through the file source's search folders; false when there is none.
    bool ReadFile(const char* name, std::vector<uint8_t>* out) const;

    const std::vector<TextureEntry>& Textures() const { return textures_; }
    const std::vector<ModelEntry>& Models() const { return models_; }
    const EffectEntry& Effect(int32_t slot) const { return effects_[size_t(slot)]; }
    int32_t EffectSearchStart() const { return effectSearch_; }

private:
    int32_t effectSearch_ = 0;
    std::vector<TextureEntry> textures_;
    std::vector<ModelEntry> models_;
    EffectEntry effects_[kEffectSlots];
    QelRscMgr* files_ = nullptr;
};

FrkDataServer* GetFrkDataServer();
void DestroyFrkDataServer();

// Creates a texture from a loose file (the file stand-in's read, then the texture from its
// bytes) under the render device's lock; null when the file is missing or no image.
plat::d3d::BaseTexture* FrkCreateTextureFromFile(const std::string& path, int lockLine);
