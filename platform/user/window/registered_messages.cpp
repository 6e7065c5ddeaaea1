// Registered window messages: one number per name from 0xC000 up, names compared without regard
// to case, so every module that registers a name gets the same number.
#include "kernel/kernel.h"
#include "user/user.h"

#include <string>
#include <vector>

namespace {
constexpr UINT FirstRegisteredMessage = 0xC000;
constexpr std::size_t RegisteredMessageRoom = 0x10000 - FirstRegisteredMessage;
std::vector<std::string> names;
} // namespace

extern "C" UINT RegisterWindowMessage(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return 0;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (lstrcmpi(names[i].c_str(), name) == 0) {
            return static_cast<UINT>(FirstRegisteredMessage + i);
        }
    }
    if (names.size() >= RegisteredMessageRoom) {
        return 0;
    }
    names.emplace_back(name);
    return static_cast<UINT>(FirstRegisteredMessage + names.size() - 1);
}
