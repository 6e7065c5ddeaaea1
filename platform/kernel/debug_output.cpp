// OutputDebugString: text for a listener, as Windows passes it to a debugger. The program says
// there what it would otherwise keep to itself, such as why the configured song cannot play.
#include "kernel/host.h"
#include "kernel/kernel.h"
#include "log/problem_log.h"

#include <utility>

namespace win16 {
namespace {

std::function<void(const char*)>& Listener() {
    static std::function<void(const char*)> listener;
    return listener;
}

} // namespace

void SetDebugOutput(std::function<void(const char* text)> listener) {
    Listener() = std::move(listener);
}

void DebugOutputToProblemLog(const char* text) {
    kadenzo::ReportProblem(text);
}

} // namespace win16

extern "C" void OutputDebugString(const char* text) {
    if (text != nullptr && win16::Listener()) {
        win16::Listener()(text);
    }
}
