// The parts of an NE executable that our screen-saver files use, and the marks of ours in its DOS
// stub: the kernel reads the host program after the mark, setup reads the module description,
// and kadenzo-mkscr and the test fixtures write both.
#pragma once

#include <cstddef>

namespace ne_layout {

constexpr std::size_t MzHeaderSize = 0x40;  // the DOS stub follows the 64-byte MZ header
constexpr std::size_t NeOffsetField = 0x3C; // word in the MZ header: file offset of the NE header
constexpr std::size_t NeHeaderSize = 0x40;
constexpr std::size_t NonResidentSizeField = 0x20;  // word in the NE header: bytes in the table
constexpr std::size_t NonResidentTableField = 0x2C; // dword in the NE header: the non-resident
                                                    // name table's file offset
constexpr char HostMark[] = "KZHOST:"; // in the DOS stub, before the host path and its NUL
// After the host path's NUL, where there are stored arguments: the mark, one byte saying whether
// the caller's arguments follow them (0) or not (1), a 16-bit little-endian count, and that many
// arguments, each ended by a NUL. Files without it pass the caller's arguments alone.
constexpr char ArgumentsMark[] = "KZARGS:";
// Then, in a file made for an installed hack: the mark and the hack's name with its NUL. Only
// files that carry it are the hack scan's to replace or remove.
constexpr char HackMark[] = "KZHACK:";
// Then, in a saver file of Kadenzo's own (KADENZO.SCR, KZSTARS.SCR, ...): the mark and the name
// of our program it runs, with its NUL. The sync replaces such a file when our program moves on,
// and removes it when we no longer ship it.
constexpr char OwnMark[] = "KZOWN:";

} // namespace ne_layout
