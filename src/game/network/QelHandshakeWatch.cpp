#include "game/network/QelHandshakeWatch.h"

#include <algorithm>

#include "game/network/QelGameStartRequest.h"

namespace {

using Id = QelHandshakeWatch::Id;

uint16_t Key(Id id) { return uint16_t(id.category << 8 | id.subId); }

// The requests of the connection order and their answers.
std::vector<QelHandshakeWatch::Row> BuiltInRows() {
    return {
        // The greeting: any agreement.
        {{1, 10}, {{1, 20}}},
        // The key change.
        {{3, 10}, {{3, 20}}},
        // The login, with account and password or with the machine identity.
        {{11, 1}, {{11, 2}, {11, 3}, {11, 5}, {11, 255}}},
        {{11, 4}, {{11, 2}, {11, 3}, {11, 5}, {11, 255}}},
        // The adapter address.
        {{11, 11}, {{11, 12}, {11, 255}}},
        // The server list.
        {{12, 1}, {{12, 2}, {12, 255}}},
        // The server choice: a queue (12/12) ends the watch, the player then waits in it.
        {{12, 10}, {{12, 11}, {12, 12}, {12, 255}}},
        // The zone server's join: after a forward between zone servers the server may go
        // straight to the character's information.
        {{51, 1}, {{51, 2}, {51, 22}, {51, 255}}},
        // The character list.
        {{51, 11}, {{51, 12}, {51, 255}}},
        // The game-start request (under the numbers of the run: QelGameStartRequest).
        {{QelGameStartRequest::kCategory, QelGameStartRequest::kSubId}, QelGameStartRequest::kAnswers},
        // The character's information.
        {{51, 21}, {{51, 22}, {51, 255}}},
    };
}

std::mutex& RowsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<QelHandshakeWatch::Row>& Rows() {
    static std::vector<QelHandshakeWatch::Row> rows = BuiltInRows();
    return rows;
}

const QelHandshakeWatch::Row* FindRow(Id request) {
    for (const QelHandshakeWatch::Row& row : Rows())
        if (Key(row.request) == Key(request)) return &row;
    return nullptr;
}

}  // namespace

void QelHandshakeWatch::Register(Id request, std::initializer_list<Id> answers) {
    std::lock_guard lock(RowsMutex());
    for (Row& row : Rows())
        if (Key(row.request) == Key(request)) {
            row.answers = answers;
            return;
        }
    Rows().push_back({request, answers});
}

void QelHandshakeWatch::Unregister(Id request) {
    std::lock_guard lock(RowsMutex());
    std::erase_if(Rows(), [&](const Row& row) { return Key(row.request) == Key(request); });
}

bool QelHandshakeWatch::IsWatched(Id request) {
    std::lock_guard lock(RowsMutex());
    return FindRow(request) != nullptr;
}

void QelHandshakeWatch::OnSent(Id request, uint32_t now) {
    if (!IsWatched(request)) return;
    std::lock_guard lock(mutex_);
    std::erase_if(pending_, [&](const Pending& p) { return Key(p.request) == Key(request); });
    pending_.push_back({request, now});
    Counted();
}

void QelHandshakeWatch::Counted() { count_.store(pending_.size(), std::memory_order_release); }

void QelHandshakeWatch::OnAnswer(Id packet) {
    // A watch started after this read is for a request sent after the packet arrived, which
    // the packet cannot answer.
    if (count_.load(std::memory_order_acquire) == 0) return;
    std::lock_guard rowsLock(RowsMutex());
    std::lock_guard lock(mutex_);
    std::erase_if(pending_, [&](const Pending& p) {
        const Row* row = FindRow(p.request);
        if (!row) return true;
        return std::any_of(row->answers.begin(), row->answers.end(), [&](Id a) { return Key(a) == Key(packet); });
    });
    Counted();
}

bool QelHandshakeWatch::Expired(uint32_t now, uint32_t limitMs, Id* request, uint32_t* waited) const {
    std::lock_guard lock(mutex_);
    bool found = false;
    for (const Pending& p : pending_) {
        const uint32_t w = now - p.since;
        if (w > limitMs && (!found || w > *waited)) {
            *request = p.request;
            *waited = w;
            found = true;
        }
    }
    return found;
}

void QelHandshakeWatch::Clear() {
    std::lock_guard lock(mutex_);
    pending_.clear();
    Counted();
}

bool QelHandshakeWatch::Empty() const { return count_.load(std::memory_order_acquire) == 0; }
