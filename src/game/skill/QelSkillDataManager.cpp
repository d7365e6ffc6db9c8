#include "game/skill/QelSkillDataManager.h"

#include <atomic>

namespace {

std::atomic<QelSkillDataManager*> g_skillData{nullptr};

}  // namespace

QelSkillDataManager* QelSkillDataManager::GetInstance() { return g_skillData.load(); }

void QelSkillDataManager::SetInstance(QelSkillDataManager* manager) { g_skillData.store(manager); }
