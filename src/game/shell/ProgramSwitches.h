#pragma once
// Program-wide switches and names that start-up code sets once and the rest of the game
// reads. The process entry clears the switches before anything is read; the client
// properties set them from their files.
#include <string>

struct ProgramSwitches {
    // The process entry's developer probe passed; it stores the answer before it creates
    // the client properties.
    bool developerProbePassed = false;
    // Set by the client properties in developer mode: texts show their ids and the
    // untranslated-name report runs (developerMode); the GM tools take developer commands
    // (developerCommands).
    bool developerMode = false;
    bool developerCommands = false;
    // "PROFILE" of the client properties.
    bool profiling = false;
    // The developer's automatic login: on from the start; holding Shift at one of its checks
    // turns it off for the rest of the run.
    bool autoLogin = true;
    // The start-up's sound-device check found a device; the game plays no sound without.
    bool soundAvailable = true;

    // Where the interface movies are read from: ".swf" files in "FlashUI\\", or with "USEGFX"
    // ".gfx" files in "FlashGFXUI\\"; each in its wide and narrow form.
    std::u16string movieExtension = u".swf";
    std::u16string movieFolder = u"FlashUI\\";
    std::string movieExtensionA = ".swf";
    std::string movieFolderA = "FlashUI\\";

    // Back to the start state.
    void Reset() { *this = ProgramSwitches(); }
};

ProgramSwitches& GetProgramSwitches();
