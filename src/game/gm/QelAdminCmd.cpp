/*
 * Keeps the GM command object in an atomic pointer, null until SetInstance stores one.
 */
#include "game/gm/QelAdminCmd.h"

#include <atomic>

namespace {

std::atomic<QelAdminCmd*> g_adminCmd{nullptr};

}  // namespace

QelAdminCmd* QelAdminCmd::GetInstance() { return g_adminCmd.load(); }

void QelAdminCmd::SetInstance(QelAdminCmd* command) { g_adminCmd.store(command); }
