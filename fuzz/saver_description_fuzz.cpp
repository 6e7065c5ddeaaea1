// The .SCR file readers on hostile files: the setup dialog's description reader (the module
// description in the NE header's non-resident name table) and the kernel's check of which host
// program runs a saver (the KZHOST: mark in the DOS stub). The input's first byte sets the
// description buffer's size; the rest is the file.
//
// Checked: the description stays inside its buffer and ends with a NUL there, and it is what the
// file holds, worked out here independently of the reader; no file is left open.
#include "fixtures/temp_root.h"
#include "kernel/host.h"
#include "kernel/program_file.h"
#include "setup/setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* SaverPath = "C:\\WINDOWS\\FUZZ.SCR";
constexpr std::size_t Guard = 16;
constexpr char Sentinel = '\x5A';

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "saver description fuzz: %s\n", what);
    std::abort();
}

TempRoot& Root() {
    static std::unique_ptr<TempRoot> root = std::make_unique<TempRoot>();
    return *root;
}

// The description as the file holds it: the length-prefixed first entry of the non-resident
// name table, cut to the buffer, from after its first colon (and one blank after that), up to
// the first NUL. Empty when any of it lies beyond the file.
std::string ExpectedDescription(const std::vector<uint8_t>& file, std::size_t size) {
    auto has = [&](uint64_t at, uint64_t count) { return at + count <= file.size(); };
    if (!has(0x3C, 2)) {
        return "";
    }
    const uint16_t header = static_cast<uint16_t>(file[0x3C] | file[0x3D] << 8);
    const uint16_t field = static_cast<uint16_t>(header + 0x2C);
    if (!has(field, 4)) {
        return "";
    }
    const uint64_t table = static_cast<uint64_t>(file[field]) | uint64_t{file[field + 1]} << 8 |
                           uint64_t{file[field + 2]} << 16 | uint64_t{file[field + 3]} << 24;
    if (table > 0x7FFFFFFF || !has(table, 1)) {
        return "";
    }
    const std::size_t n = std::min<std::size_t>(file[table], size - 1);
    if (!has(table + 1, n)) {
        return "";
    }
    std::string text(file.begin() + static_cast<std::ptrdiff_t>(table + 1),
                     file.begin() + static_cast<std::ptrdiff_t>(table + 1 + n));
    std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return "";
    }
    std::size_t start = colon + 1;
    if (start < text.size() && text[start] == ' ') {
        ++start;
    }
    return std::string(text.c_str() + start);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // Mostly the dialog's own buffer; now and then a small one, down to a single byte.
    const std::size_t bufferSize = data[0] < 0x80 ? TextBufferSize : 1 + (data[0] & 0x3F);
    const std::vector<uint8_t> file(data + 1, data + size);
    TempRoot& root = Root();
    root.WriteFile(SaverPath, file);

    std::vector<char> buffer(bufferSize + Guard, Sentinel);
    ReadSaverDescription(SaverPath, buffer.data(), static_cast<uint16_t>(bufferSize));
    for (std::size_t i = bufferSize; i < buffer.size(); ++i) {
        if (buffer[i] != Sentinel) {
            Fail("the description was written past its buffer");
        }
    }
    const void* nul = std::memchr(buffer.data(), '\0', bufferSize);
    if (nul == nullptr) {
        Fail("the description does not end inside its buffer");
    }
    if (std::string(buffer.data()) != ExpectedDescription(file, bufferSize)) {
        Fail("the description is not what the file holds");
    }

    const win16::ProgramFile program = win16::IdentifyProgram(root.HostPath(SaverPath));
    if (program.kind != win16::ProgramKind::Unusable && program.runner.empty()) {
        Fail("a usable saver names no program to run");
    }
    if (win16::OpenFiles() != 0) {
        Fail("a file was left open");
    }
    return 0;
}
