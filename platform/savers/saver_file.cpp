#include "savers/saver_file.h"
#include "savers/ne_layout.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace win16 {
namespace {

using Bytes = std::vector<uint8_t>;

using namespace ne_layout;
constexpr std::size_t Paragraph = 16;
constexpr uint16_t ProgramFlags = 0x0302; // several data segments; a Windows application
constexpr uint8_t TargetWindows = 0x02;
constexpr uint16_t WindowsVersion = 0x030A; // 3.10
constexpr std::size_t LongestName = 255;    // a name table entry's length is one byte

// A DOS program that says what this file is and ends: push cs, pop ds, print the text at
// offset 0x0E with int 21h function 9, exit with code 1.
constexpr uint8_t DosStubCode[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09,
                                   0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
constexpr char DosStubText[] = "This is a Kadenzo screen saver for Windows.\r\r\n$";

void Put16(Bytes& out, std::size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& out, std::size_t at, uint32_t v) {
    Put16(out, at, v & 0xFFFF);
    Put16(out, at + 2, v >> 16);
}
void Append(Bytes& out, const std::string& text) {
    for (char c : text) {
        out.push_back(static_cast<uint8_t>(c));
    }
}
// A name table entry: length, text, ordinal.
void NameEntry(Bytes& out, const std::string& name, uint16_t ordinal) {
    out.push_back(static_cast<uint8_t>(name.size()));
    Append(out, name);
    out.push_back(static_cast<uint8_t>(ordinal));
    out.push_back(static_cast<uint8_t>(ordinal >> 8));
}

bool Fail(std::string* why, std::string text) {
    if (why) {
        *why = std::move(text);
    }
    return false;
}

bool Check(const SaverFile& saver, std::string* why) {
    if (saver.description.empty() || saver.description.size() > LongestName) {
        return Fail(why, "the description must be 1 to 255 characters");
    }
    if (saver.hostPath.empty() || saver.hostPath[0] != '/') {
        return Fail(why, "the host program must be an absolute path");
    }
    if (saver.hostPath.size() > LongestHostPath) {
        return Fail(why, "the host program's path is longer than 4096 characters");
    }
    auto hasNul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
    if (hasNul(saver.hostPath) || hasNul(saver.description) || hasNul(saver.hackName) ||
        hasNul(saver.ownProgram) ||
        std::any_of(saver.arguments.begin(), saver.arguments.end(), hasNul)) {
        return Fail(why, "a NUL character cannot be stored");
    }
    if (saver.arguments.size() > 0xFFFF) {
        return Fail(why, "more than 65535 arguments cannot be stored");
    }
    if (saver.moduleName.empty() || saver.moduleName.size() > 8 ||
        !std::all_of(saver.moduleName.begin(), saver.moduleName.end(), [](char c) {
            return std::isupper(static_cast<unsigned char>(c)) ||
                   std::isdigit(static_cast<unsigned char>(c)) || c == '_';
        })) {
        return Fail(why, "the module name must be 1 to 8 upper-case letters, digits or _");
    }
    return true;
}

} // namespace

std::string ModuleNameFor(const std::string& fileName) {
    std::string base = fileName.substr(fileName.find_last_of("/\\") + 1);
    base = base.substr(0, base.find('.'));
    std::string name;
    for (char c : base) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    name.resize(std::min<std::size_t>(name.size(), 8));
    return name.empty() ? "SAVER" : name;
}

Bytes MakeSaverFile(const SaverFile& saver, std::string* why) {
    if (!Check(saver, why)) {
        return {};
    }
    // The stub: the DOS program, then the host mark and path with its NUL.
    // Sized first and copied in: GCC 12 takes the insert into a vector of 64 bytes for a copy
    // past its end (-Warray-bounds) where it inlines it, as under ThreadSanitizer.
    Bytes out(MzHeaderSize + sizeof(DosStubCode), 0);
    std::copy(std::begin(DosStubCode), std::end(DosStubCode), out.begin() + MzHeaderSize);
    Append(out, DosStubText);
    Append(out, HostMark);
    Append(out, saver.hostPath);
    out.push_back(0);
    // Old files end here, and read as no stored arguments, the caller's passed on.
    if (!saver.arguments.empty() || saver.callerArguments != CallerArguments::Passed) {
        Append(out, ArgumentsMark);
        out.push_back(static_cast<uint8_t>(saver.callerArguments));
        out.push_back(static_cast<uint8_t>(saver.arguments.size()));
        out.push_back(static_cast<uint8_t>(saver.arguments.size() >> 8));
        for (const std::string& argument : saver.arguments) {
            Append(out, argument);
            out.push_back(0);
        }
    }
    if (!saver.hackName.empty()) {
        Append(out, HackMark);
        Append(out, saver.hackName);
        out.push_back(0);
    }
    if (!saver.ownProgram.empty()) {
        Append(out, OwnMark);
        Append(out, saver.ownProgram);
        out.push_back(0);
    }
    if (out.size() > LongestStub) {
        Fail(why, "the host path and the arguments take more than " + std::to_string(LongestStub) +
                      " bytes");
        return {};
    }
    out.resize((out.size() + Paragraph - 1) / Paragraph * Paragraph, 0);
    const std::size_t ne = out.size();

    // The MZ header: the whole stub loads as one image with no relocations.
    out[0] = 'M';
    out[1] = 'Z';
    Put16(out, 0x02, ne % 512);          // bytes in the last page
    Put16(out, 0x04, (ne + 511) / 512);  // pages
    Put16(out, 0x08, MzHeaderSize / 16); // header paragraphs
    Put16(out, 0x0C, 0xFFFF);            // most memory wanted
    Put16(out, 0x10, 0x00B8);            // stack pointer
    Put16(out, 0x18, MzHeaderSize);      // relocation table (empty), at the end of the header
    Put32(out, NeOffsetField, static_cast<uint32_t>(ne));

    // The NE header, then its tables: resident names (the module name), module references
    // (none), imported names (none), the entry table (no entry points), non-resident names
    // (the description). No segments and no resources: the host program does the work.
    out.resize(ne + NeHeaderSize, 0);
    Bytes tables;
    const std::size_t residentAt = tables.size() + NeHeaderSize;
    NameEntry(tables, saver.moduleName, 0);
    tables.push_back(0);
    const std::size_t importsAt = tables.size() + NeHeaderSize;
    tables.push_back(0);
    const std::size_t entriesAt = tables.size() + NeHeaderSize;
    tables.push_back(0);
    tables.push_back(0);
    const std::size_t nonResidentAt = ne + NeHeaderSize + tables.size();
    Bytes nonResident;
    NameEntry(nonResident, saver.description, 0);
    nonResident.push_back(0);

    out[ne] = 'N';
    out[ne + 1] = 'E';
    out[ne + 2] = 5; // linker version and revision
    out[ne + 3] = 10;
    Put16(out, ne + 0x04, static_cast<uint32_t>(entriesAt));
    Put16(out, ne + 0x06, 2);
    Put16(out, ne + 0x0C, ProgramFlags);
    Put16(out, ne + NonResidentSizeField, static_cast<uint32_t>(nonResident.size()));
    Put16(out, ne + 0x22, NeHeaderSize);                      // segment table (empty)
    Put16(out, ne + 0x24, static_cast<uint32_t>(residentAt)); // resources: none, so it meets
    Put16(out, ne + 0x26, static_cast<uint32_t>(residentAt)); // the resident names at once
    Put16(out, ne + 0x28, static_cast<uint32_t>(importsAt));  // module references (none)
    Put16(out, ne + 0x2A, static_cast<uint32_t>(importsAt));
    Put32(out, ne + NonResidentTableField, static_cast<uint32_t>(nonResidentAt));
    Put16(out, ne + 0x32, 4); // segment alignment shift
    out[ne + 0x36] = TargetWindows;
    Put16(out, ne + 0x3E, WindowsVersion);

    out.insert(out.end(), tables.begin(), tables.end());
    out.insert(out.end(), nonResident.begin(), nonResident.end());
    return out;
}

} // namespace win16
