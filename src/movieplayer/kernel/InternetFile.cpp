#include "movieplayer/kernel/InternetFile.h"

#include <cstdint>

#include "platform/process/LastError.h"

InternetFile::InternetFile(InternetDownloader* downloader) : downloader_(downloader) {}

InternetFile::~InternetFile() { Close(); }

const char* InternetFile::GetPath() { return downloader_ ? downloader_->Agent() : ""; }
bool InternetFile::IsValid() { return downloader_ != nullptr; }
bool InternetFile::CanWrite() { return false; }

int InternetFile::Tell() {
    if (!downloader_) return -1;
    return int32_t(plat::InternetSetFilePointer(downloader_->FileHandle(), 0, nullptr, plat::FILE_CURRENT, 0));
}
int64_t InternetFile::LTell() { return Tell(); }

int InternetFile::GetLength() { return downloader_ ? downloader_->Length() : -1; }
int64_t InternetFile::LGetLength() { return GetLength(); }

int InternetFile::GetErrorCode() { return int32_t(plat::GetLastError()); }

int InternetFile::Write(const uint8_t*, int) { return -1; }

int InternetFile::Read(uint8_t* buffer, int count) {
    if (!downloader_ || count < 0) return -1;
    uint32_t read = 0;
    if (!downloader_->Read(uint32_t(count), buffer, &read)) return -1;
    return int32_t(read);
}

int InternetFile::SkipBytes(int count) { return Seek(count, plat::FILE_CURRENT); }

int InternetFile::BytesAvailable() {
    const int32_t pos = Tell();
    if (pos == -1) return -1;
    // A server that does not tell the length leaves it at -1: then nobody knows what is left.
    const int32_t length = GetLength();
    if (length < 0) return -1;
    return length > pos ? length - pos : 0;
}

bool InternetFile::Flush() { return false; }

int InternetFile::Seek(int offset, int origin) {
    if (!downloader_) return -1;
    return int32_t(
        plat::InternetSetFilePointer(downloader_->FileHandle(), offset, nullptr, uint32_t(origin), 0));
}

int64_t InternetFile::LSeek(int64_t offset, int origin) {
    // Remote files stay far below 2 GiB; an offset beyond 32 bits would wrap to some other
    // place in the file, so it fails as a seek past the end does.
    if (offset < INT32_MIN || offset > INT32_MAX) {
        if (downloader_) plat::SetLastError(plat::kErrorInvalidParameter);
        return -1;
    }
    return Seek(int32_t(offset), origin);
}

bool InternetFile::ChangeSize(int) { return false; }
int InternetFile::CopyFromStream(GFile*, int) { return -1; }

bool InternetFile::Close() {
    if (!downloader_) return false;
    downloader_->Close();
    delete downloader_;
    downloader_ = nullptr;
    return true;
}

InternetFile* OpenInternetFile(const char* url) {
    auto* downloader = new InternetDownloader;
    if (!downloader->Open(url)) {
        downloader->Close();
        delete downloader;
        return nullptr;
    }
    InternetFile* file = new InternetFile(downloader);
    if (!file) {
        // The movie player's heap is full: nothing to hand back.
        downloader->Close();
        delete downloader;
    }
    return file;
}
