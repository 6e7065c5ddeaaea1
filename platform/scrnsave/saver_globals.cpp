#include "scrnsave/saver_library.h"

// The instance handle that the program's resources are known by. Any non-zero value serves: the
// layer holds one program's resources.
HINSTANCE hMainInstance = 0x0F10;
HWND hMainWindow = 0;
char szAppName[40] = "";
