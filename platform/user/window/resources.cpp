// The program's resources, registered once at start and looked up by number.
#include "user/resources.h"

#include "user/user.h"

#include <algorithm>
#include <cstring>

namespace win16 {
namespace {
const ModuleResources* program = nullptr;
}

void RegisterModuleResources(const ModuleResources& resources) {
    program = &resources;
}

const DialogTemplate* FindDialogTemplate(UINT id) {
    if (program == nullptr) {
        return nullptr;
    }
    for (std::size_t i = 0; i < program->dialogCount; ++i) {
        if (program->dialogs[i] != nullptr && program->dialogs[i]->id == id) {
            return program->dialogs[i];
        }
    }
    return nullptr;
}

const StringResource* FindString(UINT id) {
    if (program == nullptr) {
        return nullptr;
    }
    for (std::size_t i = 0; i < program->stringCount; ++i) {
        if (program->strings[i].id == id) {
            return &program->strings[i];
        }
    }
    return nullptr;
}

const IconResource* FindIcon(UINT id) {
    if (program == nullptr) {
        return nullptr;
    }
    for (std::size_t i = 0; i < program->iconCount; ++i) {
        if (program->icons[i] != nullptr && program->icons[i]->id == id) {
            return program->icons[i];
        }
    }
    return nullptr;
}

} // namespace win16

// The string into the caller's buffer, cut to bufferMax - 1 characters and NUL-terminated; the
// result is the count copied, 0 when the string does not exist (the buffer is then emptied).
extern "C" int LoadString(HINSTANCE, UINT id, char* buffer, int bufferMax) {
    if (buffer == nullptr || bufferMax <= 0) {
        return 0;
    }
    buffer[0] = '\0';
    const StringResource* found = win16::FindString(id);
    if (found == nullptr || found->text == nullptr) {
        return 0;
    }
    std::size_t count =
        std::min<std::size_t>(std::strlen(found->text), static_cast<std::size_t>(bufferMax - 1));
    std::memcpy(buffer, found->text, count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}
