#include "game/shell/QelGame.h"

#include "game/basedata/QelGameExcelData.h"

namespace {

QelGame* g_game = nullptr;

}  // namespace

QelGame::QelGame() { g_game = this; }

QelGame::~QelGame() {
    if (g_game != this) return;
    g_game = nullptr;
    // The zone lives inside the game.
    g_pGameZone = nullptr;
}

QelGame* QelGame::Instance() { return g_game; }

void QelGame::CreateExcelData() {
    if (!excelData_) excelData_ = std::make_unique<QelGameExcelData>();
}

void QelGame::DeleteExcelData() { excelData_.reset(); }
