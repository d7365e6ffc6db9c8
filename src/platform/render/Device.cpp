/*
 * Implements a Direct3D 9 style device whose resources keep their pixels and vertices in CPU
 * memory, while drawing, presenting and syncing go to a DeviceBackend. The Device owns the bound
 * state, a registry of live resources, shaders, queries and state blocks, and a recursive mutex
 * that every entry point takes, so calls made from inside other calls can take it again. Most
 * calls are checked, may be overridden by a result the backend scripts for that call's text, and
 * are recorded as call strings when the backend wants records. Create a device through
 * Direct3D::CreateDevice; Reset needs every default-pool object and state block released first,
 * and objects that outlive the device are detached from it.
 */
#include "platform/render/Device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/process/Process.h"
#include "platform/render/PixelFormat.h"
#include "platform/render/ShaderBytecode.h"

namespace plat::d3d {
namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Arg overloads turn each argument of a recorded call into text; Call picks one by the argument's
// type.
std::string Arg(uint32_t v) { return std::to_string(v); }
std::string Arg(int32_t v) { return std::to_string(v); }
std::string Arg(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}
// Objects print as their tag, such as "tex#3", so a record names the exact object; a null pointer
// prints "null".
std::string Arg(const Resource* r) { return r ? r->Tag() : "null"; }
std::string Arg(const VertexDeclaration* d) { return d ? d->Tag() : "null"; }
std::string Arg(const StateBlock* s) { return s ? s->Tag() : "null"; }
std::string Arg(const std::string& s) { return s; }
std::string Arg(const char* s) { return s; }

// Builds "name(a, b, c)". For example Call("SetTexture", 2u, nullptr-texture) gives "SetTexture(2,
// null)", and with no arguments it gives "name()".
template <class... A>
std::string Call(const char* name, const A&... args) {
    std::string s = name;
    s += '(';
    bool first = true;
    ((s += (first ? "" : ", ") + Arg(args), first = false), ...);
    s += ')';
    return s;
}

// Names the failures that recorded calls most often end with; any other code is shown in hex, as
// "0x8876086C".
std::string ResultName(Result r) {
    switch (r) {
        case ERR_INVALIDCALL: return "INVALIDCALL";
        case ERR_DEVICELOST: return "DEVICELOST";
        case ERR_DEVICENOTRESET: return "DEVICENOTRESET";
        case ERR_NOTAVAILABLE: return "NOTAVAILABLE";
        case ERR_NOTFOUND: return "NOTFOUND";
        case ERR_OUTOFVIDEOMEMORY: return "OUTOFVIDEOMEMORY";
        case E_OUTOFMEMORY: return "OUTOFMEMORY";
        default: return Hex(uint32_t(r));
    }
}

// Sampler numbers 0..15 and 256..260 map to slots 0..20.
int SamplerSlot(uint32_t sampler) {
    if (sampler < kPixelSamplers) return int(sampler);
    // A displacement-map sampler DMAPSAMPLER + k, for k up to 4, lands in slot kPixelSamplers + k;
    // any other number gives -1, which the Set and Get methods answer with ERR_INVALIDCALL.
    if (sampler >= DMAPSAMPLER && sampler <= DMAPSAMPLER + 4) return int(kPixelSamplers + sampler - DMAPSAMPLER);
    return -1;
}

// The vertices (or indices) a draw of `primitives` reads: 4 triangles need 12 in a list and 6 in a
// strip or fan. An unknown type gives 0, which the draw checks treat as invalid.
uint32_t VertexCount(PrimitiveType type, uint32_t primitives) {
    switch (type) {
        case PT_POINTLIST: return primitives;
        case PT_LINELIST: return primitives * 2;
        case PT_LINESTRIP: return primitives + 1;
        case PT_TRIANGLELIST: return primitives * 3;
        case PT_TRIANGLESTRIP:
        case PT_TRIANGLEFAN: return primitives + 2;
        default: return 0;
    }
}

// Right and bottom are exclusive: on a 64x64 surface {0, 0, 64, 64} is valid, while {0, 0, 65, 64}
// and any empty or negative-origin rectangle are not.
bool ValidRect(const Rect& r, uint32_t width, uint32_t height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= width &&
           uint32_t(r.bottom) <= height;
}

// Block formats are addressed in whole blocks: a rectangle's edges lie on multiples of 4
// or on the image's edge.
bool BlockAligned(Format f, const Rect& r, uint32_t width, uint32_t height) {
    if (!IsBlockFormat(f)) return true;
    // On a 10x10 block-compressed image {4, 4, 10, 10} passes, since 10 is the edge, but {2, 0,
    // 10, 10} fails because 2 is inside a block.
    auto ok = [](int32_t v, uint32_t edge) { return (v & 3) == 0 || uint32_t(v) == edge; };
    return ok(r.left, width) && ok(r.top, height) && ok(r.right, width) && ok(r.bottom, height);
}

// 1 GiB: creation answers ERR_OUTOFVIDEOMEMORY above it. Texture checks double the top level's
// bytes, a bound on the whole mip chain, and cube checks multiply by 12 for six faces.
constexpr uint64_t kMaxResourceBytes = 1ull << 30;

}  // namespace

// ---- Unknown and Resource ---------------------------------------------------------------

uint32_t Unknown::AddRef() { return uint32_t(++refs_); }

// Deletes the object when the count reaches zero; a Release past zero reports 0 rather than a
// wrapped unsigned count.
uint32_t Unknown::Release() {
    const int32_t left = --refs_;
    if (left == 0) delete this;
    return uint32_t(left < 0 ? 0 : left);
}

// Only objects given a `kind` take a device tag here; texture levels pass null and get
// "container/level" tags from their texture. A `kind` needs a non-null device.
Resource::Resource(Device* device, ResourceType type, Pool pool, uint32_t usage, const char* kind)
    : device_(device), type_(type), pool_(pool), usage_(usage) {
    if (kind) tag_ = device->NewTag(kind);
}

Resource::~Resource() {
    // A resource the device already let go has a null device_ and skips this; otherwise the device
    // forgets it and the backend learns it is gone.
    if (device_) device_->Unregister(this);
}

Result Resource::GetDevice(Device** out) {
    // Fails once the device has been destroyed and has detached this resource.
    if (!out || !device_) return ERR_INVALIDCALL;
    device_->AddRef();
    *out = device_;
    return OK;
}

void Resource::PreLoad() {
    // Records the call and does nothing else.
    if (device_ && device_->Recording()) device_->Record(Call("PreLoad", this));
}

// ---- Surfaces -----------------------------------------------------------------------------

namespace {
// The bytes of destroyed texture levels, kept by their device for its next level of the same
// byte count. Direct3D leaves the contents of a new resource undefined, and clearing megabytes
// of a large texture (an atlas made for each merge) each time one is made costs more than
// filling the parts that are drawn; a level made from kept bytes starts with the old ones.
// Only large blocks are kept (small ones cost little to clear), up to a bound per device; a
// device's are dropped when it goes, so a new device's textures start cleared.
class SpareLevelBytes {
public:
    // Blocks under 64 KiB are neither kept nor handed out, and at most 64 MiB is kept per device.
    static constexpr size_t kSmallest = 64 << 10, kMostKept = 64 << 20;
    static SpareLevelBytes& Instance() {
        // Never destroyed: textures may go after the statics at exit.
        static SpareLevelBytes* spare = new SpareLevelBytes;
        return *spare;
    }
    // Kept bytes of exactly `count`, or an empty vector.
    std::vector<uint8_t> Take(const Device* device, size_t count) {
        // Small counts can never match a kept block, because Give refuses them as well.
        if (!device || count < kSmallest) return {};
        std::lock_guard<std::mutex> g(mutex_);
        // Several blocks of one size may be kept for a device; find hands back any one of them.
        auto it = kept_.find({device, count});
        if (it == kept_.end()) return {};
        std::vector<uint8_t> bytes = std::move(it->second);
        kept_.erase(it);
        // Keeps the running total equal to the bytes still kept for the device, so Give's bound
        // stays right.
        total_[device] -= count;
        return bytes;
    }
    // Takes the bytes by move; when they are refused they are freed as the moved-in vector goes
    // out of scope.
    void Give(const Device* device, std::vector<uint8_t>&& bytes) {
        const size_t count = bytes.size();
        if (!device || count < kSmallest) return;
        std::lock_guard<std::mutex> g(mutex_);
        size_t& total = total_[device];
        // The bound is checked before adding: with 60 MiB kept, an 8 MiB level would make 68 MiB,
        // so it is dropped.
        if (total + count > kMostKept) return;
        total += count;
        kept_.emplace(std::pair{device, count}, std::move(bytes));
    }
    void Forget(const Device* device) {
        std::lock_guard<std::mutex> g(mutex_);
        // Pairs sort by device first, so the range from (device, 0) to (device, SIZE_MAX) covers
        // every kept block of that device and no other.
        kept_.erase(kept_.lower_bound({device, 0}), kept_.upper_bound({device, SIZE_MAX}));
        total_.erase(device);
    }

private:
    std::mutex mutex_;
    // Keyed by device and byte count, so Take finds a block of exactly the size a new level needs.
    std::multimap<std::pair<const Device*, size_t>, std::vector<uint8_t>> kept_;
    // Bytes currently kept per device, checked against kMostKept.
    std::map<const Device*, size_t> total_;
};
}  // namespace

Surface::Surface(Device* device, Resource* container, uint32_t subresource, const SurfaceDesc& desc,
                 bool lockable, const char* kind)
    : Resource(device, RTYPE_SURFACE, desc.Pool, desc.Usage, kind),
      container_(container),
      subresource_(subresource),
      desc_(desc),
      lockable_(lockable),
      pitch_(FormatPitch(desc.Format, desc.Width)) {
    desc_.Type = RTYPE_SURFACE;
    // Rows are padded to the system's pitch alignment: a 300-byte row with alignment 64 becomes
    // (300 + 63) / 64 * 64 = 320 bytes. Without a device no padding is added.
    const uint32_t align = device ? device->PitchAlignment() : 1;
    pitch_ = (pitch_ + align - 1) / align * align;
    // FormatRows counts rows of storage, so LockRect and CopyRect can step through it by pitch.
    const size_t count = size_t(pitch_) * FormatRows(desc.Format, desc.Height);
    // A texture level may take the bytes of a destroyed one (see SpareLevelBytes).
    if (container_) bytes_ = SpareLevelBytes::Instance().Take(device, count);
    // When no kept block matched, the vector is empty and resize fills it with zeros; a matched
    // block keeps its old contents.
    if (bytes_.size() != count) bytes_.resize(count);
}

// A texture level counts toward its container's references, so holding a level keeps the whole
// texture alive and releasing the level releases the texture.
uint32_t Surface::AddRef() { return container_ ? container_->AddRef() : Resource::AddRef(); }
uint32_t Surface::Release() { return container_ ? container_->Release() : Resource::Release(); }

Result Surface::GetContainer(Texture** out) {
    if (!out) return ERR_INVALIDCALL;
    *out = nullptr;
    // Only a plain texture counts as a container here; cube faces and standalone surfaces give
    // E_NOINTERFACE with a null output.
    if (!container_ || container_->GetType() != RTYPE_TEXTURE) return E_NOINTERFACE;
    container_->AddRef();
    *out = static_cast<Texture*>(container_);
    return OK;
}

Result Surface::GetDesc(SurfaceDesc* out) {
    if (!out) return ERR_INVALIDCALL;
    *out = desc_;
    return OK;
}

Result Surface::LockRect(LockedRect* out, const Rect* rect, uint32_t flags) {
    if (!out || !device_) return ERR_INVALIDCALL;
    Guard g(device_->Lock());
    // One lock at a time per surface; render targets, depth surfaces and default-pool levels that
    // are not dynamic are made unlockable and always refuse.
    if (!lockable_ || locked_) return ERR_INVALIDCALL;
    Rect r = rect ? *rect : Rect{0, 0, int32_t(desc_.Width), int32_t(desc_.Height)};
    if (!ValidRect(r, desc_.Width, desc_.Height) || !BlockAligned(desc_.Format, r, desc_.Width, desc_.Height))
        return ERR_INVALIDCALL;
    // For block formats the pointer addresses a block: a DXT rectangle at left 8, top 4 starts at
    // block column 2, block row 1, and the pitch then counts rows of blocks.
    if (IsBlockFormat(desc_.Format)) {
        r.left /= 4;
        r.top /= 4;
    }
    locked_ = true;
    readOnlyLock_ = (flags & LOCK_READONLY) != 0;
    // A render target's pixels live where it is drawn; a lock reads them first, and a lock
    // for writing keeps the pixels outside the locked rectangle.
    if (readOnlyLock_ || (desc_.Usage & USAGE_RENDERTARGET)) device_->Backend()->SyncToCpu(container_ ? container_ : this);
    out->Pitch = int32_t(pitch_);
    // The pointer is the start of the rectangle within the surface's own bytes; writes land there
    // directly and stay until the unlock reports them.
    out->pBits = bytes_.data() + size_t(r.top) * pitch_ + size_t(r.left) * FormatUnitBytes(desc_.Format);
    return OK;
}

Result Surface::UnlockRect() {
    if (!device_) return ERR_INVALIDCALL;
    Guard g(device_->Lock());
    if (!locked_) return ERR_INVALIDCALL;
    locked_ = false;
    // Only a lock for writing tells the backend the pixels changed; a read-only lock leaves the
    // backend's copy as it is.
    if (!readOnlyLock_) MarkChanged();
    return OK;
}

void Surface::MarkChanged() {
    // A texture level reports its container with its subresource index, so the backend updates
    // that one level of the right object.
    if (device_) device_->Backend()->ContentChanged(container_ ? container_ : this, subresource_);
}

// ---- Textures -----------------------------------------------------------------------------

uint32_t BaseTexture::SetLOD(uint32_t lod) {
    const uint32_t old = lod_;
    // Only managed textures take a level of detail, clamped to the last level: with 5 levels
    // SetLOD(9) sets 4. The previous value is returned either way.
    if (GetPool() == POOL_MANAGED) lod_ = std::min(lod, levels_ - 1);
    return old;
}

