// OpenFile: finds the file (a bare name along the search path), reports its fully qualified
// upper-case DOS path in the OFSTRUCT and opens it, or only tests that it exists.
#include "kernel/dos_errors.h"
#include "kernel/faults.h"
#include "kernel/file_table.h"
#include "kernel/kernel.h"
#include "kernel/root.h"

#include <cstring>

namespace {

using win16::dos_error::FileNotFound;
using win16::dos_error::PathNotFound;

// Fills the OFSTRUCT's fixed fields and its path. A path that does not fit is left out rather
// than cut, since a cut path would name another file.
bool FillOfstruct(OFSTRUCT* reOpen, const std::string& dosPath, UINT error) {
    if (!reOpen) {
        return true;
    }
    reOpen->cBytes = static_cast<BYTE>(sizeof(OFSTRUCT));
    reOpen->fFixedDisk = 1;
    reOpen->nErrCode = error;
    if (dosPath.size() >= sizeof(reOpen->szPathName)) {
        reOpen->szPathName[0] = '\0';
        return false;
    }
    std::memcpy(reOpen->szPathName, dosPath.c_str(), dosPath.size() + 1);
    return true;
}

} // namespace

extern "C" {

HFILE OpenFile(const char* fileName, OFSTRUCT* reOpen, UINT style) {
    if (win16::NextCall(win16::KernelCall::Open) != win16::Planned::Nothing || !fileName) {
        FillOfstruct(reOpen, "", FileNotFound);
        return HFILE_ERROR;
    }
    std::optional<win16::FoundFile> found = win16::FindFile(fileName);
    if (!found) {
        std::optional<std::string> qualified = win16::QualifyDosPath(fileName);
        FillOfstruct(reOpen, qualified.value_or(""), FileNotFound);
        return HFILE_ERROR;
    }
    if (!FillOfstruct(reOpen, found->dosPath, 0)) {
        reOpen->nErrCode = PathNotFound;
        return HFILE_ERROR;
    }
    win16::Access access = (style & 3) == OF_WRITE       ? win16::Access::Write
                           : (style & 3) == OF_READWRITE ? win16::Access::ReadWrite
                                                         : win16::Access::Read;
    UINT error = 0;
    HFILE file = win16::OpenHostFile(found->hostPath, access, &error);
    if (file == HFILE_ERROR) {
        if (reOpen) {
            reOpen->nErrCode = error;
        }
        return HFILE_ERROR;
    }
    if (style & OF_EXIST) {
        _lclose(file); // the handle's number is the result, as Windows returns it
    }
    return file;
}

} // extern "C"
