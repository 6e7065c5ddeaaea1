/*
 * Connects to the default sound server and pumps a private PulseAudio main loop by hand until the
 * context is ready, has failed or a deadline passes. The answer starts out as a refusal, so a
 * context that cannot be made or connected needs no branch of its own.
 */
#include "sound_server.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>

#include <chrono>

namespace check {

ServerAnswer AskSoundServer() {
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr) {
        return {false, "the sound library cannot start"};
    }
    // The context borrows the loop's API, which is why the loop is freed last.
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "kadenzo-check");
    ServerAnswer answer{false, "no sound server answers"};
    // Without NOAUTOSPAWN the library may start a server itself, and the check would change what
    // it is meant to observe.
    if (context != nullptr &&
        pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // A server answers within milliseconds; two seconds is a bound, never the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                // The string belongs to the context, so it is copied into the answer before the
                // unref below.
                const char* server = pa_context_get_server(context);
                answer = {true, server != nullptr ? server : "the default server"};
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state)) {
                answer.detail += std::string(" (") + pa_strerror(pa_context_errno(context)) + ")";
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                answer.detail += " within 2 seconds";
                break;
            }
            // The timeout is in microseconds: a silent server still lets the deadline be looked at
            // about every 0.1 s.
            pa_mainloop_prepare(loop, 100'000);
            pa_mainloop_poll(loop);
            pa_mainloop_dispatch(loop);
        }
        pa_context_disconnect(context);
    }
    if (context != nullptr) {
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return answer;
}

} // namespace check
