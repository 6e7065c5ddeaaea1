// The scan that makes a saver file for each installed hack: in a private root, with hack and
// settings folders of our own (scripts standing in for the hacks).
#include "fixtures/temp_root.h"
#include "kernel/program_file.h"
#include "savers/hack_savers.h"
#include "savers/saver_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture for each test, so no saver file or hack carries over from one
// test to the next. Install changes what the scan finds, Sync runs it, and SaverFiles shows what
// it left on disk, which the tests compare with what the report claims.
class HackSavers : public ::testing::Test {
  protected:
    // The scan and the directory walk in SaverFiles both work on host paths, so the DOS name of
    // the Windows folder is translated once here.
    void SetUp() override {
        folders_.programs = temp_.Folder() + "/hacks";
        folders_.settings = temp_.Folder() + "/config";
        fs::create_directories(folders_.programs);
        fs::create_directories(folders_.settings);
        windows_ = temp_.HostPath("C:\\WINDOWS");
    }

    // The label goes into the XML as it stands, so a caller must escape it: "Tides &amp; Moons",
    // not a bare ampersand. Calling this again for the same name replaces both files, which is how
    // a test changes a label. With program false only the settings are written.
    void Install(const std::string& name, const std::string& label, bool program = true) {
        std::ofstream(folders_.settings + "/" + name + ".xml")
            << "<?xml version=\"1.0\"?>\n<screensaver name=\"" << name << "\" _label=\"" << label
            << "\">\n  <command arg=\"--root\"/>\n  <command arg=\"--fast\"/>\n</screensaver>\n";
        if (program) {
            const std::string path = folders_.programs + "/" + name;
            // The stream is a temporary, closed at the end of this statement, so the script is
            // complete before its permissions change or a scan looks at it.
            std::ofstream(path) << "#!/bin/sh\nexit 0\n";
            // A file made through ofstream has no execute bit; without this the script could not
            // be run as a program.
            fs::permissions(path, fs::perms::owner_all);
        }
    }

    // Leaves out the folder of our own programs, so this form of the scan deals with the hacks
    // alone.
    win16::HackSaverReport Sync() { return win16::SyncHackSavers(windows_, folders_); }

    // Takes in every regular file, not just *.scr, so a stray temporary file would fail a
    // comparison too.
    std::vector<std::string> SaverFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(windows_)) {
            if (entry.is_regular_file()) {
                names.push_back(entry.path().filename().string());
            }
        }
        // Directory order is unspecified. Sorting goes by byte, so capitals come first:
        // KADENZO.SCR stands before ripples.scr.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempRoot temp_;
    win16::HackFolders folders_;
    std::string windows_;
};

using Names = std::vector<std::string>;

TEST_F(HackSavers, EachInstalledHackGetsAFileThatRunsItInTheSaversWindow) {
    Install("ripples", "Ripples");
    Install("tides", "Tides &amp; Moons");
    Install("absent", "Absent", false); // settings without the program: not installed
    win16::HackSaverReport report = Sync();
    EXPECT_EQ(report.written, (Names{"ripples.scr", "tides.scr"}));
    // The text after << is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    EXPECT_EQ(SaverFiles(), (Names{"ripples.scr", "tides.scr"}));

    // Reading the file back shows that it holds the whole start: the program's path, then the two
    // <command> arguments in the order Install wrote them.
    win16::ProgramFile file = win16::IdentifyProgram(windows_ + "/ripples.scr");
    EXPECT_EQ(file.kind, win16::ProgramKind::HostedSaver);
    EXPECT_EQ(file.runner, folders_.programs + "/ripples");
    EXPECT_EQ(file.arguments, (Names{"--root", "--fast"}));
    EXPECT_EQ(file.callerArguments, win16::CallerArguments::Dropped);
    EXPECT_EQ(file.hackName, "ripples");
    // The label is followed through both steps: &amp; in the XML becomes a plain ampersand, and
    // the saver file carries it behind "SCRNSAVE : ". The file is not text, hence the binary read
    // and the search in raw bytes.
    std::ifstream in(windows_ + "/tides.scr", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("SCRNSAVE : Tides & Moons"), std::string::npos);

    // Again, with nothing changed: nothing is written.
    report = Sync();
    EXPECT_TRUE(report.written.empty());
    EXPECT_EQ(report.unchanged, (Names{"ripples.scr", "tides.scr"}));
}

