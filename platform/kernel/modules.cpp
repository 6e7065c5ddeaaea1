// Modules loaded by ordinal. A host module is a shared object that exports one table of
// {ordinal, name, address}; LoadLibrary checks the file before handing it to the dynamic
// loader, so a file of any other kind is refused (error 11) without running any of its code.
#include "kernel/kernel.h"
#include "kernel/module_table.h"
#include "kernel/root.h"

#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace win16 {
namespace {

constexpr HINSTANCE ErrorFileNotFound = 2;
constexpr HINSTANCE ErrorNotLoadable = 11;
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

bool IsElfFile(const std::string& hostPath) {
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char magic[4] = {};
    bool elf = ::pread(fd, magic, sizeof magic, 0) == sizeof magic && std::memcmp(magic,
                                                                                  "\x7F"
                                                                                  "ELF",
                                                                                  4) == 0;
    ::close(fd);
    return elf;
}

} // namespace
} // namespace win16

extern "C" {

HINSTANCE LoadLibrary(const char* libFileName) {
    using namespace win16;
    std::optional<FoundFile> found = libFileName ? FindFile(libFileName) : std::nullopt;
    if (!found)
        return ErrorFileNotFound;
    if (!IsElfFile(found->hostPath))
        return ErrorNotLoadable;
    void* library = ::dlopen(found->hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return ErrorNotLoadable;
    auto* table =
        static_cast<const Win16OrdinalEntry*>(::dlsym(library, WIN16_ORDINAL_TABLE_SYMBOL));
    if (!table) {
        ::dlclose(library);
        return ErrorNotLoadable;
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
    while (Modules().count(handle))
        ++handle;
    if (handle < FirstModule) { // every handle in use
        ::dlclose(library);
        return 8; // out of memory, as Windows says when its module table is full
    }
    Modules()[handle] = Module{library, table, 1};
    return handle;
}

FARPROC GetProcAddress(HINSTANCE module, UINT ordinal) {
    auto found = win16::Modules().find(module);
    if (found == win16::Modules().end() || ordinal == 0)
        return nullptr;
    const Win16OrdinalEntry* entry = found->second.table;
    for (unsigned i = 0; i < win16::MaxOrdinalEntries && entry[i].ordinal != 0; ++i)
        if (entry[i].ordinal == ordinal)
            return entry[i].address;
    return nullptr;
}

void FreeLibrary(HINSTANCE module) {
    auto found = win16::Modules().find(module);
    if (found == win16::Modules().end())
        return;
    if (--found->second.references == 0) {
        ::dlclose(found->second.library);
        win16::Modules().erase(found);
    }
}

} // extern "C"
