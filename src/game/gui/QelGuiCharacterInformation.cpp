/*
 * Both windows only set their names and flags in Init. Open and Close of the information holder do
 * nothing until Init has marked it loaded.
 */
#include "game/gui/QelGuiCharacterInformation.h"

QelGuiCharacterInformation::~QelGuiCharacterInformation() {
    delete m_pCharacter;
    m_pCharacter = nullptr;
}

void QelGuiCharacterInformation::Init() {
    m_strWindowName = u"character_information";
    m_bInit = 1;
    m_bLoaded = 1;
}

void QelGuiCharacterInformation::ReleaseElement() {
    delete m_pCharacter;
    // Nulled so the destructor does not delete it a second time.
    m_pCharacter = nullptr;
    QelGuiBaseWindow::ReleaseElement();
}

void QelGuiCharacterInformation::Open(bool registerWindow, int32_t fadeTimeMs) {
    if (m_bLoaded) QelGuiBaseWindow::Open(registerWindow, fadeTimeMs);
}

void QelGuiCharacterInformation::Close() {
    if (m_bLoaded) QelGuiBaseWindow::Close();
}

void QelGuiCharacterCombat::Init() {
    m_strWindowName = u"character_combat_v1_4";
    m_bInit = 1;
    m_bLoaded = 1;
}