// The user's file is in capitals while the hack would get ripples.scr. On a host that tells case
// apart both could exist, so the scan has to compare names as DOS does, ignoring case.
TEST_F(HackSavers, TheUsersOwnFilesAreNeverTouched) {
    temp_.WriteText("C:\\WINDOWS\\RIPPLES.SCR", "the user's own, not even an NE file");
    temp_.WriteText("C:\\WINDOWS\\MINE.SCR", "another of the user's");
    Install("ripples", "Ripples");
    win16::HackSaverReport report = Sync();
    EXPECT_TRUE(report.written.empty());
    // Only the name that a hack wants is a problem; MINE.SCR clashes with nothing and is not
    // mentioned.
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find("RIPPLES.SCR"), std::string::npos) << report.problems[0];
    EXPECT_EQ(temp_.ReadText("C:\\WINDOWS\\RIPPLES.SCR"), "the user's own, not even an NE file");

    // With its program gone the hack counts as gone, which removes a file the scan made. This one
    // is the user's, so it has to stay.
    fs::remove(folders_.programs + "/ripples");
    report = Sync();
    EXPECT_TRUE(report.removed.empty());
    EXPECT_EQ(SaverFiles(), (Names{"MINE.SCR", "RIPPLES.SCR"}));
}

TEST_F(HackSavers, AHackThatIsGoneLosesItsFile) {
    Install("ripples", "Ripples");
    Install("tides", "Tides");
    Install("waves", "Waves");
    // All three files must exist first, or the removals below would prove nothing.
    ASSERT_EQ(Sync().written.size(), 3u);
    fs::remove(folders_.programs + "/ripples");             // the program removed
    fs::remove(folders_.settings + "/tides.xml");           // the settings removed
    std::ofstream(folders_.settings + "/waves.xml") << "<"; // a defect: its file stays
    win16::HackSaverReport report = Sync();
    EXPECT_EQ(report.removed, (Names{"ripples.scr", "tides.scr"}));
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find("waves.xml, byte 1: "), std::string::npos)
        << report.problems[0];
    EXPECT_EQ(SaverFiles(), (Names{"waves.scr"}));

    // A new label rewrites the file; with the hack folder gone every file of the scan goes.
    Install("waves", "Big Waves");
    // Install overwrites the broken waves.xml. The label now differs from the "Waves" stored in
    // the file, so it is reported as written, not unchanged.
    EXPECT_EQ(Sync().written, (Names{"waves.scr"}));
    fs::remove_all(folders_.programs);
    EXPECT_EQ(Sync().removed, (Names{"waves.scr"}));
    EXPECT_TRUE(SaverFiles().empty());
}

// The package lists Kadenzo among the hacks as a link to the saver; it must not become a
// companion that starts the saver again.
TEST_F(HackSavers, KadenzosOwnEntryIsNoCompanion) {
    Install("ripples", "Ripples");
    Install("kadenzo", "Kadenzo", false);
    fs::create_directories(temp_.Folder() + "/bin");
    std::ofstream(temp_.Folder() + "/bin/kadenzo-saver") << "#!/bin/sh\nexit 0\n";
    // The target exists and can be run, so the entry is not passed over merely for lacking a
    // program.
    fs::permissions(temp_.Folder() + "/bin/kadenzo-saver", fs::perms::owner_all);
    // A relative link is resolved from the folder that holds it: hacks/../bin/kadenzo-saver.
    fs::create_symlink("../bin/kadenzo-saver", folders_.programs + "/kadenzo");
    EXPECT_EQ(Sync().written, (Names{"ripples.scr"}));
    EXPECT_EQ(SaverFiles(), (Names{"ripples.scr"}));
}

