#pragma once
// The engine's data path: the folder the game's files are found under, as the process entry
// configures it (it is also the movie base folder). Nothing in the client configures another,
// so it is the current folder.
inline constexpr char kQelDataPath[] = ".\\";
