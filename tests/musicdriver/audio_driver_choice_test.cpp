#include "audio_driver_choice.h"

#include "fixtures/special_files.h"
#include "fixtures/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdlib.h>
#include <unistd.h>

namespace {

const std::vector<std::string> Everything = {"file", "jack", "oss", "pulseaudio", "sdl2", "alsa"};

bool Tries(const std::vector<std::string>& drivers, const std::string& name) {
    return std::find(drivers.begin(), drivers.end(), name) != drivers.end();
}

// JACK's library starts a server of its own when none runs (seconds of waiting, twenty lines on
// the terminal, files left in /dev/shm), so the automatic choice tries JACK only where a server
// of this user already listens: JACK 2's socket or JACK 1's, for the default server or the one
// $JACK_DEFAULT_SERVER names. Anything else at those paths is no server.
TEST(AudioDriverChoice, TriesJackOnlyWhereAServerOfTheUsersListens) {
    const std::string uid = std::to_string(getuid());
    struct Row {
        const char* what;
        std::string socket; // relative to the folder; empty for none
        NodeKind kind;
        const char* server; // $JACK_DEFAULT_SERVER, or nullptr
        bool tried;
    };
    const Row rows[] = {
        {"no server", "", NodeKind::Socket, nullptr, false},
        {"JACK 2's default server", "jack_default_" + uid + "_0", NodeKind::Socket, nullptr, true},
        {"JACK 1's default server", "jack-" + uid + "/default/jack_0", NodeKind::Socket, nullptr,
         true},
        {"a named server", "jack_studio_" + uid + "_0", NodeKind::Socket, "studio", true},
        {"another server than the one named", "jack_default_" + uid + "_0", NodeKind::Socket,
         "studio", false},
        {"another user's server", "jack_default_" + std::to_string(getuid() + 1) + "_0",
         NodeKind::Socket, nullptr, false},
        {"a FIFO where the socket would be", "jack_default_" + uid + "_0", NodeKind::Fifo, nullptr,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder("kadenzo-jack");
        if (!row.socket.empty()) {
            const std::filesystem::path at = folder.Path() / row.socket;
            std::filesystem::create_directories(at.parent_path());
            ASSERT_EQ(MakeNode(at.string(), row.kind), std::nullopt);
        }
        if (row.server != nullptr) {
            setenv("JACK_DEFAULT_SERVER", row.server, 1);
        } else {
            unsetenv("JACK_DEFAULT_SERVER");
        }
        const std::vector<std::string> tried =
            k3::AutomaticAudioDrivers(Everything, folder.Path().string());
        EXPECT_EQ(Tries(tried, "jack"), row.tried);
        EXPECT_FALSE(Tries(tried, "file")) << "a file is no audio device";
        EXPECT_EQ(tried.front(), "pulseaudio") << "the desktop's sound server comes first";
    }
    unsetenv("JACK_DEFAULT_SERVER");
}

// Only drivers FluidSynth offers are tried.
TEST(AudioDriverChoice, KeepsToTheDriversOffered) {
    TempFolder folder("kadenzo-jack");
    EXPECT_EQ(k3::AutomaticAudioDrivers({"sdl2", "coreaudio"}, folder.Path().string()),
              std::vector<std::string>{"sdl2"});
    EXPECT_TRUE(k3::AutomaticAudioDrivers({}, folder.Path().string()).empty());
}

} // namespace
