// Finding the running program and the folders it works with, on this system.
#pragma once

#include "common/core/program_places.h"

#include <string>

// The running executable's folder, ending with '/'; empty when the system does not say.
std::string executableFolder();

// Looks at the program folder and the environment (XDG base folders, HOME, else the
// password database's home) and chooses the places from them.
ProgramPlaces findProgramPlaces(const std::string& programFolder);