namespace {
SurfaceDesc LevelDesc(Format format, uint32_t usage, Pool pool, uint32_t width, uint32_t height) {
    // Levels carry no multisampling; the fields follow SurfaceDesc's order: format, type, usage,
    // pool, multisample type and quality, width, height.
    return SurfaceDesc{format, RTYPE_SURFACE, usage, pool, MULTISAMPLE_NONE, 0, width, height};
}
bool TextureLevelLockable(uint32_t usage, Pool pool) {
    // Render-target and depth levels are never lockable; default-pool levels are lockable only
    // when dynamic.
    if (usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) return false;
    return pool != POOL_DEFAULT || (usage & USAGE_DYNAMIC);
}
}  // namespace

Texture::Texture(Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                 Pool pool)
    : BaseTexture(device, RTYPE_TEXTURE, pool, usage, levels, "tex") {
    const bool lockable = TextureLevelLockable(usage, pool);
    // Each level halves both sizes, never below 1: 256x64 with 3 levels gives 256x64, 128x32 and
    // 64x16. The levels are not registered with the device; only the texture is.
    for (uint32_t i = 0; i < levels; ++i) {
        surfaces_.push_back(new Surface(device, this, i, LevelDesc(format, usage, pool, width, height), lockable,
                                        nullptr));
        // Levels get tags like "tex#3/0", used in recorded calls and in scripted call keys.
        surfaces_.back()->tag_ = Tag() + "/" + std::to_string(i);
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
}

Texture::~Texture() {
    for (Surface* s : surfaces_) {
        // Level bytes go to the spare pool for the next level of that size. A texture left without
        // a device passes null, and Give ignores it.
        SpareLevelBytes::Instance().Give(device_, std::move(s->bytes_));
        // Clearing device_ keeps the level's Resource destructor from calling Unregister for a
        // level that was never registered.
        s->device_ = nullptr;
        delete s;
    }
}

Result Texture::GetLevelDesc(uint32_t level, SurfaceDesc* out) {
    if (level >= surfaces_.size()) return ERR_INVALIDCALL;
    return surfaces_[level]->GetDesc(out);
}

Result Texture::GetSurfaceLevel(uint32_t level, Surface** out) {
    if (!out || level >= surfaces_.size()) return ERR_INVALIDCALL;
    if (device_) {
        Guard g(device_->Lock());
        Result scripted = OK;
        // A scripted result for "GetSurfaceLevel(tex#3, 0)" is returned with a null output and no
        // reference added, whatever that result is.
        if (device_->Backend()->TakeCallResult("GetSurfaceLevel(" + tag_ + ", " + std::to_string(level) + ")", &scripted)) {
            *out = nullptr;
            return scripted;
        }
    }
    // The reference goes to the texture, matching Surface::Release, which forwards to the
    // container.
    AddRef();
    *out = surfaces_[level];
    return OK;
}

Result Texture::LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) {
    if (level >= surfaces_.size()) return ERR_INVALIDCALL;
    // The scripted key "LockRect" has no tag, so it applies to the next lock of any texture; the
    // level is then left unlocked.
    if (Result scripted = OK; device_ && device_->Backend()->TakeCallResult("LockRect", &scripted)) return scripted;
    return surfaces_[level]->LockRect(out, rect, flags);
}

Result Texture::UnlockRect(uint32_t level) {
    if (level >= surfaces_.size()) return ERR_INVALIDCALL;
    if (Result scripted = OK; device_ && device_->Backend()->TakeCallResult("UnlockRect", &scripted)) {
        // The level is unlocked even when a result is scripted, so a scripted failure does not
        // leave the level locked for later calls.
        surfaces_[level]->UnlockRect();
        return scripted;
    }
    return surfaces_[level]->UnlockRect();
}

CubeTexture::CubeTexture(Device* device, uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool)
    : BaseTexture(device, RTYPE_CUBETEXTURE, pool, usage, levels, "cube") {
    const bool lockable = TextureLevelLockable(usage, pool);
    for (uint32_t face = 0; face < 6; ++face) {
        uint32_t size = edge;
        // Levels are stored face by face, and each subresource number is its index: with 3 levels,
        // face 2 level 1 is surface 2 * 3 + 1 = 7.
        for (uint32_t i = 0; i < levels; ++i) {
            surfaces_.push_back(new Surface(device, this, face * levels + i, LevelDesc(format, usage, pool, size, size),
                                            lockable, nullptr));
            surfaces_.back()->tag_ = Tag() + "/" + std::to_string(face) + "/" + std::to_string(i);
            size = std::max(1u, size / 2);
        }
    }
}

CubeTexture::~CubeTexture() {
    // Cube levels are freed directly; their bytes are not handed to the spare pool.
    for (Surface* s : surfaces_) {
        s->device_ = nullptr;
        delete s;
    }
}

Surface* CubeTexture::Face(uint32_t face, uint32_t level) const {
    // Out-of-range faces or levels give null, which every caller below turns into ERR_INVALIDCALL.
    if (face >= 6 || level >= levels_) return nullptr;
    return surfaces_[face * levels_ + level];
}

Result CubeTexture::GetLevelDesc(uint32_t level, SurfaceDesc* out) {
    // All faces share sizes, so face 0 describes the level.
    Surface* s = Face(0, level);
    return s ? s->GetDesc(out) : ERR_INVALIDCALL;
}

Result CubeTexture::GetCubeMapSurface(CubeMapFace face, uint32_t level, Surface** out) {
    Surface* s = Face(face, level);
    if (!s || !out) return ERR_INVALIDCALL;
    AddRef();
    *out = s;
    return OK;
}

Result CubeTexture::LockRect(CubeMapFace face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) {
    Surface* s = Face(face, level);
    return s ? s->LockRect(out, rect, flags) : ERR_INVALIDCALL;
}

Result CubeTexture::UnlockRect(CubeMapFace face, uint32_t level) {
    Surface* s = Face(face, level);
    return s ? s->UnlockRect() : ERR_INVALIDCALL;
}

VolumeTexture::VolumeTexture(Device* device, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                             uint32_t usage, Format format, Pool pool)
    : BaseTexture(device, RTYPE_VOLUMETEXTURE, pool, usage, levels, "vol") {
    // Every level halves width, height and depth, never below 1. Bytes are one slice's level size
    // times depth, filled with zeros, and rows are not padded to the pitch alignment.
    for (uint32_t i = 0; i < levels; ++i) {
        Level l;
        l.desc = VolumeDesc{format, RTYPE_VOLUME, usage, pool, width, height, depth};
        l.rowPitch = FormatPitch(format, width);
        l.slicePitch = uint32_t(FormatLevelBytes(format, width, height));
        l.bytes.resize(size_t(l.slicePitch) * depth);
        volumes_.push_back(std::move(l));
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        depth = std::max(1u, depth / 2);
    }
}

Result VolumeTexture::GetLevelDesc(uint32_t level, VolumeDesc* out) {
    if (!out || level >= volumes_.size()) return ERR_INVALIDCALL;
    *out = volumes_[level].desc;
    return OK;
}

Result VolumeTexture::LockBox(uint32_t level, LockedBox* out, const Box* box, uint32_t flags) {
    if (!out || !device_ || level >= volumes_.size()) return ERR_INVALIDCALL;
    Guard g(device_->Lock());
    Level& l = volumes_[level];
    // Lockability is worked out from the texture's usage and pool on each call rather than stored
    // per level.
    if (l.locked || !TextureLevelLockable(GetUsage(), GetPool())) return ERR_INVALIDCALL;
    // With no box the whole level is locked; a box must be non-empty on each axis and inside the
    // level.
    const Box b = box ? *box : Box{0, 0, l.desc.Width, l.desc.Height, 0, l.desc.Depth};
    if (b.Left >= b.Right || b.Top >= b.Bottom || b.Front >= b.Back || b.Right > l.desc.Width ||
        b.Bottom > l.desc.Height || b.Back > l.desc.Depth)
        return ERR_INVALIDCALL;
    const uint32_t unit = FormatUnitBytes(l.desc.Format);
    // Block formats step rows and columns in blocks, so top and left are divided by 4; the front
    // slice is used as given.
    const uint32_t top = IsBlockFormat(l.desc.Format) ? b.Top / 4 : b.Top;
    const uint32_t left = IsBlockFormat(l.desc.Format) ? b.Left / 4 : b.Left;
    l.locked = true;
    out->RowPitch = int32_t(l.rowPitch);
    out->SlicePitch = int32_t(l.slicePitch);
    // The pointer is at the box's front slice, row and column within the level's bytes. The flags
    // are not used.
    out->pBits = l.bytes.data() + size_t(b.Front) * l.slicePitch + size_t(top) * l.rowPitch + size_t(left) * unit;
    (void)flags;
    return OK;
}

Result VolumeTexture::UnlockBox(uint32_t level) {
    if (!device_ || level >= volumes_.size()) return ERR_INVALIDCALL;
    Guard g(device_->Lock());
    if (!volumes_[level].locked) return ERR_INVALIDCALL;
    volumes_[level].locked = false;
    // Every unlock reports the level as changed; volume locks make no read-only distinction.
    device_->Backend()->ContentChanged(this, level);
    return OK;
}

// ---- Buffers ------------------------------------------------------------------------------

Result Buffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    // A null output or a texture without a device is refused before the lock is taken.
    if (!data || !device_) return ERR_INVALIDCALL;
    Guard g(device_->Lock());
    if (locked_) return ERR_INVALIDCALL;
    // A scripted failure of this buffer ("Lock(vb#7)") or of any buffer of its kind
    // ("Lock(vb)", "Lock(ib)"): the lock is refused and recorded.
    const std::string exact = "Lock(" + tag_ + ")";
    // For a tag "vb#7" this is "Lock(vb)", matching every vertex buffer; a tag with no '#' keeps
    // its whole text.
    const std::string anyOfKind = "Lock(" + tag_.substr(0, tag_.find('#')) + ")";
    // The exact key is tried first, and the first one the backend answers wins. A scripted OK only
    // leaves the loop and the lock goes on as usual.
    for (const std::string* call : {&exact, &anyOfKind})
        if (Result scripted = OK; device_->Backend()->TakeCallResult(*call, &scripted)) {
            *data = nullptr;
            if (device_->Recording()) device_->Record(exact + (Failed(scripted) ? " -> " + ResultName(scripted) : ""));
            if (Failed(scripted)) return scripted;
            break;
        }
    // A zero size at offset 0 locks the whole buffer; a zero size at any other offset stays zero
    // bytes.
    if (size == 0 && offset == 0) size = uint32_t(bytes_.size());
    // Summed in 64 bits so a large offset cannot wrap: in a 1024-byte buffer, offset 1000 with
    // size 100 needs 1100 bytes and is refused.
    if (uint64_t(offset) + size > bytes_.size()) return ERR_INVALIDCALL;
    locked_ = true;
    readOnlyLock_ = (flags & LOCK_READONLY) != 0;
    *data = bytes_.data() + offset;
    return OK;
}

Result Buffer::Unlock() {
    if (!device_) return ERR_INVALIDCALL;
    Guard g(device_->Lock());
    if (!locked_) return ERR_INVALIDCALL;
    locked_ = false;
    // The unlock and the change notice happen before any scripted result, so a scripted failure
    // still leaves the buffer unlocked and its contents sent. ~0u marks the whole buffer.
    if (!readOnlyLock_) device_->Backend()->ContentChanged(this, ~0u);
    // A scripted failure ("Unlock(vb#7)", "Unlock(vb)", "Unlock(ib)"): the buffer is unlocked
    // all the same, and the failure recorded and answered.
    const std::string exact = "Unlock(" + tag_ + ")";
    const std::string anyOfKind = "Unlock(" + tag_.substr(0, tag_.find('#')) + ")";
    for (const std::string* call : {&exact, &anyOfKind})
        if (Result scripted = OK; device_->Backend()->TakeCallResult(*call, &scripted)) {
            if (device_->Recording()) device_->Record(exact + (Failed(scripted) ? " -> " + ResultName(scripted) : ""));
            return scripted;
        }
    return OK;
}

Result VertexBuffer::GetDesc(VertexBufferDesc* out) {
    if (!out) return ERR_INVALIDCALL;
    *out = VertexBufferDesc{FMT_UNKNOWN, RTYPE_VERTEXBUFFER, GetUsage(), GetPool(), Length(), fvf_};
    return OK;
}

Result IndexBuffer::GetDesc(IndexBufferDesc* out) {
    if (!out) return ERR_INVALIDCALL;
    *out = IndexBufferDesc{format_, RTYPE_INDEXBUFFER, GetUsage(), GetPool(), Length()};
    return OK;
}

// ---- Declarations, queries, state blocks ------------------------------------------------

Result VertexDeclaration::GetDeclaration(VertexElement* elements, uint32_t* count) {
    if (!count) return ERR_INVALIDCALL;
    *count = uint32_t(elements_.size() + 1);
    if (elements) {
        std::copy(elements_.begin(), elements_.end(), elements);
        elements[elements_.size()] = DECL_END;
    }
    return OK;
}

// The stride a stream needs is the furthest end of its elements: FLOAT3 at 0 and D3DCOLOR at 12
// give 16. A stream with no elements gives 0.
uint32_t VertexDeclaration::StreamStride(uint32_t stream) const {
    uint32_t end = 0;
    for (const VertexElement& e : elements_)
        if (e.Stream == stream) end = std::max(end, uint32_t(e.Offset) + DeclTypeSize(e.Type));
    return end;
}

// ---- Shader objects ---------------------------------------------------------------------------

uint32_t ProgramSource::UniformBytes(const Uniform& u) {
    uint32_t each = 4;
    switch (u.type) {
        case UniformType::kFloat:
        case UniformType::kInt:
        case UniformType::kBool: each = 4; break;
        case UniformType::kVec2: each = 8; break;
        case UniformType::kVec3: each = 12; break;
        case UniformType::kVec4: each = 16; break;
        case UniformType::kMat4: each = 64; break;
    }
    // Bytes per element times the array length, where 0 counts as 1: a vec3 array of 4 takes 48
    // bytes.
    return each * std::max(1u, u.elements);
}

ShaderObject::ShaderObject(Device* device, ShaderStage stage, std::string tag)
    : device_(device), stage_(stage), tag_(std::move(tag)) {}

ShaderObject::~ShaderObject() {
    if (device_) {
        Guard g(device_->Lock());
        // The backend hears of the destruction only when the device still listed this shader, so a
        // shader the device already detached is not reported.
        if (device_->shaders_.erase(this)) device_->Backend()->ShaderDestroyed(this);
    }
}

