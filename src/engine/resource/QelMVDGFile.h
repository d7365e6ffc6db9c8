#pragma once
// Movie files over the archives: the movie player reads every file (movies, imported movies,
// images, fonts) through OpenMovieFile, which finds the path in the archives registered for
// movies and hands the entry's bytes out as a QelMVDGFile, a player file that reads from
// memory. The file lives in the player's global heap; its reader holds the decoded bytes and
// the archive, so closing one file never frees bytes another still reads.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/file/MoMappedFile.h"
#include "common/string/MoString.h"
#include "movieplayer/kernel/GFile.h"

class MoVDFile;

class QelMVDGFile : public GFile {
public:
    static constexpr size_t kMaxPathChars = 259;

    // Takes the reader. A path of more than 260 characters is reported in the engine log; any
    // path is kept to at most 259.
    QelMVDGFile(std::unique_ptr<MoMappedFile> reader, const char* path);
    ~QelMVDGFile() override;

    const char* GetPath() override;
    bool IsValid() override;
    bool CanWrite() override;
    int Tell() override;
    int64_t LTell() override;
    int GetLength() override;
    int64_t LGetLength() override;
    // 0 with a reader, 2 without.
    int GetErrorCode() override;
    int Write(const uint8_t* data, int count) override;
    int Read(uint8_t* data, int count) override;
    int SkipBytes(int count) override;
    int BytesAvailable() override;
    bool Flush() override;
    // The reader's seek (origin 2 counts back from the end); the new position, or -1.
    int Seek(int offset, int origin = SeekFrom_Start) override;
    int64_t LSeek(int64_t offset, int origin = SeekFrom_Start) override;
    bool ChangeSize(int newSize) override;
    int CopyFromStream(GFile* source, int byteCount) override;
    // Deletes the reader (its bytes go back when no other file holds them); false when
    // there is none.
    bool Close() override;

    const MoMappedFile* Reader() const { return reader_.get(); }

private:
    std::unique_ptr<MoMappedFile> reader_;
    char path_[kMaxPathChars + 1] = {};
};

// Appends the mounted archive of that name to the movie archive list (no duplicate test);
// false when no such archive is mounted.
bool RegisterMovieArchive(const char* name);
// The player's file opener: with fewer than two movie archives listed it first registers
// "Icon.mvd" and "FlashUI.mvd" when they are mounted and not listed; then the path is
// normalised (as OpenDataFile does it), the movie base folder taken off its front and
// "vdisk root\\" put before it, and the first listed archive that holds it answers. Null
// when none does, or when the player's heap refuses the file.
QelMVDGFile* OpenMovieFile(const char* path);

// The movie base folder, lower-cased (at most 259 characters). Empty at the first open, it
// becomes the current folder and "\\".
void SetMovieBaseFolder(const char* folder);
MoString GetMovieBaseFolder();
std::vector<std::shared_ptr<MoVDFile>> GetMovieArchives();
// Archives stay listed for the process; tools and tests that mount their own start afresh.
void ClearMovieArchives();
