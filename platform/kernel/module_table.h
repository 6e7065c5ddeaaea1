// How a host shared object offers Win16-style entry points: one exported C table of
// {ordinal, name, address}, ended by an entry whose ordinal is 0. LoadLibrary refuses a shared
// object without it (error 11); GetProcAddress looks ordinals up in it and in nothing else.
#pragma once

#include "win16types.h"

struct Win16OrdinalEntry {
    UINT ordinal;
    const char* name; // for logs and tables only; nothing is looked up by name
    FARPROC address;
};

#define WIN16_ORDINAL_TABLE_SYMBOL "Win16OrdinalTable"

// Defined by each host module (the music driver, the test driver), exported with C linkage.
extern "C" const Win16OrdinalEntry Win16OrdinalTable[];
