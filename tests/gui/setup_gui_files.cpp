// Writes what the setup GUI test needs into a Windows root, byte by byte: a Tapedeck song in the
// product folder, a non-song beside it, and one companion saver in the Windows directory.
#include "fixtures/ne_file.h"
#include "fixtures/song_builders.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
        return 2;
    }
    std::filesystem::path drive = std::filesystem::path(argv[1]) / "drive_c";
    bool ok = Write(drive / "KADENZO3" / "DEMO.TDK", fixtures::OwnHeader("TPDK", 1, 0)) &&
              Write(drive / "KADENZO3" / "OTHER.CMP", fixtures::OwnHeader("CMPS", 1, 0)) &&
              Write(drive / "WINDOWS" / "STARS.SCR",
                    fixtures::NeFileWithDescription("SCRNSAVE : Starry Night"));
    return ok ? 0 : 1;
}
