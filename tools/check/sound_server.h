// Whether a PulseAudio (or PipeWire) sound server answers, without opening a stream: nothing
// appears in the desktop's sound indicator.
#pragma once

#include <string>

namespace check {

struct ServerAnswer {
    bool reachable;
    std::string detail; // the server's name, or why none answered
};

ServerAnswer AskSoundServer();

} // namespace check
