// Inside KERNEL's output writer: the temporaries a signal must remove. Each open output registers
// its temporary in a slot, which RemoveUnfinishedOutputs (output_file.h) walks, from a signal
// handler too; a slot is Live only while its name may exist in its folder.
#pragma once

#include <string>

namespace win16::output {

// A slot for a temporary of that name in folder, not yet Live; -1 when every slot is taken.
int ClaimSlot(int folder, const std::string& name);
// Live under that name before the file exists, so a signal right after the create still removes
// it.
void MarkLive(int slot, const std::string& name);
// The name is gone or was never made: a signal leaves it alone, and the slot stays ours.
void MarkClaimed(int slot);
bool IsLive(int slot);
void FreeSlot(int slot);

// True once RemoveUnfinishedOutputs has run: every later Open and Commit is abandoned.
bool Ending();

// Asked again at every Open, so a signal that a program gives back to its default later is
// covered too; a handler of the program's own is left alone.
void InstallSignalCleanup();

} // namespace win16::output
