// entryprobe: see EntryProbe.h.
#include <string>
#include <vector>

#include "entryprobe/EntryProbe.h"

// Passes every argument after the program name; the probe's status becomes the exit code.
int main(int argc, char** argv) { return entryprobe::RunEntryProbe(std::vector<std::string>(argv + 1, argv + argc)); }
