/*
 * Reads the field records of the model files from a byte reader: vectors, quaternions,
 * length-prefixed UTF-16 strings, 4x3 matrices and oriented boxes, all built on a run of whole
 * floats. It also reads a named box from its sub-chunks. Each reader answers false when its bytes
 * run short.
 */
#include "engine/anim/QelExportedNode.h"

#include "common/file/Chunk.h"

// The matrix starts as the identity, so a bone without a rest-matrix chunk still has a usable
// matrix.
QelExportedNode::QelExportedNode() { plat::d3dx::MatrixIdentity(&matrix); }

namespace qelmodel {

namespace {

// Every float of the run read whole; one cut short stops the run and keeps the rest.
bool ReadFloats(ByteReader& r, float* const* fields, int count) {
    // Fields before the short one are already written: reading three floats with 8 bytes left sets
    // x and y, and z keeps its old value.
    for (int i = 0; i < count; ++i)
        if (!r.Whole(*fields[i])) return false;
    return true;
}

}  // namespace

bool ReadVector(ByteReader& r, plat::d3dx::Vector3& out) {
    float* const fields[] = {&out.x, &out.y, &out.z};
    return ReadFloats(r, fields, 3);
}

bool ReadQuaternion(ByteReader& r, plat::d3dx::Quaternion& out) {
    float* const fields[] = {&out.x, &out.y, &out.z, &out.w};
    return ReadFloats(r, fields, 4);
}

bool ReadString(ByteReader& r, MoString& out) {
    uint16_t count = 0;
    if (!r.Whole(count)) return false;
    // The count is checked against the bytes left before any unit is read: 3 units need 6 bytes,
    // and with only 4 left the rest of the body is skipped and out keeps its old text.
    if (size_t(count) * 2 > r.Remaining()) {
        r.Skip(r.Remaining());
        return false;
    }
    // The text is built in a local and moved into out only when it is whole.
    MoString text(count, u'\0');
    for (char16_t& unit : text) unit = char16_t(r.U16());
    out = std::move(text);
    return true;
}

bool ReadMatrix43(ByteReader& r, plat::d3dx::Matrix& out) {
    bool whole = true;
    // A short row stops the loop, and the rows already read keep their new values.
    for (int row = 0; row < 4 && whole; ++row) {
        float* const fields[] = {&out.m[row][0], &out.m[row][1], &out.m[row][2]};
        whole = ReadFloats(r, fields, 3);
    }
    // The fourth column is set even when a row was cut short.
    for (int row = 0; row < 4; ++row) out.m[row][3] = row == 3 ? 1.0f : 0.0f;
    return whole;
}

bool ReadOBB(ByteReader& r, QelOBB& out) {
    if (!ReadVector(r, out.centre)) return false;
    for (plat::d3dx::Vector3& axis : out.axis)
        if (!ReadVector(r, axis)) return false;
    float* const fields[] = {&out.extent[0], &out.extent[1], &out.extent[2]};
    return ReadFloats(r, fields, 3);
}

}  // namespace qelmodel

bool QelNamedBox::Read(ByteReader body, uint32_t tagBase) {
    ChunkReader walk(body);
    Chunk chunk;
    while (walk.NextClamped(chunk)) {
        // A repeated sub-chunk is read again and overwrites the value of the earlier one.
        if (chunk.tag == tagBase + 1)
            chunk.body.Whole(id);
        else if (chunk.tag == tagBase + 2)
            qelmodel::ReadString(chunk.body, name);
        else if (chunk.tag == tagBase + 3)
            qelmodel::ReadOBB(chunk.body, box);
    }
    // Only a malformed chunk header fails the box; a short field inside a well-formed chunk still
    // answers true.
    return !walk.Failed();
}
