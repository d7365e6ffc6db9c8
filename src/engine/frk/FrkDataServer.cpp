/*
 * Keeps the particle system's loaded textures, X models and effect files, and looks each one up by
 * its exact name before loading anything. Textures and models go into tables that grow as needed,
 * and each entry keeps its pointer until ReleaseAll releases it. Effect files go into a fixed
 * table of slots with a reference count: LoadEffectFile fills a slot and ReleaseEffectDefinition
 * empties it when the count runs out. Model and effect reads go through ReadFile, so they need
 * SetFileSource first, while the texture fallbacks read loose files through
 * FrkCreateTextureFromFile.
 */
#include "engine/frk/FrkDataServer.h"

#include <new>

#include "common/file/MoMappedFile.h"
#include "common/log/QelLog.h"
#include "common/string/MoString.h"
#include "engine/render/QelD3DFunc.h"
#include "engine/render/QelRender.h"
#include "engine/resource/FrkTxtrMgr.h"
#include "engine/resource/QelRscMgr.h"
#include "platform/fs/File.h"
#include "platform/render/D3DXTexture.h"

using namespace plat::d3d;

namespace {
// A function-local static, so the holder exists from the first call, and the server inside it
// exists only once GetFrkDataServer makes it.
std::unique_ptr<FrkDataServer>& Instance() {
    static std::unique_ptr<FrkDataServer> server;
    return server;
}
constexpr const char* kSourceFile = "Frk/FrkDataServer";
}  // namespace

FrkDataServer* GetFrkDataServer() {
    auto& s = Instance();
    // The server is created lazily; after DestroyFrkDataServer, the next call builds a fresh,
    // empty one.
    if (!s) s = std::make_unique<FrkDataServer>();
    return s.get();
}

// Resetting runs the destructor, which releases every cached effect file, model and texture.
void DestroyFrkDataServer() { Instance().reset(); }

FrkDataServer::~FrkDataServer() { ReleaseAll(); }

BaseTexture* FrkCreateTextureFromFile(const std::string& path, int lockLine) {
    Device* device = QelRender::GetD3DDevice();
    if (!device) return nullptr;
    plat::File file;
    if (!file.Open(AnsiToWide(path.c_str()), "rb")) return nullptr;
    const int64_t size = file.Size();
    // Empty files and files over 1 << 30 bytes are refused before any buffer is sized.
    if (size <= 0 || size > int64_t(1) << 30) return nullptr;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (file.Read(bytes.data(), 1, bytes.size()) != bytes.size()) return nullptr;
    // The device lock is held only around texture creation, after the whole file is already in
    // memory; lockLine goes to the lock along with kSourceFile.
    QelDeviceLock lock(kSourceFile, lockLine);
    Texture* texture = nullptr;
    if (Failed(plat::d3dx::CreateTextureFromFileInMemory(device, bytes.data(), bytes.size(), &texture))) return nullptr;
    return texture;
}

BaseTexture* FrkDataServer::LoadTexture(const char* name) {
    const std::string key = name ? name : "";
    // The search is linear, and any hit returns at once, including a null that was stored after
    // every fallback failed.
    for (const TextureEntry& e : textures_)
        if (e.name == key) return e.texture;
    BaseTexture* texture = nullptr;
    // The texture manager is tried first, with the bare name; loose files under kFrkDataPath are
    // read only when it gives nothing.
    if (FrkTxtrMgr* manager = FrkTxtrMgr::GetInstance()) texture = manager->LoadAndNoManaged(AnsiToWide(key.c_str()));
    if (!texture) {
        std::string path(kFrkDataPath);
        path.append(key);
        texture = FrkCreateTextureFromFile(path, 479);
        if (!texture) {
            // This is the last fallback; if "null3.tga" fails as well, null is what gets stored
            // under the name.
            path.assign(kFrkDataPath).append("null3.tga");
            texture = FrkCreateTextureFromFile(path, 479);
        }
    }
    textures_.push_back({key, texture});
    return texture;
}

namespace {
void FreeModel(FrkModel* model) {
    if (!model) return;
    // Releases the mesh and each non-null subset texture before deleting the model; it serves both
    // half-built models and ReleaseAll.
    if (model->mesh) model->mesh->Release();
    for (BaseTexture* t : model->textures)
        if (t) t->Release();
    delete model;
}

void LogAllocationFailure(int line, const std::bad_alloc& failure) {
    QelLogPrintf(u"%d : [%s] Failed : new %s", line, u"FrkDataServer::LoadModel", AnsiToWide(failure.what()));
}
}  // namespace

