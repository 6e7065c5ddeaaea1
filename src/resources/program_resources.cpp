// Everything the program hands the layer at start: dialogs, strings, the icon and the module
// description by which Control Panel and the setup dialog list the saver.
#include "resources/dialog_templates.h"
#include "resources/icon.h"
#include "resources/strings.h"

#include "scrnsave/scrnsave.h"
#include <iterator>

namespace {
const IconResource* const ProgramIcons[] = {&SaverIcon};
}

const ModuleResources ProgramResources = {
    ProgramDialogs,
    ProgramDialogCount,
    ProgramStrings,
    ProgramStringCount,
    ProgramIcons,
    std::size(ProgramIcons),
    "SCRNSAVE : Kadenzo Screen Saver",
};