// Our own saver files follow our programs by the hacks' rule. The root is one an older release
// made: KADENZO.SCR and KZSTARS.SCR without our mark, no KZNOTES.SCR.
TEST_F(HackSavers, OurOwnFilesFollowOurProgramsAndAUsersFileStays) {
    const std::string programs = temp_.Folder() + "/bin";
    fs::create_directories(programs);
    for (const win16::OwnSaverFile& own : win16::OwnSaverFiles()) {
        std::ofstream(programs + "/" + own.program) << "#!/bin/sh\nexit 0\n";
        fs::permissions(programs + "/" + own.program, fs::perms::owner_all);
    }
    // Such a file names a program in /usr/bin, not in this test's folder, and leaves ownProgram
    // empty. The scan must therefore know it as ours without the mark.
    auto olderRelease = [&](const char* file, const char* description, const char* program) {
        win16::SaverFile saver;
        saver.description = description;
        saver.hostPath = std::string("/usr/bin/") + program;
        saver.moduleName = win16::ModuleNameFor(file);
        std::vector<uint8_t> bytes = win16::MakeSaverFile(saver, nullptr);
        temp_.WriteFile((std::string("C:\\WINDOWS\\") + file).c_str(), bytes);
    };
    olderRelease("KADENZO.SCR", "SCRNSAVE : Kadenzo Screen Saver", "kadenzo-saver");
    olderRelease("KZSTARS.SCR", "SCRNSAVE : Kadenzo Starfield", "kadenzo-companion");
    win16::SaverFile retired;
    retired.description = "SCRNSAVE : Retired";
    retired.hostPath = programs + "/kadenzo-retired";
    retired.moduleName = "KZOLD";
    retired.ownProgram = "kadenzo-retired"; // ours, no longer shipped
    temp_.WriteFile("C:\\WINDOWS\\KZOLD.SCR", win16::MakeSaverFile(retired, nullptr));
    Install("ripples", "Ripples");

    win16::HackSaverReport report = win16::SyncHackSavers(windows_, folders_, programs);
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    // The order is checked as well: our own files come before the hacks', and not alphabetically,
    // since KZSTARS precedes KZNOTES.
    EXPECT_EQ(report.written, (Names{"KADENZO.SCR", "KZSTARS.SCR", "KZNOTES.SCR", "ripples.scr"}));
    EXPECT_EQ(report.removed, (Names{"KZOLD.SCR"}));
    for (const win16::OwnSaverFile& own : win16::OwnSaverFiles()) {
        SCOPED_TRACE(own.file);
        win16::ProgramFile file = win16::IdentifyProgram(windows_ + "/" + own.file);
        EXPECT_EQ(file.kind, win16::ProgramKind::HostedSaver);
        // The two older files named /usr/bin; now the runner lies in the folder given to the scan,
        // which shows they were really rewritten.
        EXPECT_EQ(file.runner, programs + "/" + own.program);
        EXPECT_EQ(file.ownProgram, own.program);
        EXPECT_EQ(file.callerArguments, win16::CallerArguments::Passed) << "a saver's own /s";
        EXPECT_NE(
            temp_.ReadText((std::string("C:\\WINDOWS\\") + own.file).c_str()).find(own.description),
            std::string::npos);
    }

    // Nothing changed: nothing is written. Without our program a file stays as it is, and the
    // hacks' sync alone leaves our files alone.
    report = win16::SyncHackSavers(windows_, folders_, programs);
    EXPECT_TRUE(report.written.empty());
    // Three files of our own and ripples.scr.
    EXPECT_EQ(report.unchanged.size(), 4u);
    fs::remove(programs + "/kadenzo-notes");
    EXPECT_TRUE(win16::SyncHackSavers(windows_, folders_, programs).written.empty());
    EXPECT_TRUE(Sync().removed.empty());
    EXPECT_EQ(SaverFiles(), (Names{"KADENZO.SCR", "KZNOTES.SCR", "KZSTARS.SCR", "ripples.scr"}));

    // A file of the user's own under one of our names is never replaced.
    temp_.WriteText("C:\\WINDOWS\\KZSTARS.SCR", "the user's own");
    // Has the same description as the older release's KADENZO.SCR and no mark; it differs in the
    // program it starts. A matching description must not be enough to claim a file as ours.
    win16::SaverFile theirs;
    theirs.description = "SCRNSAVE : Kadenzo Screen Saver";
    theirs.hostPath = "/usr/local/bin/their-saver";
    theirs.moduleName = "KADENZO";
    temp_.WriteFile("C:\\WINDOWS\\KADENZO.SCR", win16::MakeSaverFile(theirs, nullptr));
    report = win16::SyncHackSavers(windows_, folders_, programs);
    EXPECT_TRUE(report.written.empty());
    EXPECT_EQ(report.problems.size(), 2u);
    EXPECT_EQ(temp_.ReadText("C:\\WINDOWS\\KZSTARS.SCR"), "the user's own");
    // Had the scan replaced it, this would be HostedSaver, as in the loop above.
    EXPECT_EQ(win16::IdentifyProgram(windows_ + "/KADENZO.SCR").kind, win16::ProgramKind::Unusable);
}

// The folder is never created. The scan has to report that as its one problem instead of throwing.
TEST_F(HackSavers, NoWindowsDirectoryIsSaid) {
    win16::HackSaverReport report = win16::SyncHackSavers(temp_.Folder() + "/none", folders_);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find("is not there"), std::string::npos);
}

} // namespace
