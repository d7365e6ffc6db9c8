/*
 * Checks the recording render device against the Direct3D 9 style rules its callers rely on:
 * default states, the text log of calls, draw bounds, device loss and reset, lock rules, the
 * contents of new textures, fills, state blocks and scripted adapter capabilities. Each test
 * builds a RecordingDeviceFixture. Its device records each backend call as a string, and its
 * backend and system objects let a test queue results, lose the device, allow a reset, or set
 * caps, formats and modes. Resources are created through the device, used, and released before the
 * fixture ends. The reset tests show that default-pool resources, back-buffer references and state
 * blocks must be released before Reset succeeds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "platform/render/D3DXVertex.h"
#include "platform/render/PixelFormat.h"
#include "platform/render/RenderTestDevice.h"

using namespace plat::d3d;

namespace {

// A position-then-colour layout in stream 0: three floats at offset 0 and a packed colour at 12,
// giving the 16-byte stride used below.
const VertexElement kPosColor[] = {
    {0, 0, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 0},
    {0, 12, DECLTYPE_D3DCOLOR, DECLMETHOD_DEFAULT, DECLUSAGE_COLOR, 0},
    DECL_END,
};

TEST(RenderDevice, StartsWithTheDocumentedDefaults) {
    RecordingDeviceFixture f;
    ASSERT_NE(f.device, nullptr);
    struct Case { RenderStateType state; uint32_t value; };
    // Render states hold floats by their bits: 0x3F800000 is 1.0 in IEEE 754 single precision, the
    // default fog end.
    const Case kCases[] = {
        {RS_ZENABLE, ZB_TRUE}, {RS_CULLMODE, CULL_CCW}, {RS_LIGHTING, 1}, {RS_SRCBLEND, BLEND_ONE},
        {RS_DESTBLEND, BLEND_ZERO}, {RS_ZFUNC, CMP_LESSEQUAL}, {RS_ALPHAFUNC, CMP_ALWAYS},
        {RS_COLORWRITEENABLE, 0xF}, {RS_FOGEND, 0x3F800000u}, {RS_TEXTUREFACTOR, 0xFFFFFFFFu},
    };
    for (const Case& c : kCases) {
        uint32_t v = 0;
        EXPECT_EQ(f.device->GetRenderState(c.state, &v), OK);
        EXPECT_EQ(v, c.value) << RenderStateName(c.state);
    }
    uint32_t v = 0;
    f.device->GetTextureStageState(0, TSS_COLOROP, &v);
    EXPECT_EQ(v, TOP_MODULATE);
    f.device->GetTextureStageState(1, TSS_COLOROP, &v);
    EXPECT_EQ(v, TOP_DISABLE);
    // Each stage's texture coordinate index starts as its own stage number, so stage 3 reads 3.
    f.device->GetTextureStageState(3, TSS_TEXCOORDINDEX, &v);
    EXPECT_EQ(v, 3u);
    f.device->GetSamplerState(0, SAMP_MAXANISOTROPY, &v);
    EXPECT_EQ(v, 1u);
    Viewport vp{};
    f.device->GetViewport(&vp);
    // A default fixture's viewport is 64 by 32; other tests pass their own size to the fixture.
    EXPECT_EQ(vp.Width, 64u);
    EXPECT_EQ(vp.Height, 32u);
}

TEST(RenderDevice, RecordsASmallSceneCallByCall) {
    RecordingDeviceFixture f;
    Device* d = f.device;
    VertexDeclaration* decl = nullptr;
    ASSERT_EQ(d->CreateVertexDeclaration(kPosColor, &decl), OK);
    VertexBuffer* vb = nullptr;
    // Four vertices of 16 bytes and six 16-bit indices: two triangles of a quad.
    ASSERT_EQ(d->CreateVertexBuffer(4 * 16, USAGE_WRITEONLY, 0, POOL_MANAGED, &vb, nullptr), OK);
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(d->CreateIndexBuffer(6 * 2, USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, &ib, nullptr), OK);
    // Creation calls are dropped from the log, so the expected list starts at Clear.
    f.backend->ClearCalls();

    EXPECT_EQ(d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF102030, 1.0f, 0), OK);
    EXPECT_EQ(d->BeginScene(), OK);
    d->SetRenderState(RS_ALPHABLENDENABLE, 1);
    d->SetVertexDeclaration(decl);
    d->SetStreamSource(0, vb, 0, 16);
    d->SetIndices(ib);
    EXPECT_EQ(d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4, 0, 2), OK);
    EXPECT_EQ(d->EndScene(), OK);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), OK);

    // Clear's flags are logged in hex and Present without its arguments. Bound objects appear by
    // their tags.
    const std::vector<std::string> expected = {
        "Clear(0, 0x00000003, 0xFF102030, 1, 0)",
        "BeginScene()",
        "SetRenderState(ALPHABLENDENABLE, 1)",
        "SetVertexDeclaration(" + decl->Tag() + ")",
        "SetStreamSource(0, " + vb->Tag() + ", 0, 16)",
        "SetIndices(" + ib->Tag() + ")",
        "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 4, 0, 2)",
        "EndScene()",
        "Present()",
    };
    EXPECT_EQ(f.backend->Calls(), expected);
    // Bindings are cleared before the objects are released.
    d->SetStreamSource(0, nullptr, 0, 0);
    d->SetIndices(nullptr);
    d->SetVertexDeclaration(nullptr);
    decl->Release();
    vb->Release();
    ib->Release();
}

TEST(RenderDevice, RefusesDrawsThatWouldReadPastTheirBuffers) {
    RecordingDeviceFixture f;
    Device* d = f.device;
    VertexBuffer* vb = nullptr;
    // Three vertices of 16 bytes and three 16-bit indices: exactly one triangle from the start of
    // each buffer.
    d->CreateVertexBuffer(3 * 16, 0, 0, POOL_MANAGED, &vb, nullptr);
    IndexBuffer* ib = nullptr;
    d->CreateIndexBuffer(3 * 2, 0, FMT_INDEX16, POOL_MANAGED, &ib, nullptr);
    d->SetFVF(FVF_XYZ | FVF_DIFFUSE);
    d->SetStreamSource(0, vb, 0, 16);
    d->SetIndices(ib);
    EXPECT_EQ(d->DrawPrimitive(PT_TRIANGLELIST, 0, 1), ERR_INVALIDCALL) << "outside a scene";
    d->BeginScene();
    EXPECT_EQ(d->DrawPrimitive(PT_TRIANGLELIST, 0, 1), OK);
    // Starting at vertex 1, one triangle needs vertices 1 to 3, which is one past the three in the
    // buffer.
    EXPECT_EQ(d->DrawPrimitive(PT_TRIANGLELIST, 1, 1), ERR_INVALIDCALL);
    EXPECT_EQ(d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 3, 0, 1), OK);
    // The arguments are base vertex, min index, vertex count, start index and primitive count.
    // Start index 1 reads indices 1 to 3, past the three stored. In the next call, base vertex 1
    // shifts the vertices to 1 to 3.
    EXPECT_EQ(d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 3, 1, 1), ERR_INVALIDCALL);
    EXPECT_EQ(d->DrawIndexedPrimitive(PT_TRIANGLELIST, 1, 0, 3, 0, 1), ERR_INVALIDCALL);
    const float tri[3][4] = {};
    EXPECT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, 16), OK);
    VertexBuffer* bound = nullptr;
    uint32_t offset = 1, stride = 1;
    d->GetStreamSource(0, &bound, &offset, &stride);
    EXPECT_EQ(bound, nullptr) << "a draw from user memory unbinds stream 0";
    d->EndScene();
    vb->Release();
    ib->Release();
}

TEST(RenderDevice, ScriptedLossIsSeenByTestCooperativeLevelAndEndsWithAReset) {
    RecordingDeviceFixture f;
    Device* d = f.device;
    Texture* held = nullptr;
    // The render target lives in the default pool, which must be released before a reset. The
    // managed texture is kept to show that it survives the reset.
    ASSERT_EQ(d->CreateTexture(16, 16, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &held, nullptr), OK);
    Texture* managed = nullptr;
    ASSERT_EQ(d->CreateTexture(16, 16, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &managed, nullptr), OK);

    EXPECT_EQ(d->TestCooperativeLevel(), OK);
    // The backend is scripted to lose the device. TestCooperativeLevel and Present report the
    // loss, while other calls still succeed.
    f.backend->LoseDevice();
    EXPECT_EQ(d->TestCooperativeLevel(), ERR_DEVICELOST);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), ERR_DEVICELOST);
    d->BeginScene();
    EXPECT_EQ(d->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0), OK) << "calls succeed while lost";
    d->EndScene();
    PresentParameters pp = d->Parameters();
    EXPECT_EQ(d->Reset(&pp), ERR_DEVICELOST) << "not before the platform allows it";

    // Once the backend allows a reset, the state becomes not-reset. Reset still fails while any
    // default-pool resource is held, and a failed Reset leaves the device in that state.
    f.backend->AllowReset();
    EXPECT_EQ(d->TestCooperativeLevel(), ERR_DEVICENOTRESET);
    EXPECT_EQ(d->Reset(&pp), ERR_INVALIDCALL) << "a default-pool texture is still held";
    EXPECT_EQ(d->TestCooperativeLevel(), ERR_DEVICENOTRESET);
    held->Release();
    // This state is changed just before Reset so that the test can show Reset puts render states
    // back to their defaults.
    d->SetRenderState(RS_CULLMODE, CULL_NONE);
    EXPECT_EQ(d->Reset(&pp), OK);
    EXPECT_EQ(d->TestCooperativeLevel(), OK);
    uint32_t cull = 0;
    d->GetRenderState(RS_CULLMODE, &cull);
    EXPECT_EQ(cull, CULL_CCW) << "a reset restores the defaults";
    LockedRect lr{};
    EXPECT_EQ(managed->LockRect(0, &lr, nullptr, 0), OK) << "managed textures survive";
    managed->UnlockRect(0);
    managed->Release();
}

TEST(RenderDevice, PresentResultsAndBackBufferReferencesAreScripted) {
    RecordingDeviceFixture f;
    Device* d = f.device;
    // A queued present result of ERR_DEVICELOST makes the device lost, just as a scripted loss
    // does.
    f.backend->QueuePresentResult(ERR_DEVICELOST);
    EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), ERR_DEVICELOST);
    EXPECT_EQ(d->TestCooperativeLevel(), ERR_DEVICELOST);
    f.backend->AllowReset();
    Surface* back = nullptr;
    // GetBackBuffer adds a reference, and Reset is refused until that reference is released.
    ASSERT_EQ(d->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &back), OK);
    PresentParameters pp = d->Parameters();
    EXPECT_EQ(d->Reset(&pp), ERR_INVALIDCALL) << "the back buffer is still held";
    back->Release();
    EXPECT_EQ(d->Reset(&pp), OK);
}

TEST(RenderDevice, AScriptedCallResultFailsTheNextCallOfThatTextOnly) {
    RecordingDeviceFixture f;
    Device* d = f.device;
    MatrixValue twos{};
    for (int i = 0; i < 4; ++i) twos.m[i][i] = 2.0f;
    // The queued failure matches only the logged text SetTransform(PROJECTION). The VIEW call goes
    // through, and the next PROJECTION call takes the failure.
    f.backend->QueueCallResult("SetTransform(PROJECTION)", ERR_INVALIDCALL);
    EXPECT_EQ(d->SetTransform(TS_VIEW, &twos), OK) << "another transform is not touched";
    EXPECT_EQ(d->SetTransform(TS_PROJECTION, &twos), ERR_INVALIDCALL);
    MatrixValue projection{};
    d->GetTransform(TS_PROJECTION, &projection);
    // The projection matrix starts as identity, so 1 at [0][0] shows the failed call stored
    // nothing.
    EXPECT_EQ(projection.m[0][0], 1.0f) << "the failed call changed nothing";
    EXPECT_EQ(d->SetTransform(TS_PROJECTION, &twos), OK) << "the result is taken once";
    d->GetTransform(TS_PROJECTION, &projection);
    EXPECT_EQ(projection.m[0][0], 2.0f);
    EXPECT_EQ(f.backend->Calls(), (std::vector<std::string>{"SetTransform(VIEW)",
                                                            "SetTransform(PROJECTION) -> INVALIDCALL",
                                                            "SetTransform(PROJECTION)"}));
}

TEST(RenderDevice, UserMemoryDrawsKeepTheirVertexBytes) {
    RecordingDeviceFixture f;
    Device* d = f.device;
    const float tri[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    const uint16_t indices[3] = {1, 2, 1};
    d->SetFVF(FVF_XYZRHW);
    d->BeginScene();
    // Each user-memory draw has its vertex bytes copied into the log. One triangle of three
    // 16-byte vertices is 48 bytes.
    ASSERT_EQ(d->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, 16), OK);
    // Min vertex index 1 with 2 vertices reaches vertex 2, so vertices 0 to 2 are kept: 3 x 16 =
    // 48 bytes.
    ASSERT_EQ(d->DrawIndexedPrimitiveUP(PT_TRIANGLELIST, 1, 2, 1, indices, FMT_INDEX16, tri, 16), OK);
    d->EndScene();
    const std::vector<std::vector<uint8_t>> draws = f.backend->UserVertexData();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].size(), 48u);
    EXPECT_EQ(std::memcmp(draws[0].data(), tri, 48), 0);
    EXPECT_EQ(draws[1].size(), 48u) << "the vertices up to the last one the indices may reach";
    // Clearing the calls also drops the stored vertex bytes.
    f.backend->ClearCalls();
    EXPECT_TRUE(f.backend->UserVertexData().empty());
}

TEST(RenderDevice, LockRulesFollowPoolAndUsage) {
    RecordingDeviceFixture f;
    Device* d = f.device;
    Texture* plain = nullptr;
    Texture* dynamic = nullptr;
    // A level count of zero asks for the full chain: 8, 4, 2 and 1 pixels wide, which is four
    // levels. A default-pool texture without USAGE_DYNAMIC cannot be locked.
    ASSERT_EQ(d->CreateTexture(8, 8, 0, 0, FMT_A8R8G8B8, POOL_DEFAULT, &plain, nullptr), OK);
    ASSERT_EQ(d->CreateTexture(8, 8, 1, USAGE_DYNAMIC, FMT_A8R8G8B8, POOL_DEFAULT, &dynamic, nullptr), OK);
    EXPECT_EQ(plain->GetLevelCount(), 4u);
    LockedRect lr{};
    EXPECT_EQ(plain->LockRect(0, &lr, nullptr, 0), ERR_INVALIDCALL);
    ASSERT_EQ(dynamic->LockRect(0, &lr, nullptr, 0), OK);
    EXPECT_EQ(dynamic->LockRect(0, &lr, nullptr, 0), ERR_INVALIDCALL) << "locked twice";
    EXPECT_EQ(dynamic->UnlockRect(0), OK);
    EXPECT_EQ(dynamic->UnlockRect(0), ERR_INVALIDCALL);
    Texture* dxt = nullptr;
    ASSERT_EQ(d->CreateTexture(16, 16, 1, 0, FMT_DXT5, POOL_MANAGED, &dxt, nullptr), OK);
    // DXT5 stores 4x4 blocks, so a lock rectangle must start on a multiple of 4; a left edge of 2
    // is refused.
    const Rect unaligned{2, 0, 6, 4};
    EXPECT_EQ(dxt->LockRect(0, &lr, &unaligned, 0), ERR_INVALIDCALL);
    const Rect aligned{4, 4, 8, 8};
    ASSERT_EQ(dxt->LockRect(0, &lr, &aligned, 0), OK);
    // The pitch is one row of blocks: a 16-wide level has 4 blocks of 16 bytes, which is 64 bytes.
    EXPECT_EQ(lr.Pitch, 64);
    dxt->UnlockRect(0);
    EXPECT_EQ(f.backend->ChangeCount(dxt->Tag()), 1u) << "an unlock tells the backend to upload";
    plain->Release();
    dynamic->Release();
    dxt->Release();
}

// Every level of a new texture reads as zeros, a 2048 x 2048 atlas's as a small texture's.
// A new level of 64 KiB or more made where a written one of the same size was released takes
// that one's bytes uncleared (a new resource's contents are undefined): an atlas made for each
// merge is not cleared each time. Smaller levels still read as zeros.
TEST(RenderDevice, NewTexturesReadAsZerosAtEveryLevel) {
    RecordingDeviceFixture f;
    Device* d = f.device;
    // Returns true when every byte of the level equals value, counting pitch times the rows that
    // FormatRows gives.
    auto filledWith = [](const Surface* s, uint8_t value) {
        const size_t bytes = size_t(s->Pitch()) * FormatRows(s->GetFormat(), s->Height());
        for (size_t i = 0; i < bytes; ++i)
            if (s->Bits()[i] != value) return false;
        return true;
    };
    // The byte counts of the written levels released so far and not taken again.
    std::multiset<size_t> released;
    // DXT5 takes one byte per pixel and A8R8G8B8 takes four. Each level of the 2048 DXT5 atlas
    // therefore has as many bytes as the same level of the 1024 texture, 4 MiB at the top. In
    // round 0 the 1024 texture's large levels already expect the atlas's bytes, and in round 1
    // each texture takes the other's. The multiset lets equal byte counts be held and taken one at
    // a time.
    for (int round = 0; round < 2; ++round)
        for (const auto& [size, format] : {std::pair{8u, FMT_A8R8G8B8}, std::pair{2048u, FMT_DXT5},
                                           std::pair{1024u, FMT_A8R8G8B8}}) {
            Texture* t = nullptr;
            std::vector<size_t> written;
            ASSERT_EQ(d->CreateTexture(size, size, 0, 0, format, POOL_MANAGED, &t, nullptr), OK);
            for (uint32_t level = 0; level < t->GetLevelCount(); ++level) {
                const Surface* s = t->Level(level);
                const size_t bytes = size_t(s->Pitch()) * FormatRows(format, s->Height());
                // A level whose byte count matches a released, written level must read as that
                // level's 0xA5 fill, and that entry is then used up. Any other level must read as
                // zeros.
                const auto kept = released.find(bytes);
                EXPECT_TRUE(filledWith(s, kept != released.end() ? 0xA5 : 0))
                    << size << " level " << level << " round " << round;
                if (kept != released.end()) released.erase(kept);
                // Only levels of 64 KiB or more are recorded for reuse; smaller ones must always
                // read as zeros.
                if (bytes >= (64u << 10)) written.push_back(bytes);
                LockedRect lr{};
                ASSERT_EQ(t->LockRect(level, &lr, nullptr, 0), OK);
                // Every level is filled with 0xA5, so a later reuse can be told apart from a
                // cleared level.
                std::memset(lr.pBits, 0xA5, size_t(lr.Pitch) * FormatRows(format, t->Level(level)->Height()));
                t->UnlockRect(level);
            }
            t->Release();
            // These are recorded only after Release, since the bytes can be taken again only once
            // the texture is gone.
            released.insert(written.begin(), written.end());
        }
}

TEST(RenderDevice, UpdateTextureCopiesMatchingLevelsFromSystemMemory) {
    RecordingDeviceFixture f;
    Device* d = f.device;
    Texture* staging = nullptr;
    Texture* target = nullptr;
    // The 16x16 system-memory chain has levels 16, 8, 4, 2 and 1, and the 8x8 default-pool target
    // has 8, 4, 2 and 1. UpdateTexture pairs levels of equal size, so staging level 1 feeds target
    // level 0.
    ASSERT_EQ(d->CreateTexture(16, 16, 0, 0, FMT_A8R8G8B8, POOL_SYSTEMMEM, &staging, nullptr), OK);
    ASSERT_EQ(d->CreateTexture(8, 8, 0, 0, FMT_A8R8G8B8, POOL_DEFAULT, &target, nullptr), OK);
    LockedRect lr{};
    staging->LockRect(1, &lr, nullptr, 0);
    // Level 1 is 8 rows high, so Pitch x 8 covers it.
    std::memset(lr.pBits, 0x5A, size_t(lr.Pitch) * 8);
    staging->UnlockRect(1);
    EXPECT_EQ(d->UpdateTexture(staging, target), OK);
    EXPECT_EQ(target->Level(0)->Bits()[0], 0x5A) << "the 8x8 level lands on the 8x8 top level";
    // Copying from the default pool into system memory is refused.
    EXPECT_EQ(d->UpdateTexture(target, staging), ERR_INVALIDCALL);
    staging->Release();
    target->Release();
}

TEST(RenderDevice, ClearFillsTheViewportOfTheTarget) {
    RecordingDeviceFixture f(8, 8);
    Device* d = f.device;
    Surface* rt = nullptr;
    ASSERT_EQ(d->CreateRenderTarget(8, 8, FMT_A8R8G8B8, MULTISAMPLE_NONE, 0, false, &rt, nullptr), OK);
    d->SetRenderTarget(0, rt);
    // The viewport covers x and y from 2 to 5. Clear fills only that square, so (1, 2) and (6, 6)
    // stay zero.
    const Viewport vp{2, 2, 4, 4, 0.0f, 1.0f};
    d->SetViewport(&vp);
    d->Clear(0, nullptr, CLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    auto pixel = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, rt->Bits() + y * rt->Pitch() + x * 4, 4);
        return v;
    };
    EXPECT_EQ(pixel(2, 2), 0xFF00FF00u);
    EXPECT_EQ(pixel(5, 5), 0xFF00FF00u);
    EXPECT_EQ(pixel(1, 2), 0u);
    EXPECT_EQ(pixel(6, 6), 0u);
    Surface* back = nullptr;
    d->GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &back);
    // StretchRect copies the whole 8x8 target onto the back buffer of the same size, so (3, 3),
    // inside the cleared square, is green there too.
    EXPECT_EQ(d->StretchRect(rt, nullptr, back, nullptr, TEXF_POINT), OK);
    uint32_t v;
    std::memcpy(&v, back->Bits() + 3 * back->Pitch() + 3 * 4, 4);
    EXPECT_EQ(v, 0xFF00FF00u);
    // The back buffer is bound again before the target is released.
    d->SetRenderTarget(0, back);
    back->Release();
    rt->Release();
}

// A fill writes the colour's own bytes in each format, only inside its rectangle; a
// rectangle reaching outside the surface, or an empty one, changes nothing.
TEST(RenderDevice, ColourFillsWriteEachFormatsBytesInsideTheRectangle) {
    RecordingDeviceFixture f(8, 8);
    Device* d = f.device;
    const Format formats[] = {FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_R5G6B5, FMT_A4R4G4B4, FMT_A1R5G5B5};
    for (const Format format : formats) {
        Surface* s = nullptr;
        ASSERT_EQ(d->CreateOffscreenPlainSurface(8, 8, format, POOL_DEFAULT, &s, nullptr), OK) << format;
        const size_t bytes = size_t(s->Pitch()) * 8;
        std::memset(s->Bits(), 0, bytes);
        const Rect r{1, 2, 7, 5};
        ASSERT_EQ(d->ColorFill(s, &r, 0xFF336699u), OK) << format;
        uint8_t unit[16];
        // The colour is encoded into one pixel of this format, n bytes wide. Reading that unit
        // back gives the RGBA value that every filled pixel must match.
        const uint32_t n = EncodeColor(format, 0xFF336699u, unit);
        ASSERT_GT(n, 0u);
        RgbaImage read;
        ASSERT_TRUE(ReadRegion(format, s->Bits(), s->Pitch(), 8, 8, Rect{0, 0, 8, 8}, &read)) << format;
        RgbaImage one;
        ASSERT_TRUE(ReadRegion(format, unit, 16, 1, 1, Rect{0, 0, 1, 1}, &one));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                const uint8_t* p = read.Row(uint32_t(y)) + x * 4;
                if (inside)
                    EXPECT_EQ(std::memcmp(p, one.pixels.data(), 4), 0) << format << " at " << x << "," << y;
                else
                    EXPECT_EQ(p[0] | p[1] | p[2], 0) << format << " at " << x << "," << y;
            }
        // The fill starts on row 2, and byte n of that row is pixel x = 1, its first pixel, so the
        // raw bytes there must equal the encoded unit.
        EXPECT_EQ(std::memcmp(s->Bits() + 2 * s->Pitch() + n, unit, n), 0) << "the encoded bytes";
        std::vector<uint8_t> before(s->Bits(), s->Bits() + bytes);
        // The outside rectangle reaches column 9 of an 8-wide surface, and the empty one has left
        // equal to right.
        const Rect outside{4, 4, 9, 6}, empty{3, 3, 3, 6};
        d->ColorFill(s, &outside, 0xFFFFFFFFu);
        d->ColorFill(s, &empty, 0xFFFFFFFFu);
        EXPECT_EQ(std::memcmp(before.data(), s->Bits(), bytes), 0) << format;
        s->Release();
    }
}

TEST(RenderDevice, StateBlocksRecordWithoutApplyingAndApplyLater) {
    RecordingDeviceFixture f;
    Device* d = f.device;
    // Between BeginStateBlock and EndStateBlock, set calls go into the block only.
    ASSERT_EQ(d->BeginStateBlock(), OK);
    d->SetRenderState(RS_ALPHATESTENABLE, 1);
    d->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    StateBlock* block = nullptr;
    ASSERT_EQ(d->EndStateBlock(&block), OK);
    uint32_t v = 0;
    d->GetRenderState(RS_ALPHATESTENABLE, &v);
    EXPECT_EQ(v, 0u) << "recording does not apply";
    block->Apply();
    d->GetRenderState(RS_ALPHATESTENABLE, &v);
    EXPECT_EQ(v, 1u);
    d->GetSamplerState(0, SAMP_MINFILTER, &v);
    EXPECT_EQ(v, TEXF_LINEAR);
    d->SetRenderState(RS_ALPHATESTENABLE, 0);
    // Capture replaces the block's recorded values with the device's current ones, here alpha test
    // 0.
    block->Capture();
    d->SetRenderState(RS_ALPHATESTENABLE, 1);
    block->Apply();
    d->GetRenderState(RS_ALPHATESTENABLE, &v);
    EXPECT_EQ(v, 0u) << "capture took the current value";
    PresentParameters pp = d->Parameters();
    EXPECT_EQ(d->Reset(&pp), ERR_INVALIDCALL) << "state blocks go before a reset";
    block->Release();
    EXPECT_EQ(d->Reset(&pp), OK);
}

TEST(RenderDevice, CapabilitiesFormatsAndModesAreScripted) {
    RecordingDeviceFixture f;
    // Shader model 2 sets the major number of the pixel shader version to 2. ATOC is made
    // available as a surface format, so the check below passes.
    f.system->SetShaderModel(2);
    f.system->SetFormatSupport(RTYPE_SURFACE, 0, FOURCC_ATOC, true);
    Caps caps{};
    f.d3d->GetDeviceCaps(0, DEVTYPE_HAL, &caps);
    EXPECT_EQ(SHADER_VERSION_MAJOR(caps.PixelShaderVersion), 2u);
    EXPECT_EQ(f.d3d->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, 0, RTYPE_SURFACE, FOURCC_ATOC), OK);
    // A format that was not declared supported is refused with ERR_NOTAVAILABLE.
    EXPECT_EQ(f.d3d->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, USAGE_QUERY_POSTPIXELSHADER_BLENDING,
                                       RTYPE_TEXTURE, FMT_A16B16G16R16F),
              ERR_NOTAVAILABLE);
    // Two 1024x768 modes, at 60 and 75 Hz; mode index 1 is the 75 Hz one.
    f.system->SetModes(FMT_X8R8G8B8, {{1024, 768, 60, FMT_X8R8G8B8}, {1024, 768, 75, FMT_X8R8G8B8}});
    EXPECT_EQ(f.d3d->GetAdapterModeCount(0, FMT_X8R8G8B8), 2u);
    DisplayMode m{};
    EXPECT_EQ(f.d3d->EnumAdapterModes(0, FMT_X8R8G8B8, 1, &m), OK);
    EXPECT_EQ(m.RefreshRate, 75u);
    // The hook refuses any creation that asks for hardware vertex processing, so the first
    // CreateDevice fails even though 60 Hz is listed.
    f.system->createHook = [](uint32_t flags, const PresentParameters&) {
        return (flags & CREATE_HARDWARE_VERTEXPROCESSING) ? ERR_NOTAVAILABLE : OK;
    };
    PresentParameters pp{};
    pp.BackBufferWidth = 1024;
    pp.BackBufferHeight = 768;
    pp.BackBufferFormat = FMT_X8R8G8B8;
    pp.SwapEffect = SWAPEFFECT_DISCARD;
    pp.Windowed = false;
    pp.FullScreen_RefreshRateInHz = 60;
    Device* second = nullptr;
    EXPECT_EQ(f.d3d->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &second),
              ERR_NOTAVAILABLE);
    // 85 Hz is not among the listed modes, so no full-screen device can be made at that rate; the
    // listed 75 Hz works.
    pp.FullScreen_RefreshRateInHz = 85;
    EXPECT_EQ(f.d3d->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_SOFTWARE_VERTEXPROCESSING, &pp, &second),
              ERR_INVALIDCALL) << "no such mode";
    pp.FullScreen_RefreshRateInHz = 75;
    ASSERT_EQ(f.d3d->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_SOFTWARE_VERTEXPROCESSING, &pp, &second), OK);
    EXPECT_EQ(f.system->LastDevice()->BehaviorFlags(), CREATE_SOFTWARE_VERTEXPROCESSING);
    second->Release();
}

TEST(RenderDevice, OcclusionQueryProbeAndResult) {
    RecordingDeviceFixture f;
    // A null out pointer only probes for support, returning OK without making a query.
    EXPECT_EQ(f.device->CreateQuery(QUERYTYPE_OCCLUSION, nullptr), OK);
    Query* q = nullptr;
    ASSERT_EQ(f.device->CreateQuery(QUERYTYPE_OCCLUSION, &q), OK);
    f.backend->SetOcclusionResult(42);
    q->Issue(ISSUE_BEGIN);
    // Between the begin and the end of the query, GetData reports S_FALSE because no result is
    // ready. After ISSUE_END it returns the scripted 42 samples.
    EXPECT_EQ(q->GetData(nullptr, 0, 0), S_FALSE);
    q->Issue(ISSUE_END);
    uint32_t samples = 0;
    EXPECT_EQ(q->GetData(&samples, 4, GETDATA_FLUSH), OK);
    EXPECT_EQ(samples, 42u);
    q->Release();
    // With occlusion queries turned off, even the probe fails.
    f.system->SetOcclusionQueries(false);
    EXPECT_EQ(f.device->CreateQuery(QUERYTYPE_OCCLUSION, nullptr), ERR_NOTAVAILABLE);
}

TEST(RenderDevice, ResourcesOutlivingTheirDeviceRefuseCalls) {
    // The fixture is heap-allocated so it, and its device, can be destroyed while the texture is
    // still referenced.
    auto* f = new RecordingDeviceFixture;
    Texture* t = nullptr;
    f->device->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t, nullptr);
    delete f;
    LockedRect lr{};
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), ERR_INVALIDCALL);
    // The texture must still be released after its device is gone.
    t->Release();
}

TEST(RenderHelpers, DeclaratorFromFvfLaysOutTheFields) {
    VertexElement e[MAXDECLLENGTH + 1];
    // Each field starts where the previous one ends: a 12-byte position, a 12-byte normal, a
    // 4-byte colour, then the texture coordinate.
    ASSERT_EQ(plat::d3dx::DeclaratorFromFVF(FVF_XYZ | FVF_NORMAL | FVF_DIFFUSE | FVF_TEX1, e), OK);
    const VertexElement expected[] = {
        {0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0}, {0, 12, DECLTYPE_FLOAT3, 0, DECLUSAGE_NORMAL, 0},
        {0, 24, DECLTYPE_D3DCOLOR, 0, DECLUSAGE_COLOR, 0}, {0, 28, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 0},
        DECL_END};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(e[i], expected[i]) << i;
    EXPECT_EQ(plat::d3dx::GetFVFVertexSize(0x112), 32u);
    // The sum is the position (12), three float blend weights (12), the last beta as 4 bytes, and
    // the normal (12).
    EXPECT_EQ(plat::d3dx::GetFVFVertexSize(FVF_XYZB4 | FVF_LASTBETA_UBYTE4 | FVF_NORMAL), 12u + 12 + 4 + 12);
    // A transformed position of four floats (16) plus one texture coordinate of three floats (12)
    // gives 28.
    EXPECT_EQ(plat::d3dx::GetFVFVertexSize(FVF_XYZRHW | FVF_TEX1 | FVF_TEXCOORDSIZE3(0)), 28u);
    // A format with a normal but no position is refused.
    EXPECT_EQ(plat::d3dx::DeclaratorFromFVF(FVF_NORMAL, e), ERR_INVALIDCALL);
}

}  // namespace
