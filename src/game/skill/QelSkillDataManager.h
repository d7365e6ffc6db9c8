#pragma once
// The skill data manager, as far as the network client reaches it so far: clearing every
// skill list. The skill subsystem implements it; until it exists there is none.
class QelSkillDataManager {
public:
    virtual ~QelSkillDataManager() = default;
    // The manager, or null while none exists.
    static QelSkillDataManager* GetInstance();
    static void SetInstance(QelSkillDataManager* manager);

    // Empties every skill list.
    virtual void Clear() = 0;
};