FrkModel* FrkDataServer::LoadModel(const char* name) {
    const std::string key = name ? name : "";
    for (const ModelEntry& e : models_)
        if (e.name == key) return e.model;
    FrkModel* model = nullptr;
    try {
        model = new FrkModel;
    } catch (const std::bad_alloc& failure) {
        LogAllocationFailure(525, failure);
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    Device* device = QelRender::GetD3DDevice();
    plat::d3dx::Buffer* materials = nullptr;
    uint32_t count = 0;
    // Any of three failures ends the load: the file is not read, the mesh is not parsed, or there
    // is no material buffer. On success, count is the subset count that sizes both per-subset
    // vectors.
    if (!ReadFile(key.c_str(), &bytes) ||
        Failed(plat::d3dx::LoadMeshFromXInMemory(bytes.data(), uint32_t(bytes.size()), plat::d3dx::MESH_SYSTEMMEM,
                                                 device, nullptr, &materials, nullptr, &count, &model->mesh)) ||
        !materials) {
        // The material buffer is not part of the model, so it is freed separately; a mesh that was
        // created goes with FreeModel.
        if (materials) materials->Release();
        FreeModel(model);
        return nullptr;
    }
    ModelEntry entry;
    entry.name = key;
    try {
        model->materials.resize(count);
        model->textures.assign(count, nullptr);
    } catch (const std::bad_alloc& failure) {
        LogAllocationFailure(599, failure);
        materials->Release();
        FreeModel(model);
        return nullptr;
    }
    const auto* records = static_cast<const plat::d3dx::ExtendedMaterial*>(materials->GetBufferPointer());
    for (uint32_t i = 0; i < count; ++i) {
        model->materials[i] = records[i].MatD3D;
        // Overwriting Ambient makes each subset's ambient reflectance equal to its diffuse colour.
        model->materials[i].Ambient = model->materials[i].Diffuse;
        const std::string texture = records[i].pTextureFilename ? records[i].pTextureFilename : "";
        const MoString wide = AnsiToWide(texture.c_str());
        BaseTexture* loaded = nullptr;
        // A material without a texture draws untextured; there is nothing to look for.
        if (FrkTxtrMgr* manager = FrkTxtrMgr::GetInstance(); manager && !texture.empty())
            loaded = manager->LoadAndNoManaged(wide);
        if (!loaded && !texture.empty()) {
            QelLogPrintf(u"[FrkDataServer::LoadModel] Load Fail Mesh Texture(%s)", wide);
            // The fallback reads the data path plus the material's file name; if that fails too,
            // the subset keeps a null texture.
            loaded = FrkCreateTextureFromFile(std::string(kFrkDataPath) + texture, 631);
        }
        model->textures[i] = loaded;
        // A name is recorded for every subset, empty ones included, so textureNames lines up index
        // by index with textures.
        entry.textureNames.push_back(wide);
    }
    model->materialCount = count;
    materials->Release();
    entry.model = model;
    models_.push_back(std::move(entry));
    return model;
}

void FrkDataServer::ReleaseAll() {
    // Effects are freed first, then models, then textures, each from the last entry down; the
    // entries themselves stay in their tables with null pointers.
    for (int32_t i = kEffectSlots - 1; i >= 0; --i) effects_[i].data.reset();
    for (auto it = models_.rbegin(); it != models_.rend(); ++it) {
        FreeModel(it->model);
        it->model = nullptr;
    }
    for (auto it = textures_.rbegin(); it != textures_.rend(); ++it) {
        if (it->texture) it->texture->Release();
        it->texture = nullptr;
    }
}

bool FrkDataServer::ReadFile(const char* name, std::vector<uint8_t>* out) const {
    if (!files_ || !name) return false;
    MoMappedFile reader;
    if (!files_->LoadFileData(reader, AnsiToWide(name))) return false;
    // The bytes are copied out before the mapping closes, so out stays valid after the return.
    out->assign(reader.GetData(), reader.GetData() + reader.GetSize());
    reader.Close();
    return true;
}

bool FrkDataServer::FindOrLoadEffectFile(FrkEffectData** data, const char* name, EffectDef** definition,
                                         std::unique_ptr<FrkEffectData>* uncached) {
    if (EffectEntry* e = FindEffectByName(name)) {
        // A hit costs one reference, which is given back through ReleaseEffectDefinition.
        ++e->refs;
        *data = e->data.get();
        *definition = e->definition;
        return true;
    }
    *data = LoadEffectFile(name, uncached);
    return false;
}

FrkEffectData* FrkDataServer::LoadEffectFile(const char* name, std::unique_ptr<FrkEffectData>* uncached) {
    auto data = std::make_unique<FrkEffectData>();
    if (!ReadFile(name, &data->bytes)) return nullptr;
    // The search starts at the slot last taken rather than at 0; it returns to 0 only after a
    // search runs off the end.
    for (int32_t i = effectSearch_; i < kEffectSlots; ++i) {
        EffectEntry& e = effects_[i];
        if (e.data) continue;
        e.name = name;
        e.data = std::move(data);
        e.definition = nullptr;
        e.refs = 1;
        effectSearch_ = i;
        return e.data.get();
    }
    effectSearch_ = 0;
    // With no free slot and no uncached holder, the bytes just read are dropped and null comes
    // back.
    if (!uncached) return nullptr;
    *uncached = std::move(data);
    return uncached->get();
}

void FrkDataServer::SetEffectDefinition(const char* name, EffectDef* definition) {
    if (EffectEntry* e = FindEffectByName(name)) e->definition = definition;
}

bool FrkDataServer::ReleaseEffectDefinition(const EffectDef* definition) {
    EffectEntry* e = FindEffectByDefinition(definition);
    if (!e) return false;
    // For example, refs 2 drops to 1 and the answer is false; a later call with refs 1 frees the
    // slot and answers true.
    if (e->refs > 1) {
        --e->refs;
        return false;
    }
    e->data.reset();
    e->name.clear();
    e->definition = nullptr;
    e->refs = 0;
    return true;
}

FrkDataServer::EffectEntry* FrkDataServer::FindEffectByDefinition(const EffectDef* definition) {
    if (!definition) return nullptr;
    // Only occupied slots are matched, and a null definition never matches.
    for (EffectEntry& e : effects_)
        if (e.data && e.definition == definition) return &e;
    return nullptr;
}

FrkDataServer::EffectEntry* FrkDataServer::FindEffectByName(const char* name) {
    if (!name) return nullptr;
    for (EffectEntry& e : effects_)
        if (e.data && e.name == name) return &e;
    return nullptr;
}
