#pragma once
// A reference to a node that someone else owns: Get answers null once the node is gone. The
// one way a holder of a node it does not own tells whether the node still exists (the live
// marker stays for the log lines). The node's life token is made on first use and marked
// dead as the first step of the node's destructor.
#include <atomic>
#include <memory>

class QelNode;

std::shared_ptr<const std::atomic<bool>> QelNodeLifeToken(const QelNode* node);
// Called by the node destructor.
void QelNodeMarkDead(const QelNode* node);

class QelNodeRef {
public:
    QelNodeRef() = default;
    explicit QelNodeRef(QelNode* node) { Reset(node); }
    void Reset(QelNode* node = nullptr) {
        node_ = node;
        life_ = node ? QelNodeLifeToken(node) : nullptr;
    }
    QelNode* Get() const { return life_ && life_->load(std::memory_order_acquire) ? node_ : nullptr; }
    // Held a node once and it has died since.
    bool Died() const { return life_ && !life_->load(std::memory_order_acquire); }

private:
    QelNode* node_ = nullptr;
    std::shared_ptr<const std::atomic<bool>> life_;
};
