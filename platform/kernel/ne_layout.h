// The parts of an NE executable that our screen-saver files use, and the mark of ours in its DOS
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

} // namespace ne_layout
