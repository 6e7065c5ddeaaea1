// Kadenzo's installation into a Windows root, as the product's own installer did it on Windows:
// the saver files in the Windows directory, the driver and the demo songs in the product folder,
// the driver's settings, and the keys that choose the song, the companion and the idle saver.
// `kadenzo-ini prepare` (for `make demo`) and the saver's first start in a new root run the same
// steps, so a packaged install and a demo install make the same root.
//
// A step never overwrites a choice: a key that holds a value, a song file of that name, a K3.INI
// and a driver file that is not our link stay as they are. Our own .SCR files, which name the
// installed programs, are brought up to date each time, as setup does when it opens; a file of
// that name that is the user's own stays.
#pragma once

#include <string>
#include <vector>

namespace install {

// Where the installed programs and data are: the package's folders, or the build tree in tests.
struct Installation {
    std::string programs; // the folder of kadenzo-saver and the companions
    std::string driver;   // the driver library K3_MULTI.DLL
    std::string songs;    // the folder of the demo songs
};

// The installation that this build was configured for (its install prefix).
Installation ConfiguredInstallation();

// What a run of the steps said: one line for each thing it set up or left, and the failures.
struct Report {
    std::vector<std::string> done;
    std::vector<std::string> failed; // "STEP: REASON"
    bool Ok() const { return failed.empty(); }
};

// One step of the preparation: a name for messages and the work. A step adds its own lines to
// the report and a failure in its own words; the steps after a failed one still run, so one
// unwritable file does not cost the user the rest of the root.
struct RootStep {
    const char* name;
    void (*run)(const Installation& from, Report& report);
};

// The steps, in the order they run. A new part of the root is one more row here.
const std::vector<RootStep>& RootSteps();

// Runs every step on the root the kernel was started on (StartKernel).
Report PrepareRoot(const Installation& from);

// The file in the root folder that says the root is prepared, written once every step has run
// (whether or not each succeeded), and the lock under which one start at a time prepares a root.
constexpr const char* PreparedMark = ".kadenzo-prepared";
constexpr const char* PrepareLock = ".kadenzo-prepare.lock";

// The steps under the lock, then the mark: a start that finds no mark (a new root, one that a
// start killed halfway left, one of an earlier release) completes the root this way, and every
// choice made stays. Unmarked runs nothing on a marked root; Always (kadenzo-ini prepare) runs
// the steps all the same. `ran` says whether the steps ran.
// The wait for another start's lock ends early once `stopped` says so.
enum class Preparation { Unmarked, Always };
Report PrepareRootOnce(const Installation& from, Preparation when = Preparation::Unmarked,
                       bool* ran = nullptr, bool (*stopped)() = nullptr);

// The companion the demo chooses, written as the setup dialog writes it (the Windows directory
// and the file name as its list shows it), so that the dialog shows this choice.
constexpr const char* DemoCompanion = "C:\\WINDOWS\\kzstars.scr";
constexpr const char* DemoSong = "C:\\KADENZO3\\DEMO.JKB";

} // namespace install
