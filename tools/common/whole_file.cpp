/*
 * Writes the bytes to a temporary file and renames it over the target once they are all written;
 * either failure removes the temporary.
 */
#include "whole_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace tools {

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& why) {
    // The same folder means the same file system, which rename needs; the process id keeps two
    // running tools apart, as in "a.bin.part412".
    const std::string temporary = path + ".part" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a full disk may show only here; the test below also
        // catches a failed open.
        out.close();
        if (!out) {
            why = "cannot write " + path + "; check that its folder exists and is writable";
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        why = "cannot write " + path + ": " + error.message();
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace tools
