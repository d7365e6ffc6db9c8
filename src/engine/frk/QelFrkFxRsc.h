#pragma once
// The particle resource kind of the Frk manager: a file's bytes read through the manager's
// search folders and kept until the resource goes.
#include "common/file/MoMappedFile.h"
#include "common/thread/QelThreadLock.h"
#include "engine/resource/QelRsc.h"

// A file buffer whose close only rewinds it: the data stays until the buffer is destroyed.
class QelRscStream : public MoMappedFile {
public:
    ~QelRscStream() override { MoMappedFile::Close(); }
    void Close() override { Seek(0, 0); }
};

class QelFrkFxRsc : public QelRsc {
public:
    QelFrkFxRsc() = default;
    ~QelFrkFxRsc() override = default;
    // False when loaded already (nothing is read) or when the file cannot be read (the
    // buffer is rewound and the resource stays unloaded).
    bool Load(const MoString& name) override;
    // The data stays in the buffer until the resource is destroyed.
    void Unload() override {}

    bool IsLoaded() const { return m_bLoaded != 0; }
    const QelRscStream& Stream() const { return m_Stream; }

private:
    MoString m_strName;
    uint8_t m_bLoaded = 0;
    QelRscStream m_Stream;
    QelThreadLock m_Lock;
};