// Finds the uniform by name; its storage in values_ has the same index, as built by the program
// creators.
bool ShaderObject::SetUniform(std::string_view name, const void* data, uint32_t bytes) {
    for (size_t i = 0; i < program_.uniforms.size(); ++i) {
        if (program_.uniforms[i].name != name) continue;
        std::vector<uint8_t>& v = values_[i];
        // The write may be shorter than the uniform and fills it from the start; a longer one, or
        // null data, is refused and changes nothing.
        if (!data || bytes > v.size()) return false;
        std::memcpy(v.data(), data, bytes);
        return true;
    }
    return false;
}

Query::~Query() {
    if (device_) {
        Guard g(device_->Lock());
        // The device stops tracking the query; a query outlives its device with device_ cleared
        // and skips this.
        device_->queries_.erase(this);
    }
}

Result Query::Issue(uint32_t flags) {
    if (!device_) return ERR_INVALIDCALL;
    Guard g(device_->Lock());
    if (device_->Recording()) device_->Record(Call("Issue", tag_, (flags & ISSUE_BEGIN) ? "BEGIN" : "END"));
    // BEGIN clears any earlier result. END stores the backend's occlusion count, or 1 for an event
    // query. A call with neither flag is recorded and changes nothing.
    if (flags & ISSUE_BEGIN) {
        begun_ = true;
        ended_ = false;
        if (type_ == QUERYTYPE_OCCLUSION) device_->Backend()->OcclusionBegin();
    } else if (flags & ISSUE_END) {
        ended_ = true;
        result_ = type_ == QUERYTYPE_OCCLUSION ? device_->Backend()->OcclusionResult() : 1;
    }
    return OK;
}

Result Query::GetData(void* data, uint32_t size, uint32_t flags) {
    if (!device_) return ERR_INVALIDCALL;
    // S_FALSE until an END has been issued. At most 4 bytes are copied, and a null `data` only
    // asks whether the result is ready. The flags are not used.
    if (!ended_) return S_FALSE;
    if (data) std::memcpy(data, &result_, std::min<uint32_t>(size, 4));
    return OK;
}

StateBlock::StateBlock(Device* device, std::string tag) : device_(device), tag_(std::move(tag)) {
    // The count lets Reset refuse while blocks exist, and the set lets the device detach them. The
    // constructor takes no lock; every caller already holds the device mutex.
    ++device_->stateBlocks_;
    device_->blocks_.insert(this);
}

StateBlock::~StateBlock() {
    // Releases the objects the block captured before detaching from the device.
    for (auto& [key, object] : objects_)
        if (object) object->Release();
    if (device_) {
        Guard g(device_->Lock());
        --device_->stateBlocks_;
        device_->blocks_.erase(this);
    }
}

void StateBlock::SetObject(uint32_t key, Unknown* object) {
    Unknown*& slot = objects_[key];
    // The new object is referenced before the old one is released, so assigning the object a slot
    // already holds does not destroy it.
    if (object) object->AddRef();
    if (slot) slot->Release();
    slot = object;
}

namespace {
// Object keys of a state block: textures by slot, then the declaration and shaders.
constexpr uint32_t kKeyDeclaration = 100, kKeyVertexShader = 101, kKeyPixelShader = 102;
}  // namespace

// Only entries already in values_ are refreshed, so a block keeps the set of states chosen when it
// was created or recorded.
Result StateBlock::Capture() {
    if (!device_) return ERR_INVALIDCALL;
    Guard g(device_->Lock());
    const DeviceState& s = device_->state_;
    for (auto& [e, value] : values_) {
        switch (e.kind) {
            case Entry::Kind::kRender: value = s.renderStates[e.key]; break;
            case Entry::Kind::kSampler: value = s.samplerStates[e.index][e.key]; break;
            case Entry::Kind::kStage: value = s.stageStates[e.index][e.key]; break;
            case Entry::Kind::kFvf: value = s.fvf; break;
            case Entry::Kind::kLightEnable: {
                auto it = s.lightEnabled.find(e.key);
                // A light never enabled reads as disabled.
                value = it != s.lightEnabled.end() && it->second;
                break;
            }
            case Entry::Kind::kTransform: {
                auto it = s.transforms.find(e.key);
                MatrixValue m{};
                // A transform never set is captured as the identity, matching GetTransform.
                for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
                transforms_[e.key] = it == s.transforms.end() ? m : it->second;
                break;
            }
            case Entry::Kind::kLight: {
                auto it = s.lights.find(e.key);
                // A light removed from the device state keeps the block's earlier copy.
                if (it != s.lights.end()) lights_[e.key] = it->second;
                break;
            }
            case Entry::Kind::kMaterial: material_ = s.material; break;
            case Entry::Kind::kViewport: viewport_ = s.viewport; break;
            case Entry::Kind::kTexture: SetObject(e.key, s.textures[e.key]); break;
            case Entry::Kind::kDeclaration: SetObject(kKeyDeclaration, s.declaration); break;
            case Entry::Kind::kVertexShader: SetObject(kKeyVertexShader, s.vertexShader); break;
            case Entry::Kind::kPixelShader: SetObject(kKeyPixelShader, s.pixelShader); break;
        }
    }
    return OK;
}

// Replays each entry through the public Set methods, so every value is checked and recorded again
// as if the caller had set it.
Result StateBlock::Apply() {
    if (!device_) return ERR_INVALIDCALL;
    Guard g(device_->Lock());
    Device& d = *device_;
    if (d.Recording()) d.Record(Call("Apply", this));
    for (const auto& [e, value] : values_) {
        switch (e.kind) {
            case Entry::Kind::kRender: d.SetRenderState(RenderStateType(e.key), value); break;
            case Entry::Kind::kSampler:
                // Slots back to sampler numbers, the reverse of SamplerSlot: slot kPixelSamplers +
                // 2 becomes DMAPSAMPLER + 2.
                d.SetSamplerState(e.index < kPixelSamplers ? e.index : e.index - kPixelSamplers + DMAPSAMPLER,
                                  SamplerStateType(e.key), value);
                break;
            case Entry::Kind::kStage: d.SetTextureStageState(e.index, TextureStageStateType(e.key), value); break;
            case Entry::Kind::kFvf: d.SetFVF(value); break;
            case Entry::Kind::kLightEnable: d.LightEnable(e.key, value != 0); break;
            case Entry::Kind::kTransform: d.SetTransform(e.key, &transforms_[e.key]); break;
            case Entry::Kind::kLight: {
                auto it = lights_.find(e.key);
                if (it != lights_.end()) d.SetLight(e.key, &it->second);
                break;
            }
            case Entry::Kind::kMaterial: d.SetMaterial(&material_); break;
            case Entry::Kind::kViewport: d.SetViewport(&viewport_); break;
            case Entry::Kind::kTexture:
                d.SetTexture(e.key < kPixelSamplers ? e.key : e.key - kPixelSamplers + DMAPSAMPLER,
                             static_cast<BaseTexture*>(objects_[e.key]));
                break;
            case Entry::Kind::kDeclaration:
                d.SetVertexDeclaration(static_cast<VertexDeclaration*>(objects_[kKeyDeclaration]));
                break;
            case Entry::Kind::kVertexShader:
                d.SetVertexShader(static_cast<VertexShader*>(objects_[kKeyVertexShader]));
                break;
            case Entry::Kind::kPixelShader:
                d.SetPixelShader(static_cast<PixelShader*>(objects_[kKeyPixelShader]));
                break;
        }
    }
    return OK;
}

// ---- Device -------------------------------------------------------------------------------

template <class T>
void Device::Bind(T*& slot, T* value) {
    // The new object is referenced before the old one is released, so binding the object already
    // bound is harmless.
    if (value) value->AddRef();
    if (slot) slot->Release();
    slot = value;
}

Device::Device(Direct3D* d3d, uint32_t adapter, DevType type, uint32_t behavior, const PresentParameters& params,
               std::unique_ptr<DeviceBackend> backend)
    : d3d_(d3d), adapter_(adapter), type_(type), behavior_(behavior), params_(params), backend_(std::move(backend)) {
    // The device holds a reference on its Direct3D until its destructor has released everything
    // else.
    d3d_->AddRef();
    // 256 vertex and 224 pixel float4 registers, matching the bounds the SetShaderConstantF
    // methods check.
    state_.vertexConstants.assign(256 * 4, 0.0f);
    state_.pixelConstants.assign(224 * 4, 0.0f);
    // The implicit surfaces must exist first, because the defaults bind them as render target 0
    // and depth surface.
    CreateImplicitSurfaces();
    ResetStateToDefaults();
}

Device::~Device() {
    {
        Guard g(mutex_);
        ReleaseBindings();
        if (recordingBlock_) {
            recordingBlock_->Release();
            recordingBlock_ = nullptr;
        }
        SafeRelease(backBuffer_);
        SafeRelease(autoDepth_);
        // Whatever the caller still holds lives on without a device.
        for (Resource* r : resources_) {
            // Resources still held by the caller keep working without a device: their later
            // Release and Unregister calls see null.
            r->device_ = nullptr;
            if (auto* t = dynamic_cast<Texture*>(r))
                for (Surface* s : t->surfaces_) s->device_ = nullptr;
            if (auto* c = dynamic_cast<CubeTexture*>(r))
                for (Surface* s : c->surfaces_) s->device_ = nullptr;
        }
        resources_.clear();
        // Textures released above may have left their bytes; none outlives the device.
        SpareLevelBytes::Instance().Forget(this);
        for (StateBlock* b : blocks_) b->device_ = nullptr;
        for (Query* q : queries_) q->device_ = nullptr;
        for (ShaderObject* sh : shaders_) sh->device_ = nullptr;
        shaders_.clear();
        blocks_.clear();
        queries_.clear();
        // The backend goes last, after every resource that could have called into it is detached.
        backend_.reset();
    }
    // Released outside the lock, after the guard's scope, because the device no longer needs its
    // parent.
    d3d_->Release();
}

std::string Device::NewTag(const char* kind) {
    Guard g(mutex_);
    // One counter per device across all kinds, so tags such as "tex#4" and "vb#5" never repeat
    // within a device.
    return std::string(kind) + "#" + std::to_string(nextTag_++);
}

void Device::Record(std::string call) {
    Guard g(mutex_);
    if (backend_->WantsRecords()) backend_->Record(std::move(call));
}

void Device::ReleaseRenderThread() {
    Guard g(mutex_);
    if (backend_->WantsRecords()) backend_->Record("ReleaseRenderThread()");
    backend_->ReleaseRenderThread();
}

void Device::AcquireRenderThread() {
    Guard g(mutex_);
    if (backend_->WantsRecords()) backend_->Record("AcquireRenderThread()");
    backend_->AcquireRenderThread();
}

// Returns `r` unchanged, so callers can return it directly. A failure is recorded as, for example,
// "Clear(...) -> INVALIDCALL". It takes no lock; callers hold it already.
Result Device::RecordResult(std::string call, Result r) {
    if (backend_->WantsRecords()) {
        if (Failed(r)) call += " -> " + ResultName(r);
        backend_->Record(std::move(call));
    }
    return r;
}

size_t Device::LiveResourceCount() {
    Guard g(mutex_);
    return resources_.size();
}

void Device::Unregister(Resource* resource) {
    Guard g(mutex_);
    // The backend is told only for resources the device still tracked, so a second call for the
    // same object is harmless.
    if (resources_.erase(resource)) backend_->ResourceDestroyed(resource);
}

void Device::CreateImplicitSurfaces() {
    const SurfaceDesc back{params_.BackBufferFormat, RTYPE_SURFACE, USAGE_RENDERTARGET, POOL_DEFAULT,
                           params_.MultiSampleType, params_.MultiSampleQuality, params_.BackBufferWidth,
                           params_.BackBufferHeight};
    // The back buffer is lockable only when the present parameters ask for it.
    backBuffer_ = new Surface(this, nullptr, 0, back, (params_.Flags & PRESENTFLAG_LOCKABLE_BACKBUFFER) != 0,
                              "backbuffer");
    resources_.insert(backBuffer_);
    if (params_.EnableAutoDepthStencil) {
        // The auto depth surface copies the back buffer's size and multisampling and is never
        // lockable.
        SurfaceDesc depth = back;
        depth.Format = params_.AutoDepthStencilFormat;
        depth.Usage = USAGE_DEPTHSTENCIL;
        autoDepth_ = new Surface(this, nullptr, 0, depth, false, "autodepth");
        resources_.insert(autoDepth_);
    }
}

void Device::ReleaseBindings() {
    // Every bound object gets its reference released and its slot cleared.
    for (auto& t : state_.textures) Bind<BaseTexture>(t, nullptr);
    for (auto& rt : state_.renderTargets) Bind<Surface>(rt, nullptr);
    Bind<Surface>(state_.depthStencil, nullptr);
    Bind<VertexDeclaration>(state_.declaration, nullptr);
    for (auto& s : state_.streams) Bind<VertexBuffer>(s.buffer, nullptr);
    Bind<IndexBuffer>(state_.indices, nullptr);
    Bind<VertexShader>(state_.vertexShader, nullptr);
    Bind<PixelShader>(state_.pixelShader, nullptr);
}

void Device::ResetStateToDefaults() {
    ReleaseBindings();
    for (uint32_t i = 0; i < kRenderStateSlots; ++i) state_.renderStates[i] = DefaultRenderState(i);
    // Depth testing starts enabled only when the device made a depth surface.
    state_.renderStates[RS_ZENABLE] = params_.EnableAutoDepthStencil ? ZB_TRUE : ZB_FALSE;
    for (auto& sampler : state_.samplerStates)
        for (uint32_t i = 0; i < kSamplerStateSlots; ++i) sampler[i] = DefaultSamplerState(i);
    for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage)
        for (uint32_t i = 0; i < kTextureStageStateSlots; ++i)
            state_.stageStates[stage][i] = DefaultTextureStageState(stage, i);
    state_.transforms.clear();
    state_.viewport = Viewport{0, 0, params_.BackBufferWidth, params_.BackBufferHeight, 0.0f, 1.0f};
    state_.material = Material{};
    state_.lights.clear();
    state_.lightEnabled.clear();
    std::memset(state_.clipPlanes, 0, sizeof state_.clipPlanes);
    state_.scissor = Rect{0, 0, int32_t(params_.BackBufferWidth), int32_t(params_.BackBufferHeight)};
    state_.fvf = 0;
    for (auto& s : state_.streams) s = StreamBinding{};
    std::fill(state_.vertexConstants.begin(), state_.vertexConstants.end(), 0.0f);
    std::fill(state_.pixelConstants.begin(), state_.pixelConstants.end(), 0.0f);
    state_.alphaToCoverage = false;
    // Render target 0 and the depth surface start as the implicit surfaces; with no auto depth
    // surface the depth slot stays null.
    Bind<Surface>(state_.renderTargets[0], backBuffer_);
    Bind<Surface>(state_.depthStencil, autoDepth_);
}

