// A hack's settings file reader on hostile input: it reads only within the bytes it is given,
// and what it gives back for a file without a defect holds what a saver file can store: a plain
// file name, a label that fits setup's list, arguments without control characters.
#include "savers/hack_settings.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "hack settings fuzz: %s\n", what);
    std::abort();
}

bool HasControl(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // A copy of exactly that length, so a read past its end is the sanitizer's to see.
    std::vector<uint8_t> text(data, data + size);
    win16::HackSettingsResult read = win16::ReadHackSettings(text);
    if (read.defect != win16::HackSettingsDefect::None) {
        if (!read.settings.name.empty() || read.offset > size) {
            Fail("a defect with settings, or met beyond the end");
        }
        return 0;
    }
    const win16::HackSettings& hack = read.settings;
    if (hack.name.empty() || hack.name.size() > win16::LongestHackName ||
        hack.name.find('/') != std::string::npos || hack.name[0] == '.') {
        Fail("a name that is no plain file name");
    }
    if (hack.label.empty() || hack.label.size() > win16::LongestHackLabel ||
        HasControl(hack.label)) {
        Fail("a label setup cannot show");
    }
    for (const std::string& argument : hack.arguments) {
        if (argument.empty() || HasControl(argument)) {
            Fail("an empty argument or one with a control character");
        }
    }
    return 0;
}
