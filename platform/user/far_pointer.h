// Win16 message parameters are 32 bits wide, but our pointers are 64. A message that carries a
// pointer (WM_SETTEXT, WM_GETTEXT, LB_ADDSTRING, the CREATESTRUCT of WM_CREATE, ...) carries a
// ticket for it instead: PointerToParam hands one out, ParamToPointer turns it back.
//
// Tickets live in a ring of 65536 slots with a generation count, so a ticket stays good for the
// next 65535 conversions and a stale one turns into nullptr rather than into someone else's
// pointer. Messages are sent synchronously, so a ticket made for one SendMessage call is always
// still good when the receiving procedure reads it. 0 stands for the null pointer.
#pragma once

#include "win16types.h"

namespace win16 {

LPARAM PointerToParam(const void* pointer);
void* ParamToPointer(LPARAM param);

} // namespace win16