// -- device and frame --

Result Device::TestCooperativeLevel() {
    Guard g(mutex_);
    Result r = OK;
    // A scripted answer replaces the check and leaves lost_ and notReset_ as they were.
    if (backend_->TakeCooperativeResult(&r)) return RecordResult("TestCooperativeLevel()", r);
    switch (backend_->CooperativeLevel()) {
        case Cooperative::kLost: lost_ = true; r = ERR_DEVICELOST; break;
        case Cooperative::kCanReset: lost_ = true; r = ERR_DEVICENOTRESET; break;
        // Once the backend is well again, NOTRESET is still reported until a successful Reset
        // clears both flags.
        case Cooperative::kOk: r = (lost_ || notReset_) ? ERR_DEVICENOTRESET : OK; break;
    }
    return RecordResult("TestCooperativeLevel()", r);
}

uint32_t Device::GetAvailableTextureMem() {
    Guard g(mutex_);
    return backend_->AvailableTextureMem();
}

Result Device::EvictManagedResources() {
    Guard g(mutex_);
    // Records the call and changes nothing.
    return RecordResult("EvictManagedResources()", OK);
}

Result Device::GetDirect3D(Direct3D** out) {
    if (!out) return ERR_INVALIDCALL;
    d3d_->AddRef();
    *out = d3d_;
    return OK;
}

Result Device::GetDeviceCaps(Caps* out) { return d3d_->GetDeviceCaps(adapter_, type_, out); }

Result Device::GetDisplayMode(uint32_t swapChain, DisplayMode* out) {
    if (!out || swapChain != 0) return ERR_INVALIDCALL;
    Guard g(mutex_);
    // Windowed devices report the adapter's desktop mode; full-screen ones report the mode they
    // were created with.
    if (params_.Windowed) return d3d_->GetAdapterDisplayMode(adapter_, out);
    *out = DisplayMode{params_.BackBufferWidth, params_.BackBufferHeight, params_.FullScreen_RefreshRateInHz,
                       params_.BackBufferFormat};
    return OK;
}

Result Device::Reset(PresentParameters* params) {
    Guard g(mutex_);
    std::string call = "Reset()";
    if (!params) return RecordResult(call, ERR_INVALIDCALL);
    if (backend_->CooperativeLevel() == Cooperative::kLost) {
        lost_ = true;
        return RecordResult(call, ERR_DEVICELOST);
    }
    // The scene ends and bindings and any recording block are dropped before the check below, so
    // the device's own references don't count as held.
    inScene_ = false;
    ReleaseBindings();
    if (recordingBlock_) {
        recordingBlock_->Release();
        recordingBlock_ = nullptr;
    }
    // The caller must have given back every default-pool object and its state blocks.
    bool held = stateBlocks_ > 0 || (backBuffer_ && backBuffer_->RefCount() > 1) ||
                (autoDepth_ && autoDepth_->RefCount() > 1);
    // Any other default-pool resource still alive blocks the reset, whoever holds it.
    for (Resource* r : resources_)
        if (r != backBuffer_ && r != autoDepth_ && r->GetPool() == POOL_DEFAULT) held = true;
    if (held) {
        // A refused reset leaves the device needing one, so Present and draws stay suppressed
        // until a Reset succeeds.
        notReset_ = true;
        return RecordResult(call, ERR_INVALIDCALL);
    }
    PresentParameters next = *params;
    const Result valid = d3d_->NormalizeParameters(adapter_, type_, &next);
    if (Failed(valid)) {
        notReset_ = true;
        return RecordResult(call, valid);
    }
    const Result r = backend_->Reset(next);
    if (Failed(r)) {
        notReset_ = true;
        return RecordResult(call, r);
    }
    *params = next;
    params_ = next;
    SafeRelease(backBuffer_);
    SafeRelease(autoDepth_);
    // New implicit surfaces match the new back buffer; the defaults then rebind them and size the
    // viewport and scissor to it.
    CreateImplicitSurfaces();
    ResetStateToDefaults();
    lost_ = false;
    notReset_ = false;
    return RecordResult(call, OK);
}

Result Device::Present(const Rect* source, const Rect* dest, HWND overrideWindow, const void* dirtyRegion) {
    Guard g(mutex_);
    // A device that is lost or waiting for a reset answers DEVICELOST without presenting, and
    // marks itself lost.
    if (lost_ || notReset_ || backend_->CooperativeLevel() != Cooperative::kOk) {
        lost_ = true;
        return RecordResult("Present()", ERR_DEVICELOST);
    }
    const Result r = backend_->Present(backBuffer_, source, dest, overrideWindow);
    if (r == ERR_DEVICELOST) lost_ = true;
    return RecordResult("Present()", r);
}

Result Device::GetBackBuffer(uint32_t swapChain, uint32_t index, BackBufferType type, Surface** out) {
    Guard g(mutex_);
    // There is only one back buffer: any index below the count hands back the same surface with a
    // reference added.
    if (!out || swapChain != 0 || index >= std::max(1u, params_.BackBufferCount) || !backBuffer_)
        return ERR_INVALIDCALL;
    backBuffer_->AddRef();
    *out = backBuffer_;
    return OK;
}

Result Device::GetRasterStatus(uint32_t swapChain, RasterStatus* out) {
    Guard g(mutex_);
    if (!out || swapChain != 0) return ERR_INVALIDCALL;
    return backend_->GetRasterStatus(out);
}

void Device::SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) {
    Guard g(mutex_);
    if (!ramp || swapChain != 0) return;
    // The ramp is kept for GetGammaRamp and also given to the backend.
    gamma_ = *ramp;
    if (backend_->WantsRecords()) backend_->Record(Call("SetGammaRamp", swapChain, flags));
    backend_->SetGammaRamp(*ramp);
}

void Device::GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) {
    Guard g(mutex_);
    if (ramp && swapChain == 0) *ramp = gamma_;
}

Result Device::BeginScene() {
    Guard g(mutex_);
    // A scripted result is returned without changing the scene state.
    if (Result scripted = OK; backend_->TakeCallResult("BeginScene()", &scripted))
        return RecordResult("BeginScene()", scripted);
    if (inScene_) return RecordResult("BeginScene()", ERR_INVALIDCALL);
    inScene_ = true;
    backend_->BeginScene();
    return RecordResult("BeginScene()", OK);
}

Result Device::EndScene() {
    Guard g(mutex_);
    if (Result scripted = OK; backend_->TakeCallResult("EndScene()", &scripted))
        return RecordResult("EndScene()", scripted);
    if (!inScene_) return RecordResult("EndScene()", ERR_INVALIDCALL);
    inScene_ = false;
    backend_->EndScene();
    return RecordResult("EndScene()", OK);
}

// While this holds, draws, clears and copies are still checked and recorded but not sent to the
// backend.
bool Device::DrawsSuppressed() { return lost_ || notReset_ || backend_->CooperativeLevel() != Cooperative::kOk; }

Result Device::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    Guard g(mutex_);
    std::string call = Call("Clear", count, Hex(flags), Hex(color), z, stencil);
    // The flags must be a non-empty subset of target, depth and stencil, and a rectangle count
    // needs rectangles.
    if ((count > 0 && !rects) || (flags & ~(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL)) || flags == 0)
        return RecordResult(call, ERR_INVALIDCALL);
    if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && !state_.depthStencil) return RecordResult(call, ERR_INVALIDCALL);
    if (flags & CLEAR_STENCIL) {
        const Format f = state_.depthStencil->GetFormat();
        // Stencil can be cleared only on a depth format that carries stencil bits.
        if (f != FMT_D24S8 && f != FMT_D15S1 && f != FMT_D24X4S4 && f != FMT_D24FS8)
            return RecordResult(call, ERR_INVALIDCALL);
    }
    // A suppressed clear still reports OK, so callers can run on while the device is lost.
    if (!DrawsSuppressed()) backend_->Clear(state_, count, rects, flags, color, z, stencil);
    return RecordResult(call, OK);
}

// -- resources --

namespace {
Format DisplayFormatOf(const PresentParameters& p) {
    // An A8R8G8B8 back buffer is checked against the X8R8G8B8 display format.
    return p.BackBufferFormat == FMT_A8R8G8B8 ? FMT_X8R8G8B8 : p.BackBufferFormat;
}
}  // namespace

uint32_t Device::PitchAlignment() { return d3d_->System().PitchAlignment(); }

Result Device::CheckFormat(uint32_t usage, ResourceType rtype, Format format) {
    return d3d_->CheckDeviceFormat(adapter_, type_, DisplayFormatOf(params_), usage, rtype, format);
}

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                             Pool pool, Texture** out, void* shared) {
    Guard g(mutex_);
    std::string call = Call("CreateTexture", width, height, levels, Hex(usage), FormatName(format), uint32_t(pool));
    // The output is cleared only after this first check, so a refused call with a valid pointer
    // may leave it untouched.
    if (!out || shared || width == 0 || height == 0 || pool > POOL_SCRATCH) return RecordResult(call, ERR_INVALIDCALL);
    *out = nullptr;
    // The scripted key is the whole recorded call text, arguments included.
    if (Result scripted = OK; backend_->TakeCallResult(call, &scripted)) return RecordResult(call, scripted);
    Caps caps{};
    d3d_->GetDeviceCaps(adapter_, type_, &caps);
    if (width > caps.MaxTextureWidth || height > caps.MaxTextureHeight) return RecordResult(call, ERR_INVALIDCALL);
    const uint32_t full = FullMipCount(width, height);
    // An autogen-mip texture always ends with one stored level: levels 0 or 1 give 1, and larger
    // counts become 0 and then 1 on the next line.
    if (usage & USAGE_AUTOGENMIPMAP) levels = levels <= 1 ? 1 : 0;
    // Zero levels means the full chain for the size.
    if (levels == 0) levels = (usage & USAGE_AUTOGENMIPMAP) ? 1 : full;
    if (levels > full) return RecordResult(call, ERR_INVALIDCALL);
    if ((usage & USAGE_DYNAMIC) && pool == POOL_MANAGED) return RecordResult(call, ERR_INVALIDCALL);
    if ((usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) && pool != POOL_DEFAULT)
        return RecordResult(call, ERR_INVALIDCALL);
    const bool pow2 = (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
    // On a device that needs powers of two, other sizes pass only with conditional support and a
    // single level: 100x100 with one level passes, and with two it is refused.
    if (!pow2 && (caps.TextureCaps & PTEXTURECAPS_POW2) &&
        (!(caps.TextureCaps & PTEXTURECAPS_NONPOW2CONDITIONAL) || levels > 1))
        return RecordResult(call, ERR_INVALIDCALL);
    // System-memory and scratch textures skip the format check, since the device never samples
    // them.
    if (pool != POOL_SCRATCH && pool != POOL_SYSTEMMEM &&
        Failed(d3d_->CheckDeviceFormat(adapter_, type_, DisplayFormatOf(params_), usage & ~USAGE_DYNAMIC,
                                       RTYPE_TEXTURE, format)))
        return RecordResult(call, ERR_INVALIDCALL);
    // A format with no known unit size cannot be laid out and is refused.
    if (FormatUnitBytes(format) == 0) return RecordResult(call, ERR_INVALIDCALL);
    if (FormatLevelBytes(format, width, height) * 2 > kMaxResourceBytes)
        return RecordResult(call, ERR_OUTOFVIDEOMEMORY);
    auto* t = new Texture(this, width, height, levels, usage, format, pool);
    resources_.insert(t);
    *out = t;
    return RecordResult(call + " = " + t->Tag(), OK);
}

Result Device::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                                   Format format, Pool pool, VolumeTexture** out, void* shared) {
    Guard g(mutex_);
    std::string call = Call("CreateVolumeTexture", width, height, depth, levels, Hex(usage), FormatName(format),
                            uint32_t(pool));
    // Volume textures take no render-target or depth usage.
    if (!out || shared || width == 0 || height == 0 || depth == 0 || pool > POOL_SCRATCH ||
        (usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)))
        return RecordResult(call, ERR_INVALIDCALL);
    *out = nullptr;
    const uint32_t full = FullMipCount(width, height, depth);
    if (levels == 0) levels = full;
    // Volumes are limited to 2048 on each side; device caps are not read.
    if (levels > full || width > 2048 || height > 2048 || depth > 2048 || FormatUnitBytes(format) == 0)
        return RecordResult(call, ERR_INVALIDCALL);
    if (pool != POOL_SCRATCH && pool != POOL_SYSTEMMEM &&
        Failed(d3d_->CheckDeviceFormat(adapter_, type_, DisplayFormatOf(params_), 0, RTYPE_VOLUMETEXTURE, format)))
        return RecordResult(call, ERR_INVALIDCALL);
    if (FormatLevelBytes(format, width, height) * depth * 2 > kMaxResourceBytes)
        return RecordResult(call, ERR_OUTOFVIDEOMEMORY);
    auto* t = new VolumeTexture(this, width, height, depth, levels, usage, format, pool);
    resources_.insert(t);
    *out = t;
    return RecordResult(call + " = " + t->Tag(), OK);
}

