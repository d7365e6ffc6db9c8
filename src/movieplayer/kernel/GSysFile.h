#pragma once
// The public system file: opens a path with open flags and holds a GStdioFile, a
// GBufferedFile over one (OpenFlag_Buffered), or a GClosedFile when nothing is open.
#include "movieplayer/kernel/GFile.h"
#include "movieplayer/kernel/GString.h"

class GSysFile : public GForwardingFile {
public:
    GSysFile();
    // The permission mode is accepted and not used.
    GSysFile(const GString& path, int flags = OpenFlag_Read | OpenFlag_Buffered, int mode = 0666);

    // Replaces the inner file; a failure leaves a closed file (error FileError_NotFound).
    bool Open(const GString& path, int flags = OpenFlag_Read | OpenFlag_Buffered, int mode = 0666);
    bool Close() override;
    bool IsValid() override { return inner_ && inner_->IsValid(); }
    int GetErrorCode() override { return inner_ ? inner_->GetErrorCode() : FileError_NotFound; }

    // Times and size of a path; false (and the record untouched) when it cannot be examined.
    static bool GetFileStat(GFileStat* stat, const GString& path);

private:
    void BecomeClosed();
};
