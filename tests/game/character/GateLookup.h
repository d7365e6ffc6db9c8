#pragma once
// The zone's character map as the loader's requests see it: finds characters under their
// keys, records the order in which the loader asked, and holds the loader thread in the
// lookup until the test opens the gate, so that each loading stage can be observed.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "engine/loading/QelZoneObjectLookup.h"
#include "engine/resource/QelRscPin.h"

namespace chartest {

class GateLookup : public QelZoneObjectLookup {
public:
    QelRscPin ResolveCharacter(uint32_t key) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        opened_.wait(lock, [this] { return open_; });
        --waiting_;
        order_.push_back(key);
        const auto it = targets_.find(key);
        return it != targets_.end() && it->second ? QelRscPin(it->second) : QelRscPin();
    }
    // The map's entry; null takes the key out.
    void Register(uint32_t key, QelRsc* target) {
        std::lock_guard<std::mutex> lock(mutex_);
        targets_[key] = target;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    bool Waiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_ != 0;
    }
    std::vector<uint32_t> Order() {
        std::lock_guard<std::mutex> lock(mutex_);
        return order_;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int waiting_ = 0;
    std::vector<uint32_t> order_;
    std::map<uint32_t, QelRsc*> targets_;
};

}  // namespace chartest