Result Device::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                 CubeTexture** out, void* shared) {
    Guard g(mutex_);
    std::string call = Call("CreateCubeTexture", edge, levels, Hex(usage), FormatName(format), uint32_t(pool));
    if (!out || shared || edge == 0 || pool > POOL_SCRATCH) return RecordResult(call, ERR_INVALIDCALL);
    *out = nullptr;
    Caps caps{};
    d3d_->GetDeviceCaps(adapter_, type_, &caps);
    const uint32_t full = FullMipCount(edge, edge);
    if (levels == 0) levels = full;
    // Cube maps need the device's cube-map cap, an edge no larger than the largest texture width,
    // and the same pool rules as 2D textures.
    if (!(caps.TextureCaps & PTEXTURECAPS_CUBEMAP) || edge > caps.MaxTextureWidth || levels > full ||
        FormatUnitBytes(format) == 0 || ((usage & USAGE_RENDERTARGET) && pool != POOL_DEFAULT) ||
        ((usage & USAGE_DYNAMIC) && pool == POOL_MANAGED))
        return RecordResult(call, ERR_INVALIDCALL);
    if (pool != POOL_SCRATCH && pool != POOL_SYSTEMMEM &&
        Failed(d3d_->CheckDeviceFormat(adapter_, type_, DisplayFormatOf(params_), usage & ~USAGE_DYNAMIC,
                                       RTYPE_CUBETEXTURE, format)))
        return RecordResult(call, ERR_INVALIDCALL);
    if (FormatLevelBytes(format, edge, edge) * 12 > kMaxResourceBytes) return RecordResult(call, ERR_OUTOFVIDEOMEMORY);
    auto* t = new CubeTexture(this, edge, levels, usage, format, pool);
    resources_.insert(t);
    *out = t;
    return RecordResult(call + " = " + t->Tag(), OK);
}

Result Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** out,
                                  void* shared) {
    Guard g(mutex_);
    std::string call = Call("CreateVertexBuffer", length, Hex(usage), Hex(fvf), uint32_t(pool));
    // Dynamic buffers cannot be managed; a zero length or any shared handle is refused.
    if (!out || shared || length == 0 || pool > POOL_SCRATCH || ((usage & USAGE_DYNAMIC) && pool == POOL_MANAGED))
        return RecordResult(call, ERR_INVALIDCALL);
    *out = nullptr;
    if (Result scripted = OK; backend_->TakeCallResult(call, &scripted)) return RecordResult(call, scripted);
    if (length > kMaxResourceBytes) return RecordResult(call, ERR_OUTOFVIDEOMEMORY);
    auto* b = new VertexBuffer(this, length, usage, fvf, pool);
    resources_.insert(b);
    *out = b;
    return RecordResult(call + " = " + b->Tag(), OK);
}

Result Device::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** out,
                                 void* shared) {
    Guard g(mutex_);
    std::string call = Call("CreateIndexBuffer", length, Hex(usage), FormatName(format), uint32_t(pool));
    // Index buffers accept only 16- or 32-bit index formats.
    if (!out || shared || length == 0 || pool > POOL_SCRATCH || (format != FMT_INDEX16 && format != FMT_INDEX32) ||
        ((usage & USAGE_DYNAMIC) && pool == POOL_MANAGED))
        return RecordResult(call, ERR_INVALIDCALL);
    *out = nullptr;
    if (Result scripted = OK; backend_->TakeCallResult(call, &scripted)) return RecordResult(call, scripted);
    if (length > kMaxResourceBytes) return RecordResult(call, ERR_OUTOFVIDEOMEMORY);
    auto* b = new IndexBuffer(this, length, usage, format, pool);
    resources_.insert(b);
    *out = b;
    return RecordResult(call + " = " + b->Tag(), OK);
}

Result Device::CreateRenderTarget(uint32_t width, uint32_t height, Format format, MultiSampleType ms,
                                  uint32_t quality, bool lockable, Surface** out, void* shared) {
    Guard g(mutex_);
    std::string call = Call("CreateRenderTarget", width, height, FormatName(format), uint32_t(ms), quality);
    if (!out || shared || width == 0 || height == 0) return RecordResult(call, ERR_INVALIDCALL);
    *out = nullptr;
    uint32_t levels = 0;
    if (Failed(d3d_->CheckDeviceFormat(adapter_, type_, DisplayFormatOf(params_), USAGE_RENDERTARGET, RTYPE_SURFACE,
                                       format)) ||
        Failed(d3d_->CheckDeviceMultiSampleType(adapter_, type_, format, params_.Windowed, ms, &levels)) ||
        (ms != MULTISAMPLE_NONE && quality >= levels) || FormatUnitBytes(format) == 0)
        return RecordResult(call, ERR_INVALIDCALL);
    if (FormatLevelBytes(format, width, height) > kMaxResourceBytes) return RecordResult(call, ERR_OUTOFVIDEOMEMORY);
    const SurfaceDesc desc{format, RTYPE_SURFACE, USAGE_RENDERTARGET, POOL_DEFAULT, ms, quality, width, height};
    auto* s = new Surface(this, nullptr, 0, desc, lockable, "rt");
    resources_.insert(s);
    *out = s;
    return RecordResult(call + " = " + s->Tag(), OK);
}

Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, MultiSampleType ms,
                                         uint32_t quality, bool discard, Surface** out, void* shared) {
    Guard g(mutex_);
    std::string call = Call("CreateDepthStencilSurface", width, height, FormatName(format), uint32_t(ms), quality);
    // The discard flag is not used, and depth surfaces are never lockable.
    if (!out || shared || width == 0 || height == 0 || !IsDepthFormat(format)) return RecordResult(call, ERR_INVALIDCALL);
    *out = nullptr;
    uint32_t levels = 0;
    if (Failed(d3d_->CheckDeviceFormat(adapter_, type_, DisplayFormatOf(params_), USAGE_DEPTHSTENCIL, RTYPE_SURFACE,
                                       format)) ||
        Failed(d3d_->CheckDeviceMultiSampleType(adapter_, type_, format, params_.Windowed, ms, &levels)) ||
        (ms != MULTISAMPLE_NONE && quality >= levels))
        return RecordResult(call, ERR_INVALIDCALL);
    if (FormatLevelBytes(format, width, height) > kMaxResourceBytes) return RecordResult(call, ERR_OUTOFVIDEOMEMORY);
    const SurfaceDesc desc{format, RTYPE_SURFACE, USAGE_DEPTHSTENCIL, POOL_DEFAULT, ms, quality, width, height};
    auto* s = new Surface(this, nullptr, 0, desc, false, "depth");
    resources_.insert(s);
    *out = s;
    return RecordResult(call + " = " + s->Tag(), OK);
}

Result Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool, Surface** out,
                                           void* shared) {
    Guard g(mutex_);
    std::string call = Call("CreateOffscreenPlainSurface", width, height, FormatName(format), uint32_t(pool));
    // Plain surfaces cannot be managed or hold depth formats, and they are always lockable.
    if (!out || shared || width == 0 || height == 0 || pool == POOL_MANAGED || pool > POOL_SCRATCH ||
        FormatUnitBytes(format) == 0 || IsDepthFormat(format))
        return RecordResult(call, ERR_INVALIDCALL);
    *out = nullptr;
    if (FormatLevelBytes(format, width, height) > kMaxResourceBytes) return RecordResult(call, ERR_OUTOFVIDEOMEMORY);
    const SurfaceDesc desc{format, RTYPE_SURFACE, 0, pool, MULTISAMPLE_NONE, 0, width, height};
    auto* s = new Surface(this, nullptr, 0, desc, true, "surf");
    resources_.insert(s);
    *out = s;
    return RecordResult(call + " = " + s->Tag(), OK);
}

namespace {
// Copies a rectangle between two surfaces of one format, in whole units (pixels or blocks).
void CopyRect(Surface* src, const Rect& r, Surface* dst, int32_t dx, int32_t dy) {
    const Format f = src->GetFormat();
    const uint32_t unit = FormatUnitBytes(f);
    const int32_t div = IsBlockFormat(f) ? 4 : 1;
    const uint32_t cols = uint32_t((r.right - r.left + div - 1) / div);
    const uint32_t rows = uint32_t((r.bottom - r.top + div - 1) / div);
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* s = src->Bits() + size_t(r.top / div + y) * src->Pitch() + size_t(r.left / div) * unit;
        uint8_t* d = dst->Bits() + size_t(dy / div + y) * dst->Pitch() + size_t(dx / div) * unit;
        std::memcpy(d, s, size_t(cols) * unit);
    }
}
}  // namespace

Result Device::UpdateSurface(Surface* source, const Rect* sourceRect, Surface* dest, const int32_t* destPoint) {
    Guard g(mutex_);
    std::string call = Call("UpdateSurface", source, dest);
    // Copies only from system memory to default pool, in one format, with neither surface locked.
    if (!source || !dest || source->GetPool() != POOL_SYSTEMMEM || dest->GetPool() != POOL_DEFAULT ||
        source->GetFormat() != dest->GetFormat() || source->IsLocked() || dest->IsLocked())
        return RecordResult(call, ERR_INVALIDCALL);
    const Rect r = sourceRect ? *sourceRect : Rect{0, 0, int32_t(source->Width()), int32_t(source->Height())};
    const int32_t dx = destPoint ? destPoint[0] : 0, dy = destPoint ? destPoint[1] : 0;
    // The destination rectangle is the source's size placed at destPoint; nothing is stretched.
    const Rect d{dx, dy, dx + (r.right - r.left), dy + (r.bottom - r.top)};
    if (!ValidRect(r, source->Width(), source->Height()) || !ValidRect(d, dest->Width(), dest->Height()) ||
        !BlockAligned(source->GetFormat(), r, source->Width(), source->Height()) ||
        !BlockAligned(dest->GetFormat(), d, dest->Width(), dest->Height()))
        return RecordResult(call, ERR_INVALIDCALL);
    CopyRect(source, r, dest, dx, dy);
    // Only the destination changes, so only it is reported to the backend.
    dest->MarkChanged();
    return RecordResult(call, OK);
}

Result Device::UpdateTexture(BaseTexture* source, BaseTexture* dest) {
    Guard g(mutex_);
    std::string call = Call("UpdateTexture", source, dest);
    if (Result scripted = OK; backend_->TakeCallResult("UpdateTexture", &scripted)) return RecordResult(call, scripted);
    if (!source || !dest || source->GetPool() != POOL_SYSTEMMEM || dest->GetPool() != POOL_DEFAULT ||
        source->GetType() != dest->GetType())
        return RecordResult(call, ERR_INVALIDCALL);
    // The destination's top level matches the source level of the same size.
    auto levelOf = [](BaseTexture* t, uint32_t face, uint32_t level) -> Surface* {
        if (auto* tex = dynamic_cast<Texture*>(t)) return face == 0 ? tex->Level(level) : nullptr;
        if (auto* cube = dynamic_cast<CubeTexture*>(t)) return cube->Face(face, level);
        return nullptr;
    };
    // Volume textures are refused by UpdateTexture.
    if (source->GetType() == RTYPE_VOLUMETEXTURE) return RecordResult(call, ERR_INVALIDCALL);
    Surface* dst0 = levelOf(dest, 0, 0);
    // Skips the source levels wider than the destination's top: a 256 source with 9 levels and a
    // 64 destination with 7 levels skips 256 and 128, then needs 9 - 2 = 7 >= 7 levels left.
    uint32_t skip = 0;
    while (skip < source->GetLevelCount() && levelOf(source, 0, skip)->Width() > dst0->Width()) ++skip;
    if (skip == source->GetLevelCount() || levelOf(source, 0, skip)->Width() != dst0->Width() ||
        levelOf(source, 0, skip)->Height() != dst0->Height() ||
        levelOf(source, 0, skip)->GetFormat() != dst0->GetFormat() ||
        source->GetLevelCount() - skip < dest->GetLevelCount())
        return RecordResult(call, ERR_INVALIDCALL);
    const uint32_t faces = source->GetType() == RTYPE_CUBETEXTURE ? 6 : 1;
    for (uint32_t face = 0; face < faces; ++face)
        for (uint32_t i = 0; i < dest->GetLevelCount(); ++i) {
            Surface* s = levelOf(source, face, skip + i);
            Surface* d = levelOf(dest, face, i);
            // Copies the smaller byte count of each pair, so matching sizes and formats also give
            // matching pitches.
            std::memcpy(d->Bits(), s->Bits(), std::min<size_t>(d->bytes_.size(), s->bytes_.size()));
        }
    // The whole destination texture is reported changed at once.
    backend_->ContentChanged(dest, ~0u);
    return RecordResult(call, OK);
}

Result Device::GetRenderTargetData(Surface* renderTarget, Surface* dest) {
    Guard g(mutex_);
    std::string call = Call("GetRenderTargetData", renderTarget, dest);
    if (!renderTarget || !dest || !(renderTarget->GetUsage() & USAGE_RENDERTARGET) ||
        dest->GetPool() != POOL_SYSTEMMEM || renderTarget->GetFormat() != dest->GetFormat() ||
        renderTarget->Width() != dest->Width() || renderTarget->Height() != dest->Height())
        return RecordResult(call, ERR_INVALIDCALL);
    if (DrawsSuppressed()) return RecordResult(call, ERR_DEVICELOST);
    // The backend's pixels are pulled into CPU memory first; the copy then takes the whole
    // surface, since sizes and formats match.
    backend_->SyncToCpu(renderTarget->Container() ? renderTarget->Container() : renderTarget);
    std::memcpy(dest->Bits(), renderTarget->Bits(), renderTarget->bytes_.size());
    dest->MarkChanged();
    return RecordResult(call, OK);
}

Result Device::StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                           uint32_t filter) {
    Guard g(mutex_);
    std::string call = Call("StretchRect", source, dest, filter);
    if (!source || !dest || source->GetPool() != POOL_DEFAULT || dest->GetPool() != POOL_DEFAULT ||
        filter > TEXF_LINEAR)
        return RecordResult(call, ERR_INVALIDCALL);
    // The target is a render target or a plain surface; the source may also be a texture
    // level when the device can stretch from textures.
    const bool destOk = (dest->GetUsage() & USAGE_RENDERTARGET) || !dest->Container();
    if (!destOk || IsDepthFormat(source->GetFormat()) != IsDepthFormat(dest->GetFormat()))
        return RecordResult(call, ERR_INVALIDCALL);
    const Rect sr = sourceRect ? *sourceRect : Rect{0, 0, int32_t(source->Width()), int32_t(source->Height())};
    const Rect dr = destRect ? *destRect : Rect{0, 0, int32_t(dest->Width()), int32_t(dest->Height())};
    if (!ValidRect(sr, source->Width(), source->Height()) || !ValidRect(dr, dest->Width(), dest->Height()))
        return RecordResult(call, ERR_INVALIDCALL);
    // A suppressed stretch reports OK without copying, like a suppressed clear.
    if (DrawsSuppressed()) return RecordResult(call, OK);
    return RecordResult(call, backend_->StretchRect(source, &sr, dest, &dr, filter));
}

