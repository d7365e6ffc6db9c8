#include "game/network/QelGameStartRequest.h"

#include <atomic>

namespace {

std::atomic<uint8_t> g_category{QelGameStartRequest::kCategory};
std::atomic<uint8_t> g_subId{QelGameStartRequest::kSubId};

}  // namespace

uint8_t QelGameStartRequest::Category() { return g_category.load(); }

uint8_t QelGameStartRequest::SubId() { return g_subId.load(); }

void QelGameStartRequest::SetNumbers(uint8_t category, uint8_t subId) {
    QelHandshakeWatch::Unregister({g_category.load(), g_subId.load()});
    g_category.store(category);
    g_subId.store(subId);
    QelHandshakeWatch::Register({category, subId}, kAnswers);
}
