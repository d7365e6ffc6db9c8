// The shared big buffers: staging bytes cut into keyed groups, and the 512-byte Direct3D
// buffers each group is uploaded to, on a recording device.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "common/file/LogCapture.h"
#include "engine/mesh/QelBigIBuffer.h"
#include "engine/mesh/QelBigVBuffer.h"
#include "engine/render/QelRender.h"
#include "platform/render/RenderTestDevice.h"

namespace {

using namespace plat::d3d;

size_t Occurrences(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

std::string ResultText(Result r) { return std::to_string(int32_t(r)); }

// A device published as the render device's, and the pair the producer uses.
struct BigBufferFixture : ::testing::Test {
    RecordingDeviceFixture f;
    LogCapture log;
    QelBigVBuffer vertices;
    QelBigIBuffer indices;
    BigBufferFixture() { QelRender::PublishD3DDevice(f.device); }
    ~BigBufferFixture() override { QelRender::PublishD3DDevice(nullptr); }

    // The producer's step: both batches file the open group under the index batch's key.
    void Close() {
        const int32_t key = indices.CurrentGroup();
        indices.CloseGroup(key);
        vertices.CloseGroup(key);
    }
    // A 96-byte piece of vertices numbered from `first`, and its 12 index bytes.
    void AddPiece(uint8_t first) {
        std::vector<uint8_t> bytes(96);
        std::iota(bytes.begin(), bytes.end(), first);
        vertices.SetStride(24);
        ASSERT_TRUE(vertices.Append(96, bytes.data()));
        const uint16_t six[6] = {3, 0, 1, 3, 1, 2};
        ASSERT_TRUE(indices.Append(12, six));
    }
};

TEST(QelBigBuffer, ANewPairHasItsDefaultsAndNoDeviceBuffer) {
    LogCapture log;
    QelBigVBuffer vertices;
    QelBigIBuffer indices;
    EXPECT_EQ(vertices.GetFVF(), 0x142u);
    EXPECT_EQ(vertices.GetStride(), 0u);
    EXPECT_EQ(vertices.GetDeviceLength(), 512u);
    EXPECT_EQ(indices.GetDeviceLength(), 512u);
    EXPECT_EQ(indices.GetGroupCounter(), 0);
    for (const QelBigBuffer* b : {static_cast<const QelBigBuffer*>(&vertices), static_cast<const QelBigBuffer*>(&indices)}) {
        EXPECT_EQ(b->GetGroupLimit(), 512u);
        EXPECT_EQ(b->GetCapacity(), 512u);
        EXPECT_EQ(b->GetLength(), 0u);
        EXPECT_FALSE(b->IsCreated());
    }
    EXPECT_TRUE(vertices.IsUnlocked() && indices.IsUnlocked());
    EXPECT_EQ(vertices.GetVertexBuffer(), nullptr);
    EXPECT_EQ(indices.GetIndexBuffer(), nullptr);
    EXPECT_EQ(vertices.CountElements(), 0) << "a stride of 0 counts no vertex";
    EXPECT_EQ(indices.CountElements(), -1);
    EXPECT_EQ(vertices.CurrentGroup(), -1);

    // Without a render device neither buffer can be made, and nothing is logged.
    EXPECT_FALSE(vertices.Restore());
    EXPECT_FALSE(indices.Restore());
    EXPECT_FALSE(log.Has("Qel")) << log.Lines();
    // A buffer that does not exist is neither locked, unlocked nor filled.
    vertices.Lock();
    indices.Lock();
    vertices.UploadBatch({0, 0, 0});
    EXPECT_TRUE(vertices.IsUnlocked() && indices.IsUnlocked());
}

TEST_F(BigBufferFixture, FivePiecesFillAGroupAndKeysCountFromZeroAfterAReset) {
    for (uint8_t i = 0; i < 5; ++i) {
        EXPECT_EQ(vertices.CheckSpace(96), 1) << int(i);
        AddPiece(i);
    }
    EXPECT_EQ(vertices.CheckSpace(96), 2) << "480 + 96 bytes pass the group limit";
    EXPECT_EQ(indices.CheckSpace(96), 1);
    EXPECT_EQ(vertices.CountElements(), 20);
    Close();
    EXPECT_EQ(vertices.CheckSpace(96), 1);
    AddPiece(100);
    Close();
    EXPECT_EQ(indices.GetGroupCounter(), 2);

    ASSERT_EQ(indices.GetGroups().size(), 2u);
    const QelBigBuffer::Group v0 = vertices.GetGroups().at(0), v1 = vertices.GetGroups().at(1);
    EXPECT_EQ(v0.start, 0u);
    EXPECT_EQ(v0.end, 480u);
    EXPECT_EQ(v0.size, 480u);
    EXPECT_EQ(v1.start, 480u);
    EXPECT_EQ(v1.size, 96u);
    EXPECT_EQ(indices.GetGroups().at(1).start, 60u);
    EXPECT_EQ(indices.GetGroups().at(1).size, 12u);
    EXPECT_EQ(vertices.GetCommittedLength(), 576u);
    EXPECT_EQ(vertices.GetOpenGroupStart(), 576u);

    // A key filed twice keeps its first record.
    AddPiece(7);
    vertices.CloseGroup(0);
    EXPECT_EQ(vertices.GetGroups().at(0).size, 480u);

    vertices.Reset();
    indices.Reset();
    EXPECT_EQ(indices.CurrentGroup(), 0);
    EXPECT_TRUE(vertices.GetGroups().empty() && indices.GetGroups().empty());
    EXPECT_EQ(vertices.GetLength(), 0u);
    EXPECT_EQ(vertices.GetCommittedLength(), 0u);
    EXPECT_EQ(vertices.GetCapacity(), 1024u) << "the memory stays for the next frame";
}

TEST_F(BigBufferFixture, AppendDoublesTheBlockAndKeepsEveryGroupsBytes) {
    for (uint8_t i = 0; i < 12; ++i) {
        if (vertices.CheckSpace(96) == 2) Close();
        AddPiece(uint8_t(i * 10));
        const uint32_t expected = vertices.GetLength() <= 512 ? 512u : vertices.GetLength() <= 1024 ? 1024u : 2048u;
        EXPECT_EQ(vertices.GetCapacity(), expected) << int(i);
    }
    Close();
    ASSERT_EQ(vertices.GetGroups().size(), 3u);
    EXPECT_EQ(vertices.GetGroups().at(2).size, 2u * 96u);
    // Every piece is where it was appended, the first ones copied across both growths.
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(vertices.GetData()[i * 96 + 5], uint8_t(i * 10 + 5)) << i;
    EXPECT_EQ(indices.GetCapacity(), 512u) << "144 index bytes fit the first block";

    // A piece larger than the block doubles it as often as it takes.
    std::vector<uint8_t> big(3000, 0xAB);
    ASSERT_TRUE(vertices.Append(3000, big.data()));
    EXPECT_EQ(vertices.GetCapacity(), 8192u);
    EXPECT_EQ(vertices.GetData()[12 * 96 + 2999], 0xAB);
}

TEST_F(BigBufferFixture, AGroupIsUploadedToTheStartOfTheDeviceBuffer) {
    ASSERT_TRUE(vertices.Restore());
    ASSERT_TRUE(indices.Restore());
    EXPECT_EQ(f.backend->CallsMatching({"Create"}),
              (std::vector<std::string>{
                  "CreateVertexBuffer(512, 0x00000008, 0x00000142, 2) = " + vertices.GetVertexBuffer()->Tag(),
                  "CreateIndexBuffer(512, 0x00000008, INDEX16, 2) = " + indices.GetIndexBuffer()->Tag()}));
    for (uint8_t i = 0; i < 5; ++i) AddPiece(uint8_t(i * 40));
    Close();
    AddPiece(200);
    Close();

    vertices.UploadBatch(vertices.GetGroups().at(0));
    indices.UploadBatch(indices.GetGroups().at(0));
    EXPECT_EQ(vertices.GetVertexCount(), 20u);
    EXPECT_EQ(indices.GetTriangleCount(), 10u);
    EXPECT_TRUE(vertices.IsUnlocked() && indices.IsUnlocked());
    VertexBuffer* vb = vertices.GetVertexBuffer();
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(std::memcmp(vb->Bytes(), vertices.GetData(), 480), 0);

    vertices.UploadBatch(vertices.GetGroups().at(1));
    EXPECT_EQ(vertices.GetVertexCount(), 4u);
    EXPECT_EQ(std::memcmp(vb->Bytes(), vertices.GetData() + 480, 96), 0) << "the second group starts the buffer";
    EXPECT_EQ(vb->Bytes()[0], 200);
    EXPECT_FALSE(log.Has("[Error]") || log.Has("Qel")) << log.Lines();
}

TEST_F(BigBufferFixture, RestoreFailuresWriteTheirEntries) {
    f.backend->QueueCallResult("CreateIndexBuffer(512, 0x00000008, INDEX16, 2)", ERR_OUTOFVIDEOMEMORY);
    f.backend->QueueCallResult("CreateVertexBuffer(512, 0x00000008, 0x00000142, 2)", ERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(indices.Restore());
    EXPECT_FALSE(vertices.Restore());
    EXPECT_FALSE(indices.IsCreated() || vertices.IsCreated());
    EXPECT_EQ(indices.GetIndexBuffer(), nullptr);
    const std::string r = ResultText(ERR_OUTOFVIDEOMEMORY);
    EXPECT_TRUE(log.Has("Function: QelLib::QelBigIBuffer::Restore, Line: 73")) << log.Lines();
    EXPECT_TRUE(log.Has("[QelBigIBuffer::Restore] Failed CreateIndexBuffer (" + r + ")"));
    EXPECT_TRUE(log.Has("Function: QelLib::QelBigVBuffer::Restore, Line: 78"));
    EXPECT_TRUE(log.Has("[QelBigVBuffer::Restore] Failed CreateIndexBuffer (" + r + ")"));
    // The next attempt makes them.
    EXPECT_TRUE(indices.Restore());
    EXPECT_TRUE(vertices.Restore());
}

TEST_F(BigBufferFixture, LockAndUnlockFailuresAreReportedAndLeaveTheBufferAsItWas) {
    ASSERT_TRUE(vertices.Restore() && indices.Restore());
    AddPiece(1);
    Close();
    const QelBigBuffer::Group vg = vertices.GetGroups().at(0), ig = indices.GetGroups().at(0);
    const std::string r = ResultText(ERR_INVALIDCALL);

    // An index buffer that is not locked is not unlocked: the scripted unlock failure waits,
    // also through an upload whose lock failed.
    f.backend->QueueCallResult("Unlock(ib)", ERR_INVALIDCALL);
    indices.Unlock();
    f.backend->QueueCallResult("Lock(ib)", ERR_INVALIDCALL);
    indices.UploadBatch(ig);
    EXPECT_TRUE(log.Has("Function: QelLib::QelBigIBuffer::Lock, Line: 91")) << log.Lines();
    EXPECT_TRUE(log.Has("[QelBigIBuffer::Lock] Failed m_pIB (" + r + ")"));
    EXPECT_EQ(indices.GetTriangleCount(), 0u) << "nothing was uploaded";
    EXPECT_EQ(f.backend->CallsMatching({"Unlock("}), std::vector<std::string>{});
    EXPECT_FALSE(log.Has("Unlock Fail"));
    EXPECT_TRUE(indices.IsUnlocked());
    // The next upload locks, copies and meets the unlock failure: a plain log line, and the
    // buffer stays marked locked.
    indices.UploadBatch(ig);
    EXPECT_TRUE(log.Has("[QelBigIBuffer::Unlock] Unlock Fail(" + r + ")")) << log.Lines();
    EXPECT_FALSE(log.Has("Function: QelLib::QelBigIBuffer::Unlock"));
    EXPECT_FALSE(indices.IsUnlocked());
    EXPECT_EQ(indices.GetTriangleCount(), 2u);

    // A failed vertex lock: its entry, and the unlock that follows it regardless is refused
    // by the device (nothing was locked), with its own entry.
    log.Reset();
    f.backend->QueueCallResult("Lock(vb)", ERR_INVALIDCALL);
    vertices.UploadBatch(vg);
    EXPECT_TRUE(log.Has("Function: QelLib::QelBigVBuffer::Lock, Line: 95"));
    EXPECT_TRUE(log.Has("QelBigVBuffer Lock Failed (" + r + ")"));
    EXPECT_TRUE(log.Has("Function: QelLib::QelBigVBuffer::Unlock, Line: 109"));
    EXPECT_EQ(vertices.GetVertexCount(), 0u) << "nothing was uploaded";
    EXPECT_TRUE(vertices.IsUnlocked());

    // A failed vertex unlock keeps the buffer marked locked.
    log.Reset();
    f.backend->QueueCallResult("Unlock(vb)", ERR_INVALIDCALL);
    vertices.UploadBatch(vg);
    EXPECT_TRUE(log.Has("[QelBigVBuffer::Unlock()] m_pVB->Unlock Failed (" + r + ")"));
    EXPECT_FALSE(vertices.IsUnlocked());
    EXPECT_EQ(vertices.GetVertexCount(), 4u);
    EXPECT_EQ(Occurrences(log.Lines(), "[Error]"), 1u);
}

TEST_F(BigBufferFixture, ARestoreMakesANewBufferThatALaterUploadLocksAgain) {
    ASSERT_TRUE(vertices.Restore());
    AddPiece(9);
    Close();
    vertices.Lock();
    EXPECT_FALSE(vertices.IsUnlocked());
    ASSERT_TRUE(vertices.Restore()) << "the device gives a new buffer";
    EXPECT_TRUE(vertices.IsUnlocked()) << "the old buffer's lock went with it";
    vertices.UploadBatch(vertices.GetGroups().at(0));
    EXPECT_EQ(vertices.GetVertexCount(), 4u);
    EXPECT_EQ(vertices.GetVertexBuffer()->Bytes()[0], 9);
    EXPECT_FALSE(log.Has("[Error]") || log.Has("Qel")) << log.Lines();
}

}  // namespace