Result Device::ColorFill(Surface* surface, const Rect* rect, uint32_t color) {
    Guard g(mutex_);
    std::string call = Call("ColorFill", surface, Hex(color));
    // Only default-pool render targets or standalone surfaces that do not hold depth can be
    // filled.
    if (!surface || surface->GetPool() != POOL_DEFAULT ||
        !((surface->GetUsage() & USAGE_RENDERTARGET) || !surface->Container()) || IsDepthFormat(surface->GetFormat()))
        return RecordResult(call, ERR_INVALIDCALL);
    const Rect r = rect ? *rect : Rect{0, 0, int32_t(surface->Width()), int32_t(surface->Height())};
    if (!ValidRect(r, surface->Width(), surface->Height())) return RecordResult(call, ERR_INVALIDCALL);
    // A suppressed fill reports OK and leaves the pixels as they are.
    if (DrawsSuppressed()) return RecordResult(call, OK);
    return RecordResult(call, backend_->ColorFill(surface, &r, color));
}

Result Device::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) {
    Guard g(mutex_);
    if (!elements || !out) return RecordResult("CreateVertexDeclaration()", ERR_INVALIDCALL);
    *out = nullptr;
    std::vector<VertexElement> list;
    for (uint32_t i = 0;; ++i) {
        // The scan reads until DECL_END; a list with more than MAXDECLLENGTH elements and no
        // terminator is refused.
        if (i > MAXDECLLENGTH) return RecordResult("CreateVertexDeclaration()", ERR_INVALIDCALL);
        const VertexElement& e = elements[i];
        if (e == DECL_END) break;
        if (e.Stream >= kMaxStreams || e.Type >= DECLTYPE_UNUSED || e.Usage > DECLUSAGE_FOG)
            return RecordResult("CreateVertexDeclaration()", ERR_INVALIDCALL);
        list.push_back(e);
    }
    // Declarations are tagged but not entered in the resource registry.
    auto* d = new VertexDeclaration(std::move(list), NewTag("decl"));
    *out = d;
    return RecordResult("CreateVertexDeclaration() = " + d->Tag(), OK);
}

Result Device::CreateQuery(QueryType type, Query** out) {
    Guard g(mutex_);
    std::string call = Call("CreateQuery", uint32_t(type));
    if (type != QUERYTYPE_OCCLUSION && type != QUERYTYPE_EVENT) return RecordResult(call, ERR_NOTAVAILABLE);
    if (type == QUERYTYPE_OCCLUSION && !d3d_->System().SupportsOcclusionQueries())
        return RecordResult(call, ERR_NOTAVAILABLE);
    // Without an output the call only asks whether the query type is supported.
    if (!out) return RecordResult(call, OK);
    auto* q = new Query(this, type, NewTag("query"));
    queries_.insert(q);
    *out = q;
    return RecordResult(call + " = " + q->tag_, OK);
}

Result Device::CreateStateBlock(StateBlockType type, StateBlock** out) {
    Guard g(mutex_);
    // A state block cannot be created while another is being recorded.
    if (!out || type < SBT_ALL || type > SBT_VERTEXSTATE || recordingBlock_)
        return RecordResult("CreateStateBlock()", ERR_INVALIDCALL);
    auto* b = new StateBlock(this, NewTag("sb"));
    using K = StateBlock::Entry::Kind;
    const bool pixel = type != SBT_VERTEXSTATE, vertex = type != SBT_PIXELSTATE;
    if (pixel) {
        // Pixel and ALL blocks take every render state, and every sampler and stage state except
        // type 0, which SetSamplerState refuses anyway.
        for (uint32_t i = 0; i < kRenderStateSlots; ++i) b->values_[{K::kRender, 0, i}] = 0;
        for (uint32_t s = 0; s < kSamplerSlots; ++s)
            for (uint32_t i = 1; i < kSamplerStateSlots; ++i) b->values_[{K::kSampler, s, i}] = 0;
        for (uint32_t st = 0; st < kMaxTextureStages; ++st)
            for (uint32_t i = 1; i < kTextureStageStateSlots; ++i) b->values_[{K::kStage, st, i}] = 0;
        b->values_[{K::kPixelShader, 0, 0}] = 0;
    }
    if (vertex) {
        b->values_[{K::kFvf, 0, 0}] = 0;
        b->values_[{K::kDeclaration, 0, 0}] = 0;
        b->values_[{K::kVertexShader, 0, 0}] = 0;
        // Only lights the device holds now are taken, so lights set later are outside the block.
        for (const auto& [index, light] : state_.lights) {
            b->values_[{K::kLight, 0, index}] = 0;
            b->values_[{K::kLightEnable, 0, index}] = 0;
        }
    }
    if (type == SBT_ALL) {
        // Texture bindings, transforms set so far, material and viewport belong only to ALL
        // blocks.
        for (uint32_t i = 0; i < kSamplerSlots; ++i) b->values_[{K::kTexture, 0, i}] = 0;
        for (const auto& [state, m] : state_.transforms) b->values_[{K::kTransform, 0, state}] = 0;
        b->values_[{K::kMaterial, 0, 0}] = 0;
        b->values_[{K::kViewport, 0, 0}] = 0;
    }
    // Capture fills every chosen entry from the current device state before the caller gets the
    // block.
    b->Capture();
    *out = b;
    return RecordResult("CreateStateBlock() = " + b->Tag(), OK);
}

Result Device::BeginStateBlock() {
    Guard g(mutex_);
    if (recordingBlock_) return RecordResult("BeginStateBlock()", ERR_INVALIDCALL);
    // From here the Set methods that support it write into this block instead of the device state;
    // clip planes, scissor, streams, indices, render targets and constants still change the
    // device.
    recordingBlock_ = new StateBlock(this, NewTag("sb"));
    return RecordResult("BeginStateBlock()", OK);
}

Result Device::EndStateBlock(StateBlock** out) {
    Guard g(mutex_);
    if (!out || !recordingBlock_) return RecordResult("EndStateBlock()", ERR_INVALIDCALL);
    *out = recordingBlock_;
    recordingBlock_ = nullptr;
    return RecordResult("EndStateBlock() = " + (*out)->Tag(), OK);
}

// -- targets and states --

Result Device::SetRenderTarget(uint32_t index, Surface* surface) {
    Guard g(mutex_);
    std::string call = Call("SetRenderTarget", index, surface);
    Caps caps{};
    d3d_->GetDeviceCaps(adapter_, type_, &caps);
    // Up to 4 targets within the device's cap; target 0 can never be null, and any surface bound
    // must be a render target.
    if (index >= std::min<uint32_t>(4, std::max(1u, caps.NumSimultaneousRTs)) || (index == 0 && !surface) ||
        (surface && !(surface->GetUsage() & USAGE_RENDERTARGET)))
        return RecordResult(call, ERR_INVALIDCALL);
    Bind(state_.renderTargets[index], surface);
    // Setting target 0 resizes the viewport and scissor to it.
    if (index == 0) {
        state_.viewport = Viewport{0, 0, surface->Width(), surface->Height(), 0.0f, 1.0f};
        state_.scissor = Rect{0, 0, int32_t(surface->Width()), int32_t(surface->Height())};
    }
    return RecordResult(call, OK);
}

Result Device::GetRenderTarget(uint32_t index, Surface** out) {
    Guard g(mutex_);
    if (!out || index >= 4) return ERR_INVALIDCALL;
    *out = state_.renderTargets[index];
    if (!*out) return ERR_NOTFOUND;
    (*out)->AddRef();
    return OK;
}

Result Device::SetDepthStencilSurface(Surface* surface) {
    Guard g(mutex_);
    std::string call = Call("SetDepthStencilSurface", surface);
    if (surface && !(surface->GetUsage() & USAGE_DEPTHSTENCIL)) return RecordResult(call, ERR_INVALIDCALL);
    Bind(state_.depthStencil, surface);
    return RecordResult(call, OK);
}

Result Device::GetDepthStencilSurface(Surface** out) {
    Guard g(mutex_);
    if (!out) return ERR_INVALIDCALL;
    *out = state_.depthStencil;
    if (!*out) return ERR_NOTFOUND;
    (*out)->AddRef();
    return OK;
}

Result Device::SetTransform(uint32_t state, const MatrixValue* matrix) {
    Guard g(mutex_);
    std::string call = Call("SetTransform", TransformName(state));
    if (Result scripted = OK; backend_->TakeCallResult(call, &scripted)) return RecordResult(call, scripted);
    // Accepted states are view, projection, texture 0..7 and world matrices 0..255. The scripted
    // key is the recorded call, such as "SetTransform(VIEW)".
    if (!matrix || !(state == TS_VIEW || state == TS_PROJECTION || (state >= TS_TEXTURE0 && state <= TS_TEXTURE7) ||
                     (state >= TS_WORLD && state < TS_WORLD + 256)))
        return RecordResult(call, ERR_INVALIDCALL);
    if (recordingBlock_) {
        recordingBlock_->values_[{StateBlock::Entry::Kind::kTransform, 0, state}] = 0;
        recordingBlock_->transforms_[state] = *matrix;
    } else {
        state_.transforms[state] = *matrix;
    }
    return RecordResult(call, OK);
}

Result Device::GetTransform(uint32_t state, MatrixValue* out) {
    Guard g(mutex_);
    if (!out) return ERR_INVALIDCALL;
    auto it = state_.transforms.find(state);
    // A transform never set reads back as the identity.
    if (it != state_.transforms.end()) {
        *out = it->second;
    } else {
        *out = MatrixValue{};
        for (int i = 0; i < 4; ++i) out->m[i][i] = 1.0f;
    }
    return OK;
}

Result Device::SetViewport(const Viewport* v) {
    Guard g(mutex_);
    if (!v) return RecordResult("SetViewport()", ERR_INVALIDCALL);
    std::string call = Call("SetViewport", v->X, v->Y, v->Width, v->Height, v->MinZ, v->MaxZ);
    const Surface* rt = state_.renderTargets[0];
    // The viewport must fit render target 0, summed in 64 bits: on an 800x600 target X 100 with
    // width 750 reaches 850 and is refused.
    if (v->Width == 0 || v->Height == 0 || (rt && (uint64_t(v->X) + v->Width > rt->Width() ||
                                                   uint64_t(v->Y) + v->Height > rt->Height())))
        return RecordResult(call, ERR_INVALIDCALL);
    if (recordingBlock_) {
        recordingBlock_->values_[{StateBlock::Entry::Kind::kViewport, 0, 0}] = 0;
        recordingBlock_->viewport_ = *v;
    } else {
        state_.viewport = *v;
    }
    return RecordResult(call, OK);
}

Result Device::GetViewport(Viewport* out) {
    Guard g(mutex_);
    if (!out) return ERR_INVALIDCALL;
    *out = state_.viewport;
    return OK;
}

Result Device::SetMaterial(const Material* m) {
    Guard g(mutex_);
    if (!m) return RecordResult("SetMaterial()", ERR_INVALIDCALL);
    if (recordingBlock_) {
        recordingBlock_->values_[{StateBlock::Entry::Kind::kMaterial, 0, 0}] = 0;
        recordingBlock_->material_ = *m;
    } else {
        state_.material = *m;
    }
    return RecordResult(Call("SetMaterial", m->Diffuse.r, m->Diffuse.g, m->Diffuse.b, m->Diffuse.a, m->Power), OK);
}

Result Device::GetMaterial(Material* out) {
    Guard g(mutex_);
    if (!out) return ERR_INVALIDCALL;
    *out = state_.material;
    return OK;
}

Result Device::SetLight(uint32_t index, const Light* light) {
    Guard g(mutex_);
    std::string call = Call("SetLight", index);
    // Only point, spot and directional light types are accepted.
    if (!light || light->Type < LIGHT_POINT || light->Type > LIGHT_DIRECTIONAL) return RecordResult(call, ERR_INVALIDCALL);
    if (recordingBlock_) {
        recordingBlock_->values_[{StateBlock::Entry::Kind::kLight, 0, index}] = 0;
        recordingBlock_->lights_[index] = *light;
    } else {
        state_.lights[index] = *light;
    }
    return RecordResult(call, OK);
}

Result Device::GetLight(uint32_t index, Light* out) {
    Guard g(mutex_);
    auto it = state_.lights.find(index);
    // A light never set reads as ERR_INVALIDCALL.
    if (!out || it == state_.lights.end()) return ERR_INVALIDCALL;
    *out = it->second;
    return OK;
}

Result Device::LightEnable(uint32_t index, bool enable) {
    Guard g(mutex_);
    std::string call = Call("LightEnable", index, uint32_t(enable));
    if (recordingBlock_) {
        // While recording, only the enable flag is stored; no default light is made.
        recordingBlock_->values_[{StateBlock::Entry::Kind::kLightEnable, 0, index}] = enable;
        return RecordResult(call, OK);
    }
    // Enabling a light that was never set gives it the default directional light.
    if (enable && !state_.lights.count(index)) {
        Light l{};
        l.Type = LIGHT_DIRECTIONAL;
        l.Diffuse = ColorValue{1, 1, 1, 0};
        l.Direction = Vector3Value{0, 0, 1};
        state_.lights[index] = l;
    }
    state_.lightEnabled[index] = enable;
    return RecordResult(call, OK);
}

Result Device::GetLightEnable(uint32_t index, bool* out) {
    Guard g(mutex_);
    // The light must exist; one set but never enabled reads false.
    if (!out || !state_.lights.count(index)) return ERR_INVALIDCALL;
    *out = state_.lightEnabled[index];
    return OK;
}

Result Device::SetClipPlane(uint32_t index, const float* plane) {
    Guard g(mutex_);
    std::string call = Call("SetClipPlane", index);
    // Six clip planes of four floats each; they are not recorded into state blocks.
    if (!plane || index >= 6) return RecordResult(call, ERR_INVALIDCALL);
    std::memcpy(state_.clipPlanes[index], plane, sizeof(float) * 4);
    return RecordResult(call, OK);
}

Result Device::GetClipPlane(uint32_t index, float* plane) {
    Guard g(mutex_);
    if (!plane || index >= 6) return ERR_INVALIDCALL;
    std::memcpy(plane, state_.clipPlanes[index], sizeof(float) * 4);
    return OK;
}

