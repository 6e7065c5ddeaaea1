#include "private_root.h"

#include "kernel/host.h"
#include "win16.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MaxSongPath = 89; // the program's path buffers hold 89 characters

// The driver library beside the tool in a build tree, or where it is installed.
std::string FindDriverLibrary() {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    const fs::path bin = exe.parent_path();
    for (const fs::path& candidate : {bin / ".." / "lib" / "K3_MULTI.DLL",
                                      bin / ".." / KADENZO_DRIVER_INSTALL_DIR / "K3_MULTI.DLL"}) {
        if (fs::is_regular_file(candidate, error)) {
            return fs::canonical(candidate, error).string();
        }
    }
    return {};
}

} // namespace

PrivateRoot::~PrivateRoot() {
    if (!folder_.empty()) {
        std::error_code error;
        fs::remove_all(folder_, error);
    }
}

bool PrivateRoot::Make(const RenderOptions& options, std::string& error) {
    std::error_code fsError;
    const fs::path song = fs::absolute(options.song, fsError);
    if (fsError || !fs::is_regular_file(song, fsError)) {
        error = "cannot read the song " + options.song;
        return false;
    }
    const std::string songDos = "S:\\" + song.filename().string();
    if (songDos.size() > MaxSongPath) {
        error = "the song's file name is too long for the program (at most " +
                std::to_string(MaxSongPath - 3) + " characters): " + song.filename().string();
        return false;
    }
    const fs::path output = fs::absolute(options.output, fsError);
    if (fsError || !fs::is_directory(output.parent_path(), fsError)) {
        error = "the folder of OUTPUT does not exist: " + output.parent_path().string();
        return false;
    }
    const std::string driver = FindDriverLibrary();
    if (driver.empty()) {
        error = "cannot find K3_MULTI.DLL beside kadenzo-render";
        return false;
    }

    std::string pattern = (fs::temp_directory_path(fsError) / "kadenzo-render-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a temporary folder";
        return false;
    }
    folder_ = pattern;
    if (!win16::StartKernel(folder_)) {
        error = "cannot start the Windows layer in " + folder_;
        return false;
    }
    fs::create_directory_symlink(song.parent_path(),
                                 fs::path(folder_) / "dosdevices" / "s:", fsError);
    const std::optional<std::string> product = win16::DosToHostPath("C:\\KADENZO3");
    if (fsError || !product || !fs::create_directories(*product, fsError)) {
        error = "cannot lay out the temporary Windows root in " + folder_;
        return false;
    }
    fs::create_symlink(driver, fs::path(*product) / "K3_MULTI.DLL", fsError);
    if (fsError) {
        error = "cannot link the driver library into " + *product;
        return false;
    }

    // One file per song when there are several: the driver puts the song's number for '*'.
    const std::string outputPattern =
        options.songs == 1
            ? output.string()
            : (output.parent_path() / (output.stem().string() + "-*" + output.extension().string()))
                  .string();
    std::ofstream ini(fs::path(*product) / "K3.INI", std::ios::binary);
    ini << "[Kadenzo]\r\nMIDIDLL=K3_MULTI.DLL\r\n[Driver]\r\n";
    if (options.kind == RenderOptions::Kind::Wave) {
        ini << "Output=wave-file\r\nWaveFile=" << outputPattern << "\r\n";
    } else {
        ini << "Output=midi-file\r\nMidiFile=" << outputPattern << "\r\n";
    }
    if (!options.soundFont.empty()) {
        ini << "SoundFont=" << fs::absolute(options.soundFont, fsError).string() << "\r\n";
    }
    ini.close();
    if (!ini) {
        error = "cannot write K3.INI in " + *product;
        return false;
    }
    // The product folder with its drive, since the current drive is the song's.
    if (!WritePrivateProfileString("Kadenzo", "KadenzoPath", "C:\\KADENZO3\\", "CONTROL.INI") ||
        !WritePrivateProfileString("Kadenzo", "SONG", songDos.c_str(), "CONTROL.INI") ||
        !WritePrivateProfileString("Kadenzo", "SCREEN", "", "CONTROL.INI") ||
        !win16::SetCurrentDosDirectory("S:\\")) {
        error = "cannot write CONTROL.INI in " + folder_;
        return false;
    }
    return true;
}
