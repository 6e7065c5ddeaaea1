// The idle timer's source on GNOME: mutter counts the time without input and tells it over the
// session bus (org.gnome.Mutter.IdleMonitor), where it offers no Wayland idle protocol.
#pragma once

#include "idle/idle_source.h"

#include <memory>
#include <string>

namespace win16 {

// Nullptr, with a sentence in `problem`, when there is no session bus or mutter is not on it.
std::unique_ptr<IdleSource> OpenMutterIdleSource(std::string& problem);

} // namespace win16
