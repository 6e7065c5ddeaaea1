// Which of FluidSynth's audio drivers the automatic choice tries, and in what order. A driver is
// tried only where it can open something without side effects: ALSA and OSS where the kernel
// has sound devices, JACK where a JACK server already runs, since JACK's library otherwise
// starts a server of its own, waits seconds for it and leaves its files in /dev/shm.
#pragma once

#include <string>
#include <vector>

namespace k3 {

// Where JACK servers make their sockets; a parameter so that tests look in a folder of theirs.
constexpr const char* JackSocketFolder = "/dev/shm";

// The automatic order kept to the drivers FluidSynth offers and that can open here.
std::vector<std::string> AutomaticAudioDrivers(const std::vector<std::string>& offered,
                                               const std::string& jackFolder = JackSocketFolder);

// A JACK server of this user answers at its socket in jackFolder: JACK 2's
// jack_SERVER_UID_0, or JACK 1's jack-UID/SERVER/jack_0, SERVER being $JACK_DEFAULT_SERVER or
// "default".
bool JackServerRunning(const std::string& jackFolder = JackSocketFolder);

} // namespace k3
