#pragma once
// The project's tree shaders and the demo forest as the game finds them: "ShaderObject.mvd"
// holding both models' shaders under "TreeShader\", and a tree archive holding the demo trees
// with their textures at its root, both registered for the data-file opener while the object
// lives. The renderer then loads its shaders from "vdisk root\TreeShader\" and its trees
// from the archive's name as its texture folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/vdisk/MoDataFile.h"
#include "common/vdisk/MoVDFile.h"
#include "mvdtool/MvdWriter.h"
#include "platform/fs/FsTestSupport.h"
#include "vegtool/DemoTrees.h"
#include "vegtool/ShaderMake.h"

namespace dendratest {

// The entries as an archive file in `dir`, registered for the data-file opener (null, with a
// failure, when it cannot be).
inline std::shared_ptr<MoVDFile> MountArchive(fstest::TempDir& dir, const std::u16string& name,
                                              const std::vector<mvd::PackEntry>& entries) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(mvd::BuildArchive(entries, image, error)) << error;
    dir.MakeFile(std::string(name.begin(), name.end()), std::string(image.begin(), image.end()));
    auto archive = std::make_shared<MoVDFile>();
    if (!archive->Open(dir.Game(name)) || !RegisterVDisk(archive)) {
        ADD_FAILURE() << "the archive did not mount";
        return nullptr;
    }
    return archive;
}

class ForestArchives {
public:
    // The tree archive's name less ".mvd" is the texture folder the renderer is given.
    static constexpr const char* kTreeFolder = "Tree_demo";

    ForestArchives() {
        std::vector<mvd::PackEntry> shaders;
        for (int model : {2, 3}) {
            std::vector<vegtool::ShaderFile> files;
            std::string error;
            EXPECT_TRUE(vegtool::MakeVegetationShaders(model, &files, &error)) << error;
            for (vegtool::ShaderFile& f : files)
                shaders.push_back({u"TreeShader\\" + std::u16string(f.name.begin(), f.name.end()), std::move(f.bytes)});
        }
        Mount(u"ShaderObject.mvd", shaders);
        std::vector<mvd::PackEntry> trees;
        for (vegtool::DemoFile& f : vegtool::DemoForestFiles())
            trees.push_back({std::u16string(f.name.begin(), f.name.end()), std::move(f.bytes)});
        Mount(u"Tree_demo.mvd", trees);
    }
    ~ForestArchives() {
        for (const auto& a : m_archives) UnregisterVDisk(a.get());
    }

private:
    void Mount(const std::u16string& name, const std::vector<mvd::PackEntry>& entries) {
        if (std::shared_ptr<MoVDFile> archive = MountArchive(m_dir, name, entries)) m_archives.push_back(archive);
    }
    fstest::TempDir m_dir;
    std::vector<std::shared_ptr<MoVDFile>> m_archives;
};

}  // namespace dendratest
