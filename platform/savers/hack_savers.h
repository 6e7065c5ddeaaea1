// Every installed XScreenSaver hack as a companion: a saver file in the Windows directory for
// each hack whose program and settings file are installed, described by the hack's own label,
// and none for a hack that is gone; and our own saver files brought up to date beside them.
// Root preparation and setup call it, so a hack installed or removed since, or a companion of a
// newer release of ours, shows in setup's list the next time it opens, with no step by the user.
#pragma once

#include <string>
#include <vector>

namespace win16 {

struct HackFolders {
    std::string programs; // the hacks themselves
    std::string settings; // their settings files, NAME.xml
};

// /usr/libexec/xscreensaver and /usr/share/xscreensaver/config, where Debian's xscreensaver-data
// and xscreensaver-data-extra put them; $KADENZO_HACK_PROGRAMS and $KADENZO_HACK_SETTINGS,
// where set, name others (tests, another distribution).
HackFolders InstalledHackFolders();

struct HackSaverReport {
    std::vector<std::string> written;   // file names made anew or brought up to date
    std::vector<std::string> unchanged; // already as they would be written
    std::vector<std::string> removed;   // made for a hack that is gone
    std::vector<std::string> problems;  // a sentence each: a settings file with a defect, a
                                        // user's own file in the way, a file that cannot be
                                        // written or removed
};

// Kadenzo's own saver files: the name in the Windows directory, the description, and our
// program that runs it. A file we ship later is one more row.
struct OwnSaverFile {
    const char* file;        // "KZNOTES.SCR"
    const char* description; // "SCRNSAVE : Kadenzo Notes"
    const char* program;     // "kadenzo-notes", in the folder of our programs
};
const std::vector<OwnSaverFile>& OwnSaverFiles();

// Brings the saver files that the scan made in windowsFolder (a host path) in line with the
// hacks installed in `folders`, and, with programsFolder given (the folder of our programs), our
// own saver files in line with our programs there, by the same rule: only a file with our mark
// (or, of ours, the unmarked file an older release wrote) is replaced or removed, and a file
// whose bytes would not change is not written. A hack's file is NAME.scr; it runs the hack with
// its settings file's arguments (--root among them, so that it draws in $XSCREENSAVER_WINDOW,
// the window the saver gives its companion) and drops the saver's own " -s", which hacks refuse.
HackSaverReport SyncHackSavers(const std::string& windowsFolder, const HackFolders& folders,
                               const std::string& programsFolder = {});

// The same for the Windows directory of the current root, the installed hack folders and our
// programs in programsFolder (empty: our own files are left alone): the one call for whatever
// prepares a root or opens setup. Needs the kernel started (StartKernel).
HackSaverReport SyncInstalledHackSavers(const std::string& programsFolder);

} // namespace win16
