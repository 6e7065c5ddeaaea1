#include "interrupt.h"

#include "kernel/output_file.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t ending = 0;

constexpr int Caught[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};

void OnSignal(int signal) {
    win16::RemoveUnfinishedOutputs();
    ending = signal;
}

} // namespace

void CatchEndingSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigfillset(&action.sa_mask);
    for (int signal : Caught) {
        ::sigaction(signal, &action, nullptr);
    }
}

int EndingSignal() {
    return ending;
}

void EndBySignal(int signal) {
    // Whatever was opened after the handler ran goes too.
    win16::RemoveUnfinishedOutputs();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal); // only if the signal did not end the process
}
