#include "private_root.h"

#include "common/text_buffer.h"
#include "k3/control_ini.h"
#include "k3/driver_keys.h"
#include "k3/k3_ini.h"
#include "kernel/host.h"
#include "kernel/output_file.h"
#include "win16.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MaxSongPath = TextBufferSize - 1; // the program's path buffers, less the NUL

// The driver library beside the tool in a build tree, or where it is installed.
std::string FindDriverLibrary() {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    const fs::path bin = exe.parent_path();
    for (const fs::path& candidate :
         {bin / ".." / "lib" / k3_ini::DefaultDriverLibrary,
          bin / ".." / KADENZO_DRIVER_INSTALL_DIR / k3_ini::DefaultDriverLibrary}) {
        if (fs::is_regular_file(candidate, error)) {
            return fs::canonical(candidate, error).string();
        }
    }
    return {};
}

// Empty when `path` is a file the program can open; else what it is instead, said plainly.
std::string WhyNoSongFile(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        return std::strerror(errno);
    }
    switch (info.st_mode & S_IFMT) {
    case S_IFREG:
        break;
    case S_IFDIR:
        return "it is a directory, not a song file";
    case S_IFCHR:
        return "it is a character device (like /dev/null), not a song file";
    case S_IFBLK:
        return "it is a block device, not a song file";
    case S_IFIFO:
        return "it is a FIFO (a named pipe), not a song file";
    case S_IFSOCK:
        return "it is a socket, not a song file";
    default:
        return "it is not a song file";
    }
    // Opened without blocking and closed again, to hear the system's own reason.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    ::close(fd);
    return {};
}

// The private product folder. It is not C:\KADENZO3, which a song's own Windows root may lend
// us below, so that rendering never writes into the user's K3.INI.
constexpr const char* ProductFolder = "C:\\KZRENDER";

// A playlist made in a user's Windows root names its songs by DOS paths on that root's drive C:,
// such as C:\KADENZO3\DEMO1.MID. When the song lies in such a root, every top-level entry of its
// drive_c but WINDOWS (which holds our private CONTROL.INI) is linked into the private drive C:,
// so those entries are found, while everything the render writes stays private.
void LendSongRootFolders(const fs::path& song, const fs::path& privateDriveC) {
    std::error_code error;
    for (fs::path folder = song.parent_path(); folder.has_relative_path();
         folder = folder.parent_path()) {
        if (folder.filename() != "drive_c" ||
            !fs::is_directory(folder.parent_path() / "dosdevices", error)) {
            continue;
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
            const fs::path name = entry.path().filename();
            if (strcasecmp(name.c_str(), "WINDOWS") == 0 ||
                strcasecmp(name.c_str(), "KZRENDER") == 0 || fs::exists(privateDriveC / name)) {
                continue;
            }
            fs::create_symlink(entry.path(), privateDriveC / name, error);
        }
        return;
    }
}

} // namespace

void PrivateRoot::Remove() {
    if (!folder_.empty()) {
        std::error_code error;
        fs::remove_all(folder_, error);
        folder_.clear();
    }
}

bool PrivateRoot::Make(const RenderOptions& options, std::string& error) {
    std::error_code fsError;
    const fs::path song = fs::absolute(options.song, fsError);
    if (const std::string why = WhyNoSongFile(song.string()); fsError || !why.empty()) {
        error = "cannot read the song " + options.song + ": " + why;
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
    LendSongRootFolders(song, fs::path(folder_) / "drive_c");
    const std::optional<std::string> product = win16::DosToHostPath(ProductFolder);
    if (fsError || !product || !fs::create_directories(*product, fsError)) {
        error = "cannot lay out the temporary Windows root in " + folder_;
        return false;
    }
    fs::create_symlink(driver, fs::path(*product) / k3_ini::DefaultDriverLibrary, fsError);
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
    // Through the layer's writer, like every other file: a stream of the standard library
    // would leave its descriptor open across an exec.
    using k3_ini::DriverKeyId;
    auto line = [](DriverKeyId key, const std::string& value) {
        return std::string(k3_ini::Key(key).name) + "=" + value + "\r\n";
    };
    std::string ini = std::string("[") + k3_ini::Section + "]\r\n" + k3_ini::DriverLibraryKey +
                      "=" + k3_ini::DefaultDriverLibrary + "\r\n[" + k3_ini::DriverSection +
                      "]\r\n";
    if (options.kind == RenderOptions::Kind::Wave) {
        ini += line(DriverKeyId::Output, k3_ini::WaveFileOutput) +
               line(DriverKeyId::WaveFile, outputPattern);
    } else {
        ini += line(DriverKeyId::Output, k3_ini::MidiFileOutput) +
               line(DriverKeyId::MidiFile, outputPattern);
    }
    if (!options.soundFont.empty()) {
        ini += line(DriverKeyId::SoundFont, fs::absolute(options.soundFont, fsError).string());
    }
    for (const auto& [key, value] : options.driverKeys) {
        ini += key + "=" + value + "\r\n";
    }
    std::string writeError;
    if (!win16::WriteWholeFile((fs::path(*product) / k3_ini::File).string(),
                               {reinterpret_cast<const uint8_t*>(ini.data()), ini.size()},
                               writeError)) {
        error = writeError;
        return false;
    }
    // The product folder with its drive, since the current drive is the song's.
    using namespace control_ini;
    if (!WritePrivateProfileString(Section, ProductFolderKey,
                                   (std::string(ProductFolder) + "\\").c_str(), File) ||
        !WritePrivateProfileString(Section, SongKey, songDos.c_str(), File) ||
        !WritePrivateProfileString(Section, CompanionKey, "", File) ||
        !win16::SetCurrentDosDirectory("S:\\")) {
        error = "cannot write CONTROL.INI in " + folder_;
        return false;
    }
    return true;
}
