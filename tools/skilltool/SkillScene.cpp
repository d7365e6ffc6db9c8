/*
 * Formats values for a scene log and supplies the scene's doubles, which record what the game code
 * asks of them as text lines on a shared effects list. SceneConnection runs a scripted test server
 * and connects a socket to it. It then hands that socket to the client network object, whose
 * monitor logs every sent packet. Connect must succeed before anything is sent, and the destructor
 * detaches both before closing.
 */
#include "skilltool/SkillScene.h"

#include <cstdio>

#include "platform/text/Unicode.h"

namespace skilltool {

std::string Float(float value) {
    char buf[64];
    // %.9g prints nine significant digits, enough to tell any two floats apart.
    std::snprintf(buf, sizeof buf, "%.9g", double(value));
    return buf;
}

std::string Hex32(uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", value);
    return buf;
}

std::string Quoted(const std::u16string& text) {
    const std::string utf8 = plat::Utf16ToUtf8Lossy(text);
    std::string out = "\"";
    for (const char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (u < 32) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void ScenePlayer::SetPendingSkill(uint32_t proto, uint32_t target) {
    effects_->push_back("pending " + Hex32(proto) + " " + Hex32(target));
}

QelBaseCharacter* SceneZone::Find(const std::map<uint32_t, QelBaseCharacter*>& map, uint32_t key) {
    const auto at = map.find(key);
    return at == map.end() ? nullptr : at->second;
}

QelBaseCharacter* SceneZone::FindCharacter(uint32_t key) {
    QelBaseCharacter* found = FindPlayer(key);
    return found ? found : FindNonPlayer(key);
}

bool SceneZone::DoTargetAction(uint32_t proto, bool requestOnly) {
    effects_->push_back("walk " + Hex32(proto) + " " + std::to_string(int(requestOnly)));
    // Logs the request; the result depends only on the walkFails switch.
    return !walkFails;
}

void SceneChat::AddChat(const MoString& text, int32_t chatType) {
    effects_->push_back("chat " + std::to_string(chatType) + " " + Quoted(text));
}

void SceneMonitor::OnSent(const uint8_t* packet, uint16_t length) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (uint16_t i = 0; i < length; ++i) hex += std::string{digits[packet[i] >> 4], digits[packet[i] & 15]};
    // Bytes 2 and 3 are printed as the packet id when there are at least four bytes; e.g. 06 00 03
    // 01 logs "send 3/1 4 06000301".
    const std::string id = length >= 4 ? std::to_string(packet[2]) + "/" + std::to_string(packet[3]) : "?/?";
    effects_->push_back("send " + id + " " + std::to_string(length) + " " + hex);
}

SceneConnection::SceneConnection(Effects* effects)
    : server_(TestServerScript().Accept().ReadUntilClosed()), monitor_(effects) {}

SceneConnection::~SceneConnection() {
    // Detaches the monitor and socket from the network object before the server stops and the wire
    // closes.
    net_.SetMonitor(nullptr);
    net_.ClearSocket();
    if (started_) server_.Stop();
    wire_.CloseForce(kQeCloseOrderly);
}

bool SceneConnection::Connect() {
    // Kept so the destructor stops only a server that started.
    started_ = server_.Start();
    if (!started_ || !wire_.Connect(ScriptedTestServer::Address(), server_.Port())) return false;
    net_.SetSocket(&wire_);
    net_.SetMonitor(&monitor_);
    sender_.m_pCltNet = &net_;
    return true;
}

}  // namespace skilltool