Result Device::SetScissorRect(const Rect* rect) {
    Guard g(mutex_);
    if (!rect) return RecordResult("SetScissorRect()", ERR_INVALIDCALL);
    // The rectangle is stored without checks and is not recorded into state blocks.
    state_.scissor = *rect;
    return RecordResult(Call("SetScissorRect", rect->left, rect->top, rect->right, rect->bottom), OK);
}

Result Device::GetScissorRect(Rect* out) {
    Guard g(mutex_);
    if (!out) return ERR_INVALIDCALL;
    *out = state_.scissor;
    return OK;
}

Result Device::SetRenderState(RenderStateType state, uint32_t value) {
    Guard g(mutex_);
    std::string call = Call("SetRenderState", RenderStateName(state), value);
    if (state >= kRenderStateSlots) return RecordResult(call, ERR_INVALIDCALL);
    // The vendor switch of alpha to coverage: 'A2M1' and 'A2M0' never become a point size.
    if (state == RS_POINTSIZE && (value == FOURCC_A2M1 || value == FOURCC_A2M0)) {
        // While recording, the switch is neither applied nor stored in the block; only the call is
        // recorded.
        if (!recordingBlock_) state_.alphaToCoverage = value == FOURCC_A2M1;
        return RecordResult(call, OK);
    }
    // The ATOC value and 0 switch alpha to coverage as well as being stored as the render state.
    if (state == RS_ADAPTIVETESS_Y && !recordingBlock_) {
        if (value == FOURCC_ATOC) state_.alphaToCoverage = true;
        else if (value == 0) state_.alphaToCoverage = false;
    }
    if (recordingBlock_) recordingBlock_->values_[{StateBlock::Entry::Kind::kRender, 0, state}] = value;
    else state_.renderStates[state] = value;
    return RecordResult(call, OK);
}

Result Device::GetRenderState(RenderStateType state, uint32_t* value) {
    Guard g(mutex_);
    if (!value || state >= kRenderStateSlots) return ERR_INVALIDCALL;
    *value = state_.renderStates[state];
    return OK;
}

Result Device::SetTexture(uint32_t sampler, BaseTexture* texture) {
    Guard g(mutex_);
    std::string call = Call("SetTexture", sampler, texture);
    const int slot = SamplerSlot(sampler);
    // Textures the device cannot sample, from system memory or scratch, cannot be bound.
    if (slot < 0 || (texture && texture->GetPool() == POOL_SYSTEMMEM) || (texture && texture->GetPool() == POOL_SCRATCH))
        return RecordResult(call, ERR_INVALIDCALL);
    if (recordingBlock_) {
        recordingBlock_->values_[{StateBlock::Entry::Kind::kTexture, 0, uint32_t(slot)}] = 0;
        recordingBlock_->SetObject(uint32_t(slot), texture);
    } else {
        Bind(state_.textures[slot], texture);
    }
    return RecordResult(call, OK);
}

Result Device::GetTexture(uint32_t sampler, BaseTexture** out) {
    Guard g(mutex_);
    const int slot = SamplerSlot(sampler);
    if (!out || slot < 0) return ERR_INVALIDCALL;
    *out = state_.textures[slot];
    if (*out) (*out)->AddRef();
    return OK;
}

Result Device::SetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t value) {
    Guard g(mutex_);
    std::string call = Call("SetTextureStageState", stage, TextureStageStateName(type), value);
    if (stage >= kMaxTextureStages || type >= kTextureStageStateSlots) return RecordResult(call, ERR_INVALIDCALL);
    if (recordingBlock_) recordingBlock_->values_[{StateBlock::Entry::Kind::kStage, stage, type}] = value;
    else state_.stageStates[stage][type] = value;
    return RecordResult(call, OK);
}

Result Device::GetTextureStageState(uint32_t stage, TextureStageStateType type, uint32_t* value) {
    Guard g(mutex_);
    if (!value || stage >= kMaxTextureStages || type >= kTextureStageStateSlots) return ERR_INVALIDCALL;
    *value = state_.stageStates[stage][type];
    return OK;
}

Result Device::SetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t value) {
    Guard g(mutex_);
    std::string call = Call("SetSamplerState", sampler, SamplerStateName(type), value);
    const int slot = SamplerSlot(sampler);
    // Sampler state type 0 is refused here, though GetSamplerState accepts it.
    if (slot < 0 || type == 0 || type >= kSamplerStateSlots) return RecordResult(call, ERR_INVALIDCALL);
    if (recordingBlock_) recordingBlock_->values_[{StateBlock::Entry::Kind::kSampler, uint32_t(slot), type}] = value;
    else state_.samplerStates[slot][type] = value;
    return RecordResult(call, OK);
}

Result Device::GetSamplerState(uint32_t sampler, SamplerStateType type, uint32_t* value) {
    Guard g(mutex_);
    const int slot = SamplerSlot(sampler);
    if (!value || slot < 0 || type >= kSamplerStateSlots) return ERR_INVALIDCALL;
    *value = state_.samplerStates[slot][type];
    return OK;
}

// -- geometry --

Result Device::SetVertexDeclaration(VertexDeclaration* declaration) {
    Guard g(mutex_);
    std::string call = Call("SetVertexDeclaration", declaration);
    if (recordingBlock_) {
        recordingBlock_->values_[{StateBlock::Entry::Kind::kDeclaration, 0, 0}] = 0;
        recordingBlock_->SetObject(kKeyDeclaration, declaration);
        return RecordResult(call, OK);
    }
    // A declaration and an FVF exclude each other: binding a declaration clears the FVF, and a
    // non-zero FVF unbinds the declaration. Binding null leaves the FVF.
    Bind(state_.declaration, declaration);
    if (declaration) state_.fvf = 0;
    return RecordResult(call, OK);
}

Result Device::GetVertexDeclaration(VertexDeclaration** out) { return GetBound(state_.declaration, out); }

Result Device::SetFVF(uint32_t fvf) {
    Guard g(mutex_);
    std::string call = Call("SetFVF", Hex(fvf));
    if (recordingBlock_) {
        recordingBlock_->values_[{StateBlock::Entry::Kind::kFvf, 0, 0}] = fvf;
        return RecordResult(call, OK);
    }
    state_.fvf = fvf;
    if (fvf) Bind<VertexDeclaration>(state_.declaration, nullptr);
    return RecordResult(call, OK);
}

Result Device::GetFVF(uint32_t* out) {
    Guard g(mutex_);
    if (!out) return ERR_INVALIDCALL;
    *out = state_.fvf;
    return OK;
}

Result Device::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    Guard g(mutex_);
    std::string call = Call("SetStreamSource", stream, buffer, offset, stride);
    // The offset may equal the buffer's length; the draw checks catch reads past the end.
    if (stream >= kMaxStreams || (buffer && offset > buffer->Length())) return RecordResult(call, ERR_INVALIDCALL);
    Bind(state_.streams[stream].buffer, buffer);
    state_.streams[stream].offset = offset;
    state_.streams[stream].stride = stride;
    return RecordResult(call, OK);
}

Result Device::GetStreamSource(uint32_t stream, VertexBuffer** out, uint32_t* offset, uint32_t* stride) {
    Guard g(mutex_);
    if (!out || !offset || !stride || stream >= kMaxStreams) return ERR_INVALIDCALL;
    *out = state_.streams[stream].buffer;
    if (*out) (*out)->AddRef();
    *offset = state_.streams[stream].offset;
    *stride = state_.streams[stream].stride;
    return OK;
}

Result Device::SetStreamSourceFreq(uint32_t stream, uint32_t setting) {
    Guard g(mutex_);
    std::string call = Call("SetStreamSourceFreq", stream, Hex(setting));
    if (stream >= kMaxStreams) return RecordResult(call, ERR_INVALIDCALL);
    // The frequency is stored for the backend with no validation.
    state_.streams[stream].frequency = setting;
    return RecordResult(call, OK);
}

Result Device::SetIndices(IndexBuffer* indices) {
    Guard g(mutex_);
    // Any index buffer, or null, is accepted; the indexed draw checks its size.
    Bind(state_.indices, indices);
    return RecordResult(Call("SetIndices", indices), OK);
}

Result Device::GetIndices(IndexBuffer** out) { return GetBound(state_.indices, out); }

// Shared by the two shader setters: while recording the block takes a reference; otherwise the
// device slot is rebound.
template <class T>
Result Device::SetShader(T*& slot, uint32_t blockKey, StateBlock::Entry::Kind kind, const char* name, T* shader) {
    Guard g(mutex_);
    std::string call = Call(name, shader ? shader->Tag() : "null");
    if (recordingBlock_) {
        recordingBlock_->values_[{kind, 0, 0}] = 0;
        recordingBlock_->SetObject(blockKey, shader);
    } else {
        Bind(slot, shader);
    }
    return RecordResult(call, OK);
}

template <class T>
Result Device::GetBound(T* slot, T** out) {
    // The caller gets a reference; an empty slot gives null with OK.
    Guard g(mutex_);
    if (!out) return ERR_INVALIDCALL;
    *out = slot;
    if (*out) (*out)->AddRef();
    return OK;
}

Result Device::SetVertexShader(VertexShader* shader) {
    return SetShader(state_.vertexShader, kKeyVertexShader, StateBlock::Entry::Kind::kVertexShader, "SetVertexShader",
                     shader);
}

Result Device::GetVertexShader(VertexShader** out) { return GetBound(state_.vertexShader, out); }

Result Device::SetPixelShader(PixelShader* shader) {
    return SetShader(state_.pixelShader, kKeyPixelShader, StateBlock::Entry::Kind::kPixelShader, "SetPixelShader",
                     shader);
}

Result Device::GetPixelShader(PixelShader** out) { return GetBound(state_.pixelShader, out); }

Result Device::AcceptShader(ShaderObject* shader, std::string call, ShaderObject** out) {
    *out = nullptr;
    // Registered before the backend sees it, so if the backend refuses it, the Release below
    // destroys it through the destructor, which reports it destroyed.
    shaders_.insert(shader);
    std::string error;
    const Result r = backend_->ShaderCreated(shader, &error);
    if (Failed(r)) {
        OutputDebugStringA("[Device::Create" + std::string(shader->Stage() == ShaderStage::kVertex ? "Vertex" : "Pixel") +
                           "Shader] " + shader->Tag() + ": " + error + "\n");
        // Releases the creation reference; the output stays null.
        shader->Release();
        return RecordResult(call, r);
    }
    *out = shader;
    return RecordResult(call + " = " + shader->Tag(), OK);
}

Result Device::CreateFromBytecode(ShaderObject* shader, const uint32_t* function, uint32_t bytes, const char* name,
                                  ShaderObject** out) {
    ShaderBytecodeInfo info;
    std::string error;
    // Bytecode the checker refuses is released before the backend ever sees it.
    if (!CheckShaderBytecode(function, bytes, shader->Stage(), &info, &error)) {
        OutputDebugStringA(std::string("[Device::") + name + "] refused bytecode: " + error + "\n");
        shader->Release();
        return RecordResult(std::string(name) + "()", ERR_INVALIDCALL);
    }
    shader->version_ = info.version;
    // Copies the checked token count, not the byte count the caller passed.
    shader->tokens_.assign(function, function + info.tokens);
    return AcceptShader(shader,
                        std::string(name) + "(" + ShaderVersionName(info.version) + ", " + std::to_string(info.tokens) +
                            " tokens)",
                        out);
}

Result Device::CreateVertexShader(const uint32_t* function, uint32_t bytes, VertexShader** out) {
    Guard g(mutex_);
    if (!out) return RecordResult("CreateVertexShader()", ERR_INVALIDCALL);
    // The scripted key is "CreateVertexShader" without arguments, so it applies to the next vertex
    // shader creation.
    if (Result scripted = OK; backend_->TakeCallResult("CreateVertexShader", &scripted)) {
        *out = nullptr;
        return RecordResult("CreateVertexShader()", scripted);
    }
    ShaderObject* made = nullptr;
    const Result r = CreateFromBytecode(new VertexShader(this, NewTag("vs")), function, bytes, "CreateVertexShader", &made);
    *out = static_cast<VertexShader*>(made);
    return r;
}

Result Device::CreatePixelShader(const uint32_t* function, uint32_t bytes, PixelShader** out) {
    Guard g(mutex_);
    if (!out) return RecordResult("CreatePixelShader()", ERR_INVALIDCALL);
    if (Result scripted = OK; backend_->TakeCallResult("CreatePixelShader", &scripted)) {
        *out = nullptr;
        return RecordResult("CreatePixelShader()", scripted);
    }
    ShaderObject* made = nullptr;
    const Result r = CreateFromBytecode(new PixelShader(this, NewTag("ps")), function, bytes, "CreatePixelShader", &made);
    *out = static_cast<PixelShader*>(made);
    return r;
}

Result Device::CreateVertexProgram(const ProgramSource& program, VertexShader** out) {
    Guard g(mutex_);
    if (!out || program.glsl.empty()) return RecordResult("CreateVertexProgram()", ERR_INVALIDCALL);
    *out = nullptr;
    auto* s = new VertexShader(this, NewTag("vp"));
    s->program_ = program;
    // One zero-filled block per uniform, sized by UniformBytes, in the uniforms' order, so
    // SetUniform can match by index.
    for (const auto& u : program.uniforms) s->values_.emplace_back(ProgramSource::UniformBytes(u), 0);
    ShaderObject* made = nullptr;
    const Result r = AcceptShader(s, "CreateVertexProgram()", &made);
    *out = static_cast<VertexShader*>(made);
    return r;
}

Result Device::CreatePixelProgram(const ProgramSource& program, PixelShader** out) {
    Guard g(mutex_);
    if (!out || program.glsl.empty()) return RecordResult("CreatePixelProgram()", ERR_INVALIDCALL);
    *out = nullptr;
    auto* s = new PixelShader(this, NewTag("pp"));
    s->program_ = program;
    for (const auto& u : program.uniforms) s->values_.emplace_back(ProgramSource::UniformBytes(u), 0);
    ShaderObject* made = nullptr;
    const Result r = AcceptShader(s, "CreatePixelProgram()", &made);
    *out = static_cast<PixelShader*>(made);
    return r;
}

