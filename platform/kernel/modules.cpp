// Modules loaded by ordinal. A host module is a shared object that exports one table of
// {ordinal, name, address}; LoadLibrary checks the file before handing it to the dynamic
// loader, so a file of any other kind is refused (error 11) without running any of its code,
// and a FIFO or a device at the path is reported as no file there (error 2), unopened.
#include "kernel/dos_errors.h"
#include "kernel/input_file.h"
#include "kernel/kernel.h"
#include "kernel/module_table.h"
#include "kernel/root.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace win16 {
namespace {

constexpr HINSTANCE FirstModule = 32;          // smaller numbers are error numbers
constexpr unsigned MaxOrdinalEntries = 0xFFFF; // a table that never ends is cut off here

struct Module {
    void* library = nullptr;
    const Win16OrdinalEntry* table = nullptr;
    unsigned references = 0;
};

std::map<HINSTANCE, Module>& Modules() {
    static std::map<HINSTANCE, Module> modules;
    return modules;
}

enum class LibraryFile { Missing, NotLoadable, Elf };

// Looks at the file before the dynamic loader does: the loader would block on a FIFO and read a
// device, and a file of ours that is no ELF object must not reach it either.
LibraryFile CheckLibraryFile(const std::string& hostPath) {
    InputFile input = OpenInputFile(hostPath, O_RDONLY);
    if (input.fd < 0) {
        return input.notRegular || input.error == ENOENT || input.error == ENOTDIR
                   ? LibraryFile::Missing
                   : LibraryFile::NotLoadable;
    }
    constexpr unsigned char ElfMagic[4] = {0x7F, 'E', 'L', 'F'};
    unsigned char magic[4] = {};
    bool elf = ::pread(input.fd, magic, sizeof magic, 0) == sizeof magic &&
               std::memcmp(magic, ElfMagic, sizeof magic) == 0;
    ::close(input.fd);
    return elf ? LibraryFile::Elf : LibraryFile::NotLoadable;
}

} // namespace
} // namespace win16

extern "C" {

HINSTANCE LoadLibrary(const char* libFileName) {
    using namespace win16;
    std::optional<FoundFile> found = libFileName ? FindFile(libFileName) : std::nullopt;
    if (!found) {
        return dos_error::FileNotFound;
    }
    switch (CheckLibraryFile(found->hostPath)) {
    case LibraryFile::Missing:
        return dos_error::FileNotFound; // a FIFO or a device is no file Windows could load
    case LibraryFile::NotLoadable:
        return dos_error::BadFormat;
    case LibraryFile::Elf:
        break;
    }
    void* library = ::dlopen(found->hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        return dos_error::BadFormat;
    }
    auto* table =
        static_cast<const Win16OrdinalEntry*>(::dlsym(library, WIN16_ORDINAL_TABLE_SYMBOL));
    if (!table) {
        ::dlclose(library);
        return dos_error::BadFormat;
    }
    // The loader hands out one library per file, so a second load finds the first module.
    for (auto& [handle, module] : Modules()) {
        if (module.library == library) {
            ::dlclose(library); // the loader counted this load; our count stands for it
            ++module.references;
            return handle;
        }
    }
    HINSTANCE handle = FirstModule;
    while (Modules().count(handle)) {
        ++handle;
    }
    if (handle < FirstModule) { // every handle in use
        ::dlclose(library);
        return 8; // out of memory, as Windows says when its module table is full
    }
    Modules()[handle] = Module{library, table, 1};
    return handle;
}

FARPROC GetProcAddress(HINSTANCE module, UINT ordinal) {
    auto found = win16::Modules().find(module);
    if (found == win16::Modules().end() || ordinal == 0) {
        return nullptr;
    }
    const Win16OrdinalEntry* entry = found->second.table;
    for (unsigned i = 0; i < win16::MaxOrdinalEntries && entry[i].ordinal != 0; ++i) {
        if (entry[i].ordinal == ordinal) {
            return entry[i].address;
        }
    }
    return nullptr;
}

void FreeLibrary(HINSTANCE module) {
    auto found = win16::Modules().find(module);
    if (found == win16::Modules().end()) {
        return;
    }
    if (--found->second.references == 0) {
        ::dlclose(found->second.library);
        win16::Modules().erase(found);
    }
}

} // extern "C"
