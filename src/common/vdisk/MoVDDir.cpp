/*
 * Keeps each child in an owning vector for index order and in a raw-pointer map for lookup by
 * name. The pointers stay valid as the vectors grow because the children are heap-allocated.
 */
#include "common/vdisk/MoVDDir.h"

#include "common/vdisk/MoVDEntry.h"

MoVDDir::MoVDDir(MoVDFile& archive, MoVDDir* parent, MoString name)
    : archive_(archive), parent_(parent), name_(std::move(name)) {}

MoVDDir::~MoVDDir() = default;

MoVDDir* MoVDDir::AddDir(const MoString& name) {
    // A name is unique across both maps, so a directory and an entry never share one.
    if (dirByName_.count(name) || fileByName_.count(name)) return nullptr;
    dirs_.push_back(std::make_unique<MoVDDir>(archive_, this, name));
    return dirByName_[name] = dirs_.back().get();
}

MoVDEntry* MoVDDir::AddFile(uint16_t kind, uint8_t key, const uint8_t* digest, const MoString& name) {
    if (dirByName_.count(name) || fileByName_.count(name)) return nullptr;
    files_.push_back(std::make_unique<MoVDEntry>(archive_, *this, name, kind, key, digest));
    return fileByName_[name] = files_.back().get();
}

MoVDDir* MoVDDir::FindDir(const MoString& name) const {
    const auto it = dirByName_.find(name);
    return it == dirByName_.end() ? nullptr : it->second;
}

MoVDEntry* MoVDDir::FindFile(const MoString& name) const {
    const auto it = fileByName_.find(name);
    return it == fileByName_.end() ? nullptr : it->second;
}

MoString MoVDDir::GetPath() const {
    if (!parent_) return MoString();
    return parent_->GetPath() + name_ + u"\\";
}