Result Device::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    Guard g(mutex_);
    std::string call = Call("SetVertexShaderConstantF", start, count);
    // Counts are float4 registers of 16 bytes: starting at 250, a count of 8 reaches 258 of the
    // 256 vertex registers and is refused.
    if (!data || uint64_t(start) + count > state_.vertexConstants.size() / 4) return RecordResult(call, ERR_INVALIDCALL);
    std::memcpy(&state_.vertexConstants[size_t(start) * 4], data, size_t(count) * 16);
    return RecordResult(call, OK);
}

Result Device::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    Guard g(mutex_);
    std::string call = Call("SetPixelShaderConstantF", start, count);
    if (!data || uint64_t(start) + count > state_.pixelConstants.size() / 4) return RecordResult(call, ERR_INVALIDCALL);
    std::memcpy(&state_.pixelConstants[size_t(start) * 4], data, size_t(count) * 16);
    return RecordResult(call, OK);
}

// Drawing from user memory leaves no stream or index buffer bound.
void Device::UnbindAfterUserMemoryDraw() {
    // Only stream 0 and the index buffer are unbound, and only after a successful user-memory
    // draw.
    Bind<VertexBuffer>(state_.streams[0].buffer, nullptr);
    state_.streams[0].offset = state_.streams[0].stride = 0;
    Bind<IndexBuffer>(state_.indices, nullptr);
}

Result Device::CheckDraw(const char* what) {
    // A draw needs an open scene, no state block recording, and either a declaration or an FVF.
    if (!inScene_ || recordingBlock_) return ERR_INVALIDCALL;
    if (!state_.declaration && state_.fvf == 0) return ERR_INVALIDCALL;
    (void)what;
    return OK;
}

Result Device::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    Guard g(mutex_);
    std::string call = Call("DrawPrimitive", PrimitiveTypeName(type), startVertex, primitiveCount);
    Result r = CheckDraw("DrawPrimitive");
    const StreamBinding& s = state_.streams[0];
    const uint32_t vertices = VertexCount(type, primitiveCount);
    // Only stream 0 is checked: stride 32, start 10 and 4 list triangles (12 vertices) need 0 +
    // (10 + 12) * 32 = 704 bytes of the buffer.
    if (Succeeded(r) && (!s.buffer || s.stride == 0 || vertices == 0 ||
                         uint64_t(s.offset) + (uint64_t(startVertex) + vertices) * s.stride > s.buffer->Length()))
        r = ERR_INVALIDCALL;
    // Refused and suppressed draws are still recorded, with the failure code in the refused case.
    if (Succeeded(r) && !DrawsSuppressed()) {
        DrawCall d{DrawCall::Kind::kPrimitive, type, 0, 0, 0, startVertex, primitiveCount, nullptr, 0, nullptr, FMT_UNKNOWN};
        backend_->Draw(state_, d);
    }
    return RecordResult(call, r);
}

Result Device::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                    uint32_t startIndex, uint32_t primitiveCount) {
    Guard g(mutex_);
    std::string call =
        Call("DrawIndexedPrimitive", PrimitiveTypeName(type), baseVertex, minIndex, numVertices, startIndex, primitiveCount);
    Result r = CheckDraw("DrawIndexedPrimitive");
    const StreamBinding& s = state_.streams[0];
    const uint32_t indices = VertexCount(type, primitiveCount);
    if (Succeeded(r)) {
        // Index size follows the bound buffer's format. With 16-bit indices, start 6 and 2 list
        // triangles need (6 + 6) * 2 = 24 bytes.
        const uint32_t indexBytes = state_.indices && state_.indices->IndexFormat() == FMT_INDEX32 ? 4 : 2;
        // The first vertex read is baseVertex + minIndex, in 64 bits, and must not be negative.
        const int64_t firstVertex = int64_t(baseVertex) + minIndex;
        if (!s.buffer || !state_.indices || s.stride == 0 || indices == 0 || numVertices == 0 || firstVertex < 0 ||
            (uint64_t(startIndex) + indices) * indexBytes > state_.indices->Length() ||
            uint64_t(s.offset) + (uint64_t(firstVertex) + numVertices) * s.stride > s.buffer->Length())
            r = ERR_INVALIDCALL;
    }
    if (Succeeded(r) && !DrawsSuppressed()) {
        DrawCall d{DrawCall::Kind::kIndexed, type, baseVertex, minIndex, numVertices, startIndex, primitiveCount,
                   nullptr, 0, nullptr, FMT_UNKNOWN};
        backend_->Draw(state_, d);
    }
    return RecordResult(call, r);
}

Result Device::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* data, uint32_t stride) {
    Guard g(mutex_);
    std::string call = Call("DrawPrimitiveUP", PrimitiveTypeName(type), primitiveCount, stride);
    Result r = CheckDraw("DrawPrimitiveUP");
    if (Succeeded(r) && (!data || stride == 0 || VertexCount(type, primitiveCount) == 0)) r = ERR_INVALIDCALL;
    if (Succeeded(r) && !DrawsSuppressed()) {
        DrawCall d{DrawCall::Kind::kPrimitiveUP, type, 0, 0, VertexCount(type, primitiveCount), 0, primitiveCount,
                   data, stride, nullptr, FMT_UNKNOWN};
        backend_->Draw(state_, d);
    }
    // User-memory draws unbind stream 0 and the indices after succeeding, whether or not the
    // backend drew.
    if (Succeeded(r)) UnbindAfterUserMemoryDraw();
    return RecordResult(call, r);
}

Result Device::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                      uint32_t primitiveCount, const void* indexData, Format indexFormat,
                                      const void* vertexData, uint32_t stride) {
    Guard g(mutex_);
    std::string call = Call("DrawIndexedPrimitiveUP", PrimitiveTypeName(type), minIndex, numVertices, primitiveCount,
                            FormatName(indexFormat), stride);
    Result r = CheckDraw("DrawIndexedPrimitiveUP");
    // Indices must be 16- or 32-bit, and both arrays, a stride and vertex count are needed.
    if (Succeeded(r) && (!indexData || !vertexData || stride == 0 || numVertices == 0 ||
                         VertexCount(type, primitiveCount) == 0 ||
                         (indexFormat != FMT_INDEX16 && indexFormat != FMT_INDEX32)))
        r = ERR_INVALIDCALL;
    if (Succeeded(r) && !DrawsSuppressed()) {
        DrawCall d{DrawCall::Kind::kIndexedUP, type, 0, minIndex, numVertices, 0, primitiveCount,
                   vertexData, stride, indexData, indexFormat};
        backend_->Draw(state_, d);
    }
    if (Succeeded(r)) UnbindAfterUserMemoryDraw();
    return RecordResult(call, r);
}

// ---- Direct3D -----------------------------------------------------------------------------

uint32_t Direct3D::GetAdapterCount() { return system_->AdapterCount(); }

HMONITOR Direct3D::GetAdapterMonitor(uint32_t adapter) {
    // Adapter N shows on monitor N + 1 (a handle is never null).
    return adapter < system_->AdapterCount() ? reinterpret_cast<HMONITOR>(uintptr_t(adapter) + 1) : nullptr;
}

Result Direct3D::GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* out) {
    if (!out || adapter >= system_->AdapterCount()) return ERR_INVALIDCALL;
    return system_->GetAdapterIdentifier(adapter, out);
}

uint32_t Direct3D::GetAdapterModeCount(uint32_t adapter, Format format) {
    // A bad adapter counts 0 modes rather than failing.
    if (adapter >= system_->AdapterCount()) return 0;
    return uint32_t(system_->AdapterModes(adapter, format).size());
}

Result Direct3D::EnumAdapterModes(uint32_t adapter, Format format, uint32_t mode, DisplayMode* out) {
    if (!out || adapter >= system_->AdapterCount()) return ERR_INVALIDCALL;
    const std::vector<DisplayMode> modes = system_->AdapterModes(adapter, format);
    if (mode >= modes.size()) return ERR_INVALIDCALL;
    *out = modes[mode];
    return OK;
}

Result Direct3D::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) {
    if (!out || adapter >= system_->AdapterCount()) return ERR_INVALIDCALL;
    return system_->GetAdapterDisplayMode(adapter, out);
}

Result Direct3D::CheckDeviceFormat(uint32_t adapter, DevType type, Format adapterFormat, uint32_t usage,
                                   ResourceType rtype, uint32_t checkFormat) {
    if (adapter >= system_->AdapterCount()) return ERR_INVALIDCALL;
    return system_->CheckDeviceFormat(adapter, type, adapterFormat, usage, rtype, checkFormat);
}

Result Direct3D::CheckDeviceMultiSampleType(uint32_t adapter, DevType type, Format format, bool windowed,
                                            MultiSampleType ms, uint32_t* qualityLevels) {
    // Multisample types above 16 are refused before the system is asked.
    if (adapter >= system_->AdapterCount() || ms > 16) return ERR_INVALIDCALL;
    return system_->CheckDeviceMultiSampleType(adapter, type, format, windowed, ms, qualityLevels);
}

Result Direct3D::CheckDepthStencilMatch(uint32_t adapter, DevType type, Format adapterFormat,
                                        Format renderTargetFormat, Format depthFormat) {
    if (adapter >= system_->AdapterCount()) return ERR_INVALIDCALL;
    return system_->CheckDepthStencilMatch(adapter, type, adapterFormat, renderTargetFormat, depthFormat);
}

Result Direct3D::GetDeviceCaps(uint32_t adapter, DevType type, Caps* out) {
    if (!out || adapter >= system_->AdapterCount()) return ERR_INVALIDCALL;
    return system_->GetDeviceCaps(adapter, type, out);
}

// Fills in and checks the parameters in place; the callers copy them back only when the whole
// creation or reset succeeds.
Result Direct3D::NormalizeParameters(uint32_t adapter, DevType type, PresentParameters* p) {
    DisplayMode desktop{};
    if (Failed(system_->GetAdapterDisplayMode(adapter, &desktop))) return ERR_INVALIDCALL;
    // Zero back buffers means one; more than three, or an unknown swap effect, is refused.
    if (p->BackBufferCount == 0) p->BackBufferCount = 1;
    if (p->BackBufferCount > 3 || p->SwapEffect < SWAPEFFECT_DISCARD || p->SwapEffect > SWAPEFFECT_COPY)
        return ERR_INVALIDCALL;
    if (p->Windowed) {
        // Windowed devices take zero sizes and an unknown format from the desktop, and must not
        // ask for a refresh rate.
        if (p->BackBufferWidth == 0) p->BackBufferWidth = desktop.Width;
        if (p->BackBufferHeight == 0) p->BackBufferHeight = desktop.Height;
        if (p->BackBufferFormat == FMT_UNKNOWN) p->BackBufferFormat = desktop.Format;
        if (p->FullScreen_RefreshRateInHz != 0) return ERR_INVALIDCALL;
    } else {
        // Full screen needs a mode the adapter lists.
        const Format display = p->BackBufferFormat == FMT_A8R8G8B8 ? FMT_X8R8G8B8 : p->BackBufferFormat;
        bool found = false;
        // A zero refresh rate matches any listed rate for that size.
        for (const DisplayMode& m : system_->AdapterModes(adapter, display))
            if (m.Width == p->BackBufferWidth && m.Height == p->BackBufferHeight &&
                (p->FullScreen_RefreshRateInHz == 0 || m.RefreshRate == p->FullScreen_RefreshRateInHz))
                found = true;
        if (!found) return ERR_INVALIDCALL;
    }
    if (p->BackBufferWidth == 0 || p->BackBufferHeight == 0 || p->BackBufferWidth > 16384 ||
        p->BackBufferHeight > 16384 || FormatUnitBytes(p->BackBufferFormat) == 0)
        return ERR_INVALIDCALL;
    if (p->MultiSampleType != MULTISAMPLE_NONE) {
        uint32_t levels = 0;
        // Multisampling needs the discard swap effect and a quality below the level count reported
        // for the back buffer format.
        if (p->SwapEffect != SWAPEFFECT_DISCARD ||
            Failed(system_->CheckDeviceMultiSampleType(adapter, type, p->BackBufferFormat, p->Windowed,
                                                       p->MultiSampleType, &levels)) ||
            p->MultiSampleQuality >= levels)
            return ERR_INVALIDCALL;
    }
    // The auto depth format must be a depth format the adapter supports against the desktop
    // format.
    if (p->EnableAutoDepthStencil &&
        (!IsDepthFormat(p->AutoDepthStencilFormat) ||
         Failed(system_->CheckDeviceFormat(adapter, type, desktop.Format, USAGE_DEPTHSTENCIL, RTYPE_SURFACE,
                                           p->AutoDepthStencilFormat))))
        return ERR_INVALIDCALL;
    return OK;
}

Result Direct3D::CreateDevice(uint32_t adapter, DevType type, HWND focusWindow, uint32_t behaviorFlags,
                              PresentParameters* params, Device** out) {
    if (!params || !out || adapter >= system_->AdapterCount()) return ERR_INVALIDCALL;
    *out = nullptr;
    const uint32_t vp = behaviorFlags & (CREATE_SOFTWARE_VERTEXPROCESSING | CREATE_HARDWARE_VERTEXPROCESSING |
                                         CREATE_MIXED_VERTEXPROCESSING);
    // Exactly one vertex-processing flag must be given.
    if (vp != CREATE_SOFTWARE_VERTEXPROCESSING && vp != CREATE_HARDWARE_VERTEXPROCESSING &&
        vp != CREATE_MIXED_VERTEXPROCESSING)
        return ERR_INVALIDCALL;
    PresentParameters p = *params;
    const Result valid = NormalizeParameters(adapter, type, &p);
    if (Failed(valid)) return valid;
    std::unique_ptr<DeviceBackend> backend;
    const Result r = system_->CreateBackend(adapter, type, behaviorFlags, p, &backend);
    if (Failed(r)) return r;
    if (!backend) return ERR_NOTAVAILABLE;
    // The backend is reset once with the parameters before the device exists, and the caller's
    // parameters are updated only after that succeeds.
    const Result first = backend->Reset(p);
    if (Failed(first)) return first;
    *params = p;
    *out = new Device(this, adapter, type, behaviorFlags, p, std::move(backend));
    return OK;
}

Direct3D* Direct3DCreate9(uint32_t sdkVersion) {
    // A mismatched SDK version gives null, as the Direct3D 9 entry point does.
    if (sdkVersion != SDK_VERSION) return nullptr;
    return new Direct3D(CurrentRenderSystem());
}

}  // namespace plat::d3d
