// The program's dialog templates; the setup dialogs add theirs here.
#include "resources/dialog_templates.h"

// One null entry keeps the array valid C++ while the list is empty; lookups skip null entries.
const DialogTemplate* const ProgramDialogs[] = {nullptr};
const std::size_t ProgramDialogCount = 0;
