// Installs the test driver into a test's Windows root the way a user installs the real one: the
// library in the product folder under the name that K3.INI gives, K3.INI beside it, and the
// product folder in CONTROL.INI.
#pragma once

#include "fixtures/temp_root.h"

#include <optional>
#include <string>

namespace testdriver {

std::string LibraryPath();           // the test driver library file
std::string IncompleteLibraryPath(); // the same driver lacking ordinal 22

struct Installation {
    // Each key is written as given; nullopt leaves it out of its file.
    std::optional<std::string> kadenzoPath = "C:\\KADENZO3\\";
    bool writeK3Ini = true;
    std::string k3IniFile = "C:\\KADENZO3\\K3.INI";
    std::optional<std::string> midiDll = "TESTDRV.DLL";
    std::string libraryFile = "C:\\KADENZO3\\TESTDRV.DLL"; // DOS path of the link to make
    std::string linkTo = LibraryPath();                    // host file it links to; empty: none
    std::optional<std::string> screen;                     // CONTROL.INI SCREEN
    std::optional<std::string> song;                       // CONTROL.INI SONG
};

void Install(const TempRoot& root, const Installation& how = {});

} // namespace testdriver
