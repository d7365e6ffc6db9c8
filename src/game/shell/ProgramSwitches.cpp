/*
 * Holds the one process-wide ProgramSwitches, made on the first call and kept until exit.
 */
#include "game/shell/ProgramSwitches.h"

ProgramSwitches& GetProgramSwitches() {
    static ProgramSwitches switches;
    return switches;
}
