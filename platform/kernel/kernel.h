// The KERNEL calls of our Win16 layer: private profiles, files, movable global memory, modules
// loaded by ordinal, program start and the Windows directory. Semantics are those of Windows 3.1;
// DOS paths are resolved on the drive map of the Windows root (see kernel/root.h).
#pragma once

#include "win16types.h"

#include <cstddef>

// ---- Files --------------------------------------------------------------------------------

constexpr HFILE HFILE_ERROR = -1;

constexpr UINT OF_READ = 0x0000;
constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_READWRITE = 0x0002;
constexpr UINT OF_EXIST = 0x4000;

constexpr int READ = 0; // _lopen access modes
constexpr int WRITE = 1;
constexpr int READ_WRITE = 2;

constexpr int SEEK_BEGIN = 0; // _llseek origins, as the Windows headers spell them
constexpr int SEEK_CURRENT = 1;
constexpr int SEEK_END_OF_FILE = 2;

constexpr std::size_t OFS_MAXPATHNAME = 128;

struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    UINT nErrCode;
    BYTE reserved[4];
    char szPathName[OFS_MAXPATHNAME]; // fully qualified upper-case DOS path of the file
};

extern "C" {

// OF_READ opens and returns a handle; OF_EXIST opens, fills the OFSTRUCT and closes again (the
// result is then a positive number, not a handle). A bare name is searched in the current
// directory, the Windows directory, the system directory and the program's directory.
HFILE OpenFile(const char* fileName, OFSTRUCT* reOpen, UINT style);
HFILE _lopen(const char* pathName, int access);
LONG _llseek(HFILE file, LONG offset, int origin); // the new position, or -1
UINT _lread(HFILE file, void* buffer, UINT count); // bytes read, or (UINT)HFILE_ERROR
HFILE _lclose(HFILE file);                         // 0, or HFILE_ERROR

// ---- Private profiles ---------------------------------------------------------------------

int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                            char* returned, int size, const char* fileName);
// The file is replaced through kernel/output_file.h: a link is followed, a read-only file is
// refused. When the replacement fails the result is FALSE and errno holds the system's reason.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName);

// ---- Windows directory --------------------------------------------------------------------

UINT GetWindowsDirectory(char* buffer, UINT size); // "C:\WINDOWS"; the length, or the size needed
UINT GetSystemDirectory(char* buffer, UINT size);  // "C:\WINDOWS\SYSTEM"

// ---- Movable global memory ----------------------------------------------------------------

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
void* GlobalLock(HGLOBAL memory); // nullptr when the lock fails
BOOL GlobalUnlock(HGLOBAL memory);
HGLOBAL GlobalReAlloc(HGLOBAL memory, DWORD bytes, UINT flags); // the (same) handle, or 0
HGLOBAL GlobalFree(HGLOBAL memory);                             // 0 on success
DWORD GlobalSize(HGLOBAL memory);

// ---- Modules ------------------------------------------------------------------------------

// A handle of 32 or more, or the Windows error number: 2 file not found, 11 not a loadable
// library (a file that is not a shared object, or one without an ordinal table).
HINSTANCE LoadLibrary(const char* libFileName);
FARPROC GetProcAddress(HINSTANCE module, UINT ordinal);
void FreeLibrary(HINSTANCE module);

// ---- Program start ------------------------------------------------------------------------

// Starts the program named by the first word of the command line with the rest as its
// arguments, without a shell and without waiting. On success an instance number of 32 or more
// that names this start alone (see WaitForProgram in kernel/host.h), else an error below 32.
// A *.SCR of ours is an NE file naming the host program that runs it; that program is started
// with the arguments. Children inherit this process's environment with the variables and the
// descriptors of the inheritance table (InheritVariable, InheritDescriptor in kernel/host.h),
// KADENZO_ROOT among them, in place of this process's own.
UINT WinExec(const char* cmdLine, UINT cmdShow);

// ---- Debug output -------------------------------------------------------------------------

// Hands text to whoever listens, as Windows hands it to a debugger; with nobody listening it
// goes nowhere. The saver listens and writes it to standard error (see win16::SetDebugOutput).
void OutputDebugString(const char* text);

// ---- Strings ------------------------------------------------------------------------------

int lstrlen(const char* string);
char* lstrcpy(char* destination, const char* source);
char* lstrcat(char* destination, const char* source);
int lstrcmp(const char* a, const char* b);
int lstrcmpi(const char* a, const char* b);

} // extern "C"
