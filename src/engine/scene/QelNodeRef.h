#pragma once
// A reference to a node that someone else owns: Get answers null once the node is gone. The
// one way a holder of a node it does not own tells whether the node still exists (the live
// marker stays for the log lines). It shares the node's life token, which the node's
// destructor marks dead as its first step.
#include <atomic>
#include <memory>

#include "engine/scene/QelNode.h"

class QelNodeRef {
public:
    QelNodeRef() = default;
    explicit QelNodeRef(QelNode* node) { Reset(node); }
    void Reset(QelNode* node = nullptr) {
        node_ = node;
        life_ = node ? node->GetLifeToken() : nullptr;
    }
    QelNode* Get() const { return life_ && life_->load(std::memory_order_acquire) ? node_ : nullptr; }
    // Held a node once and it has died since.
    bool Died() const { return life_ && !life_->load(std::memory_order_acquire); }

private:
    QelNode* node_ = nullptr;
    std::shared_ptr<const std::atomic<bool>> life_;
};
