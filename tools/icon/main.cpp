// kadenzo-icon: writes the saver's icon resource as a PNG file for the desktop's menus, at build
// time, so the menu icon is the same art as the saver's own.
#include "png_file.h"
#include "resources/icon.h"

#include "kernel/output_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kadenzo-icon SCALE OUT.png\n");
        return 2;
    }
    char* end = nullptr;
    long scale = std::strtol(argv[1], &end, 10);
    std::string why;
    std::vector<uint8_t> png = *end == '\0'
                                   ? icontool::IconToPng(SaverIcon, static_cast<int>(scale), &why)
                                   : std::vector<uint8_t>{};
    if (png.empty()) {
        std::fprintf(stderr, "kadenzo-icon: %s\n",
                     why.empty() ? "SCALE is a whole number from 1 to 64" : why.c_str());
        return 2;
    }
    if (!win16::WriteWholeFile(argv[2], png, why)) {
        std::fprintf(stderr, "kadenzo-icon: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
