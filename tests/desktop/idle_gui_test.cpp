// kadenzo-idle on an Xvfb display and a private session bus (each test case gets both afresh,
// see CMakeLists.txt): with ScreenSaveTimeOut=2 the saver starts after two idle seconds and
// again two seconds after a key ended it; an inhibition over the bus holds it off until it is
// released or its holder leaves the bus; typing every second keeps it off at almost no cost.
#include "fixtures/ne_file.h"
#include "fixtures/song_builders.h"
#include "fixtures/temp_root.h"
#include "kernel/kernel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

// After gtest: Xlib defines macros (None, Bool) that collide with its names.
#include "fixtures/vanishing_windows.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous, for a machine busy with other builds: every wait polls for its condition and ends
// as soon as it holds.
constexpr auto Patience = 30s;
// The WAV header and a quarter second of 44.1 kHz 16-bit stereo.
constexpr std::uintmax_t QuarterSecondOfWave = 44 + 44100 * 4 / 4;

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = Patience) {
    auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// What the saver's music does: the synthesizer, which finds no sound device (PULSE_SERVER names
// a socket that does not exist, so no sound server of the machine is ever touched) and falls
// back to its WAV file; or nothing at all, for the cases about the timer alone, which so leave
// the machine's processors to the tests that listen for dropouts.
enum class Music { WavFallback, Silent };

// A root whose saver is the real kadenzo-saver playing a short song through the real driver.
class IdleRoot {
  public:
    explicit IdleRoot(const std::string& timeout, Music music = Music::Silent) {
        fixtures::NeLayout saver;
        saver.description = "SCRNSAVE : Kadenzo";
        saver.hostProgram = KADENZO_SAVER_PATH;
        root_.WriteFile("C:\\WINDOWS\\KADENZO.SCR", fixtures::BuildNeFile(saver));
        root_.WriteText("C:\\WINDOWS\\WIN.INI",
                        "[windows]\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=" + timeout + "\r\n");
        root_.WriteText("C:\\WINDOWS\\SYSTEM.INI", "[boot]\r\nSCRNSAVE.EXE=KADENZO.SCR\r\n");
        fixtures::NeLayout companion;
        companion.description = "SCRNSAVE : Kadenzo Starfield";
        companion.hostProgram = KADENZO_COMPANION_PATH;
        root_.WriteFile("C:\\WINDOWS\\KZSTARS.SCR", fixtures::BuildNeFile(companion));
        root_.WriteText("C:\\WINDOWS\\CONTROL.INI",
                        std::string("[Kadenzo]\r\nSONG=C:\\KADENZO3\\TUNE.MID\r\n"
                                    "KadenzoPath=\\KADENZO3\\\r\nSCREEN=") +
                            (music == Music::WavFallback ? "C:\\WINDOWS\\KZSTARS.SCR" : "") +
                            "\r\n");
        root_.WriteText("C:\\KADENZO3\\K3.INI",
                        std::string("[Kadenzo]\r\nMIDIDLL=K3_MULTI.DLL\r\n[Driver]\r\n") +
                            (music == Music::WavFallback
                                 ? "Output=synth\r\nAudioDriver=pulseaudio\r\n"
                                 : "Output=null\r\n") +
                            "SoundFont=" SOUNDFONT "\r\n");
        std::filesystem::create_symlink(K3_MULTI_PATH,
                                        root_.HostPath("C:\\KADENZO3\\K3_MULTI.DLL"));
        using fixtures::Bytes;
        Bytes track;
        for (uint8_t note : {60, 64, 67, 72}) {
            track = fixtures::Concat(
                {track, Bytes{0x00, 0x90, note, 100}, fixtures::VarLen(120), Bytes{0x80, note, 0}});
        }
        track = fixtures::Concat({track, Bytes{0x00, 0xFF, 0x2F, 0x00}});
        root_.WriteFile("C:\\KADENZO3\\TUNE.MID", fixtures::MidiFile(0, 120, {track}));
    }

    const TempRoot& Root() const { return root_; }
    std::string Log() const { return root_.Folder() + "/idle.log"; }

  private:
    TempRoot root_;
};

class IdleProcess {
  public:
    explicit IdleProcess(const IdleRoot& root, const std::vector<std::string>& extra = {})
        : log_(root.Log()) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string variable = *e;
            // A Wayland display of the machine's own would make the session a Wayland one.
            if (variable.rfind("KADENZO_ROOT=", 0) != 0 &&
                variable.rfind("PULSE_SERVER=", 0) != 0 &&
                variable.rfind("WAYLAND_DISPLAY=", 0) != 0) {
                env.push_back(variable);
            }
        }
        env.push_back("KADENZO_ROOT=" + root.Root().Folder());
        env.push_back("PULSE_SERVER=unix:" + root.Root().Folder() + "/no-sound-server");
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        char program[] = KADENZO_IDLE_PATH;
        char* argv[] = {program, nullptr};
        if (posix_spawn(&pid_, program, &actions, nullptr, argv, envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~IdleProcess() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    pid_t Pid() const { return pid_; }
    // The exit status once it has ended within the limit.
    std::optional<int> Wait(std::chrono::milliseconds limit) {
        WaitUntil(
            [&] {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                }
                return status_.has_value();
            },
            limit);
        return status_;
    }
    std::string Log() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // User and system CPU time so far, in milliseconds.
    long CpuMilliseconds() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) {
                utime = std::stol(field);
            }
            if (i == 15) {
                stime = std::stol(field);
            }
        }
        return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
    }

  private:
    std::string log_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

class IdleGui : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        fixtures::ExpectWindowsToVanish();
    }
    void TearDown() override {
        if (display_) {
            XCloseDisplay(display_);
        }
        EXPECT_EQ(fixtures::OtherXErrors(), 0);
    }

    // The idle timer has claimed the display, so it is counting.
    bool TimerClaimsDisplay() {
        Atom claim = XInternAtom(display_, "_KADENZO_IDLE_TIMER", False);
        return XGetSelectionOwner(display_, claim) != 0;
    }

    // A viewable full-screen window other than the X server's own screen-saver window, which
    // the server maps for the idle timer: that one is the saver's.
    bool SaverWindowShown() {
        XScreenSaverInfo info{};
        XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), &info);
        Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count)) {
            return false;
        }
        bool found = false;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (children[i] != info.window &&
                XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable && attributes.x == 0 && attributes.y == 0 &&
                attributes.width == DisplayWidth(display_, DefaultScreen(display_)) &&
                attributes.height == DisplayHeight(display_, DefaultScreen(display_))) {
                found = true;
            }
        }
        if (children) {
            XFree(children);
        }
        return found;
    }

    // Something other than black shows on the screen, as the companion's stars do: the saver's
    // windows are what the user sees, not a window of the X server's over them.
    bool SomethingDrawnOnScreen(const std::string& folder) {
        std::string shot = folder + "/shot.png";
        std::string command =
            "import -window root " + shot + " && convert " + shot + " -format '%[fx:maxima]' info:";
        std::string output;
        if (std::FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[64];
            while (std::fgets(buffer, sizeof buffer, pipe)) {
                output += buffer;
            }
            pclose(pipe);
        }
        return !output.empty() && output != "0";
    }

    void PressKey() {
        KeyCode shift = XKeysymToKeycode(display_, XStringToKeysym("Shift_L"));
        XTestFakeKeyEvent(display_, shift, True, 0);
        XTestFakeKeyEvent(display_, shift, False, 0);
        XSync(display_, False);
    }

    bool ServerSaverOn() {
        XScreenSaverInfo info{};
        XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), &info);
        return info.state == ScreenSaverOn;
    }

    int ServerTimeout() {
        int timeout = 0, interval = 0, blanking = 0, exposures = 0;
        XGetScreenSaver(display_, &timeout, &interval, &blanking, &exposures);
        return timeout;
    }

    Display* display_ = nullptr;
};

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// An X server without MIT-SCREEN-SAVER (run so by CMakeLists.txt) cannot tell the idle time: the
// timer says so in one line and ends with status 0, which a user unit does not start again.
TEST_F(IdleGui, AnXServerWithoutTheScreenSaverExtensionIsSaidOnceAndNotRetried) {
    IdleRoot root("2");
    IdleProcess idle(root);
    ASSERT_GT(idle.Pid(), 0);
    EXPECT_EQ(idle.Wait(Patience), 0) << idle.Log();
    std::string log = idle.Log();
    EXPECT_NE(log.find("no MIT-SCREEN-SAVER extension"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// A user manager keeps the WAYLAND_DISPLAY of an earlier Wayland login into a later X one: a
// name where no compositor answers leaves the session to the X server.
TEST_F(IdleGui, AWaylandDisplayWhereNoCompositorAnswersLeavesTheSessionToX) {
    IdleRoot root("2");
    IdleProcess idle(root,
                     {"WAYLAND_DISPLAY=wayland-gone", "XDG_RUNTIME_DIR=" + root.Root().Folder()});
    ASSERT_GT(idle.Pid(), 0);
    EXPECT_TRUE(WaitUntil([&] { return TimerClaimsDisplay(); })) << idle.Log();
    EXPECT_NE(idle.Log().find("counts the idle time of display"), std::string::npos) << idle.Log();
    kill(idle.Pid(), SIGTERM);
    EXPECT_EQ(idle.Wait(Patience), 0) << idle.Log();
}

TEST_F(IdleGui, TwoIdleSecondsStartTheSaverAndAKeyEndsItUntilTheNextTwo) {
    IdleRoot root("2", Music::WavFallback);
    const int serverTimeoutBefore = ServerTimeout();
    PressKey();
    Clock::time_point lastInput = Clock::now();
    IdleProcess idle(root);
    ASSERT_GT(idle.Pid(), 0);

    ASSERT_TRUE(WaitUntil([&] { return SaverWindowShown(); })) << idle.Log();
    EXPECT_GE(SecondsSince(lastInput), 1.9) << "started before two idle seconds had passed";
    EXPECT_TRUE(WaitUntil([&] {
        return idle.Log().find("K3OUT.WAV instead") != std::string::npos;
    })) << "the music did not reach the WAV fallback:\n"
        << idle.Log();
    // A quarter second of music written, whatever the name of the file while it is written.
    const std::string product = root.Root().HostPath("C:\\KADENZO3");
    auto musicWritten = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(product)) {
            if (entry.path().filename().string().rfind("K3OUT.WAV", 0) == 0 &&
                entry.file_size() > QuarterSecondOfWave) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(WaitUntil(musicWritten)) << "no music reached the WAV file";
    EXPECT_TRUE(WaitUntil([&] { return SomethingDrawnOnScreen(root.Root().Folder()); }))
        << "the companion's stars are not seen over the saver";

    // A second timer on the same display says so and leaves the first alone.
    IdleProcess second(root);
    EXPECT_EQ(second.Wait(Patience), 0);
    EXPECT_NE(idle.Log().find("already running on display"), std::string::npos) << idle.Log();

    std::system("xdotool key space");
    lastInput = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return !SaverWindowShown(); })) << "a key did not end the saver";
    ASSERT_TRUE(WaitUntil([&] { return SaverWindowShown(); })) << "the saver did not come back";
    EXPECT_GE(SecondsSince(lastInput), 1.9) << "came back before two idle seconds had passed";

    // SIGTERM ends the timer, the saver it started, and its hold on the X server's settings.
    kill(idle.Pid(), SIGTERM);
    EXPECT_EQ(idle.Wait(Patience), 0) << idle.Log();
    EXPECT_TRUE(WaitUntil([&] { return !SaverWindowShown(); })) << "the saver outlived the timer";
    EXPECT_EQ(ServerTimeout(), serverTimeoutBefore);
    EXPECT_FALSE(TimerClaimsDisplay());
}

// A client of the private session bus: calls on the idle timer's object, and holds its
// inhibitions for as long as it stays connected.
class BusClient {
  public:
    BusClient() { sd_bus_open_user(&bus_); }
    ~BusClient() { Leave(); }
    void Leave() {
        if (bus_) {
            bus_ = sd_bus_flush_close_unref(bus_);
        }
    }

    // The reply, or nullopt with the error's text in `error`.
    std::optional<uint32_t> Inhibit(const char* application,
                                    const char* reason = "a test plays a video") {
        sd_bus_message* reply = nullptr;
        if (!Call("Inhibit", &reply, "ss", application, reason)) {
            return std::nullopt;
        }
        uint32_t cookie = 0;
        sd_bus_message_read(reply, "u", &cookie);
        sd_bus_message_unref(reply);
        return cookie;
    }
    bool UnInhibit(uint32_t cookie) { return Call("UnInhibit", nullptr, "u", cookie); }
    bool SimulateUserActivity() { return Call("SimulateUserActivity", nullptr, ""); }
    bool SetActive(bool active) {
        sd_bus_message* reply = nullptr;
        bool called = Call("SetActive", &reply, "b", active ? 1 : 0);
        sd_bus_message_unref(reply);
        return called;
    }
    std::optional<bool> GetActive() {
        sd_bus_message* reply = nullptr;
        if (!Call("GetActive", &reply, "")) {
            return std::nullopt;
        }
        int active = 0;
        sd_bus_message_read(reply, "b", &active);
        sd_bus_message_unref(reply);
        return active != 0;
    }
    const std::string& Error() const { return error_; }

    // What a flood of Inhibit calls got back: sent without waiting for each reply, a thousand
    // under way at a time (the bus allows one connection some tens of thousands).
    struct Flood {
        int granted = 0;
        int refused = 0; // LimitsExceeded
        int failed = 0;  // any other error
        std::string refusal;
        int pending = 0;
    };
    Flood InhibitMany(int count) {
        Flood flood;
        auto replied = [](sd_bus_message* reply, void* userdata, sd_bus_error*) -> int {
            auto& flood = *static_cast<Flood*>(userdata);
            --flood.pending;
            if (!sd_bus_message_is_method_error(reply, nullptr)) {
                ++flood.granted;
            } else if (sd_bus_message_is_method_error(reply, SD_BUS_ERROR_LIMITS_EXCEEDED)) {
                ++flood.refused;
                flood.refusal = sd_bus_message_get_error(reply)->message;
            } else {
                ++flood.failed;
            }
            return 0;
        };
        for (int sent = 0; sent < count || flood.pending > 0;) {
            while (sent < count && flood.pending < 1000) {
                if (sd_bus_call_method_async(bus_, nullptr, "org.freedesktop.ScreenSaver",
                                             "/org/freedesktop/ScreenSaver",
                                             "org.freedesktop.ScreenSaver", "Inhibit", replied,
                                             &flood, "ss", "flooder", "a test plays a video") < 0) {
                    ++flood.failed;
                } else {
                    ++flood.pending;
                }
                ++sent;
            }
            if (sd_bus_process(bus_, nullptr) == 0 && sd_bus_wait(bus_, 5000000) <= 0) {
                break; // nothing for five seconds: the timer stopped answering
            }
        }
        return flood;
    }
    // Takes the bus name, as a desktop's own screen saver would hold it.
    bool OwnScreenSaverName() {
        return sd_bus_request_name(bus_, "org.freedesktop.ScreenSaver", 0) >= 0;
    }

  private:
    template <typename... Arguments>
    bool Call(const char* method, sd_bus_message** reply, const char* types,
              Arguments... arguments) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int result = sd_bus_call_method(
            bus_, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
            "org.freedesktop.ScreenSaver", method, &error, reply, types, arguments...);
        error_ = error.message ? error.message : "";
        sd_bus_error_free(&error);
        return result >= 0;
    }

    sd_bus* bus_ = nullptr;
    std::string error_;
};

TEST_F(IdleGui, AnInhibitionHoldsTheSaverOffUntilReleasedOrItsHolderLeaves) {
    IdleRoot root("2");
    IdleProcess idle(root);
    ASSERT_GT(idle.Pid(), 0);
    BusClient player;
    ASSERT_TRUE(WaitUntil([&] { return player.GetActive().has_value(); }))
        << "the idle timer never answered on the bus: " << player.Error() << "\n"
        << idle.Log();
    EXPECT_EQ(player.GetActive(), false);

    std::optional<uint32_t> cookie = player.Inhibit("video player");
    ASSERT_TRUE(cookie) << player.Error();
    PressKey();
    // Three times the timeout with the hold in place: nothing may start.
    std::this_thread::sleep_for(6s);
    EXPECT_FALSE(SaverWindowShown());
    EXPECT_EQ(player.GetActive(), false);
    EXPECT_FALSE(player.UnInhibit(*cookie + 100)) << "an unknown cookie is refused";
    EXPECT_NE(player.Error().find("no inhibition has the cookie"), std::string::npos)
        << player.Error();

    ASSERT_TRUE(player.UnInhibit(*cookie)) << player.Error();
    ASSERT_TRUE(WaitUntil([&] { return SaverWindowShown(); })) << "released, yet no saver";
    EXPECT_EQ(player.GetActive(), true);
    // Activity from a program ends the saver as a key would.
    ASSERT_TRUE(player.SimulateUserActivity()) << player.Error();
    EXPECT_TRUE(WaitUntil([&] { return player.GetActive() == false; }));
    EXPECT_TRUE(WaitUntil([&] { return !SaverWindowShown(); }));

    // A holder that leaves the bus without releasing takes its inhibition with it.
    BusClient leaver;
    ASSERT_TRUE(leaver.Inhibit("a player that crashes")) << leaver.Error();
    PressKey();
    std::this_thread::sleep_for(4s);
    EXPECT_FALSE(SaverWindowShown());
    leaver.Leave();
    EXPECT_TRUE(WaitUntil([&] { return SaverWindowShown(); })) << idle.Log();
    EXPECT_NE(idle.Log().find("it left the bus"), std::string::npos) << idle.Log();

    // Asked for outright, the saver starts at once even under a hold, as `xset s activate`
    // starts the X server's own; and asked away, it ends.
    ASSERT_TRUE(player.SetActive(false)) << player.Error();
    EXPECT_TRUE(WaitUntil([&] { return !SaverWindowShown(); }));
    std::optional<uint32_t> held = player.Inhibit("video player");
    ASSERT_TRUE(held) << player.Error();
    ASSERT_TRUE(player.SetActive(true)) << player.Error();
    EXPECT_TRUE(WaitUntil([&] { return SaverWindowShown(); })) << idle.Log();
    EXPECT_TRUE(WaitUntil([&] { return player.GetActive() == true; }));
}

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::size_t Count(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

// One program that floods the bus costs the others nothing: its calls past the limit are
// refused with a clear error, the log says it once, another program's inhibition still holds,
// GetActive answers at once, and when both have left the timer releases them and ends as
// quickly as ever.
TEST_F(IdleGui, ThousandsOfInhibitionsFromOneProgramLeaveTheOthersHeldAndTheTimerQuick) {
    IdleRoot root("2");
    IdleProcess idle(root);
    ASSERT_GT(idle.Pid(), 0);
    BusClient player;
    ASSERT_TRUE(WaitUntil([&] { return player.GetActive().has_value(); })) << idle.Log();
    ASSERT_TRUE(player.Inhibit("video player")) << player.Error();

    BusClient flooder;
    Clock::time_point start = Clock::now();
    BusClient::Flood flood = flooder.InhibitMany(51000);
    std::printf("51000 Inhibit calls answered in %.0f ms\n", MillisecondsSince(start));
    EXPECT_EQ(flood.granted, 256);
    EXPECT_EQ(flood.refused, 51000 - 256);
    EXPECT_EQ(flood.failed, 0);
    EXPECT_EQ(flood.pending, 0);
    EXPECT_NE(flood.refusal.find("the most one program may hold"), std::string::npos)
        << flood.refusal;

    BusClient observer;
    start = Clock::now();
    EXPECT_EQ(observer.GetActive(), false) << observer.Error();
    double answer = MillisecondsSince(start);
    std::printf("GetActive beside 257 inhibitions: %.2f ms\n", answer);
    EXPECT_LT(answer, 1000.0) << "GetActive took " << answer << " ms";

    // The player's hold stands: the bus connection and its watches survived the flood.
    PressKey();
    std::this_thread::sleep_for(4s);
    EXPECT_FALSE(SaverWindowShown()) << idle.Log();
    std::string log = idle.Log();
    EXPECT_EQ(log.find("went away"), std::string::npos) << log;
    EXPECT_LE(Count(log, "flooder"), 2u) << "the flood is said once, not once a call:\n" << log;

    flooder.Leave();
    player.Leave();
    start = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return SaverWindowShown(); })) << idle.Log();
    long cpu = idle.CpuMilliseconds();
    kill(idle.Pid(), SIGTERM);
    start = Clock::now();
    EXPECT_EQ(idle.Wait(Patience), 0) << idle.Log();
    double ended = MillisecondsSince(start);
    std::printf("ended %.0f ms after SIGTERM, %ld ms of CPU in all\n", ended, cpu);
    EXPECT_LT(ended, 1000.0) << "ended " << ended << " ms after SIGTERM";
}

// A saver that ignores SIGTERM: asked to end by SimulateUserActivity, the timer answers at once
// and goes on answering, and kills the saver when its grace is up; ended itself, it takes such a
// saver with it.
TEST_F(IdleGui, ASaverThatIgnoresSigtermNeitherStallsTheBusNorOutlivesItsGrace) {
    IdleRoot root("5"); // longer than the grace, so the saver is seen gone before it is back
    const std::string pidFile = root.Root().Folder() + "/stubborn.pid";
    const std::string script = root.Root().Folder() + "/stubborn.sh";
    std::ofstream(script) << "#!/bin/sh\ntrap '' TERM\necho $$ > " << pidFile << ".new && mv "
                          << pidFile << ".new " << pidFile << "\nexec sleep 600\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    fixtures::NeLayout saver;
    saver.description = "SCRNSAVE : Stubborn";
    saver.hostProgram = script;
    root.Root().WriteFile("C:\\WINDOWS\\KADENZO.SCR", fixtures::BuildNeFile(saver));
    auto startedPid = [&]() -> pid_t {
        std::ifstream in(pidFile);
        pid_t pid = 0;
        return in >> pid ? pid : 0;
    };
    auto alive = [](pid_t pid) { return kill(pid, 0) == 0; };

    IdleProcess idle(root);
    ASSERT_GT(idle.Pid(), 0);
    BusClient player;
    ASSERT_TRUE(WaitUntil([&] { return startedPid() != 0; })) << idle.Log();
    pid_t stubborn = startedPid();
    ASSERT_TRUE(WaitUntil([&] { return player.GetActive() == true; })) << idle.Log();

    Clock::time_point asked = Clock::now();
    ASSERT_TRUE(player.SimulateUserActivity()) << player.Error();
    double answer = MillisecondsSince(asked);
    Clock::time_point second = Clock::now();
    EXPECT_TRUE(player.GetActive().has_value()) << player.Error();
    double nextAnswer = MillisecondsSince(second);
    std::printf("SimulateUserActivity answered in %.2f ms, GetActive after it in %.2f ms\n", answer,
                nextAnswer);
    EXPECT_LT(answer, 1000.0);
    EXPECT_LT(nextAnswer, 1000.0);
    EXPECT_TRUE(alive(stubborn)) << "it ignores SIGTERM";

    ASSERT_TRUE(WaitUntil([&] { return !alive(stubborn); })) << idle.Log();
    double killed = SecondsSince(asked);
    std::printf("the saver that ignores SIGTERM was killed %.2f s after it was asked to end\n",
                killed);
    EXPECT_GE(killed, 1.9) << "killed before its grace";
    EXPECT_NE(idle.Log().find("did not end within 2 s of SIGTERM, so it is killed"),
              std::string::npos)
        << idle.Log();
    EXPECT_TRUE(WaitUntil([&] { return player.GetActive() == false; }));

    // Five idle seconds later it is back; SIGTERM to the timer takes it along, within the grace.
    std::filesystem::remove(pidFile);
    ASSERT_TRUE(WaitUntil([&] { return startedPid() != 0; })) << idle.Log();
    stubborn = startedPid();
    kill(idle.Pid(), SIGTERM);
    EXPECT_EQ(idle.Wait(Patience), 0) << idle.Log();
    EXPECT_TRUE(WaitUntil([&] { return !alive(stubborn); }, 2s)) << "the saver outlived the timer";
}

// A session bus of the test's own, at an address that stays when the bus is killed and started
// again.
class PrivateBus {
  public:
    explicit PrivateBus(const std::string& folder) : socket_(folder + "/bus") {
        const char* was = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        saved_ = was ? was : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_).c_str(), 1);
        Start();
    }
    ~PrivateBus() {
        Kill();
        setenv("DBUS_SESSION_BUS_ADDRESS", saved_.c_str(), 1);
    }
    bool Start() {
        std::filesystem::remove(socket_);
        std::string address = "--address=unix:path=" + socket_;
        char program[] = "dbus-daemon";
        char session[] = "--session";
        char nofork[] = "--nofork";
        char* argv[] = {program, session, nofork, address.data(), nullptr};
        if (posix_spawnp(&pid_, program, nullptr, nullptr, argv, environ) != 0) {
            pid_ = -1;
            return false;
        }
        return WaitUntil([&] { return std::filesystem::exists(socket_); });
    }
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    std::string socket_;
    std::string saved_;
    pid_t pid_ = -1;
};

// A session bus that goes and comes back: the inhibitions of the programs that went with it end,
// and the timer is on the bus again, where a new inhibition holds as before.
TEST_F(IdleGui, ASessionBusThatComesBackIsServedAgain) {
    IdleRoot root("2");
    PrivateBus bus(root.Root().Folder());
    IdleProcess idle(root);
    ASSERT_GT(idle.Pid(), 0);
    {
        BusClient before;
        ASSERT_TRUE(WaitUntil([&] { return before.GetActive().has_value(); })) << idle.Log();
        ASSERT_TRUE(before.Inhibit("video player")) << before.Error();
        bus.Kill();
    }
    ASSERT_TRUE(WaitUntil([&] { return idle.Log().find("went away") != std::string::npos; }))
        << idle.Log();
    EXPECT_TRUE(WaitUntil([&] { return SaverWindowShown(); }))
        << "the inhibition did not end with its bus:\n"
        << idle.Log();

    ASSERT_TRUE(bus.Start());
    BusClient after;
    ASSERT_TRUE(WaitUntil([&] { return after.GetActive().has_value(); })) << idle.Log();
    EXPECT_NE(idle.Log().find("back on the session bus"), std::string::npos) << idle.Log();
    EXPECT_EQ(after.GetActive(), true) << "the saver that runs is told";
    ASSERT_TRUE(after.Inhibit("video player")) << after.Error();
    PressKey();
    EXPECT_TRUE(WaitUntil([&] { return !SaverWindowShown(); }));
    std::this_thread::sleep_for(4s);
    EXPECT_FALSE(SaverWindowShown()) << idle.Log();
}

// However the timer ends while its saver runs, the X server's saver is off after it, so the
// next timer's count starts and ends in a saver without any input in between.
TEST_F(IdleGui, TheServersSaverIsOffAfterTheTimerEndsWhileItsSaverRuns) {
    IdleRoot root("2");
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        IdleProcess idle(root);
        ASSERT_GT(idle.Pid(), 0);
        ASSERT_TRUE(WaitUntil([&] { return SaverWindowShown() && ServerSaverOn(); })) << idle.Log();
        kill(idle.Pid(), signal);
        EXPECT_EQ(idle.Wait(Patience), 0) << idle.Log();
        EXPECT_FALSE(ServerSaverOn()) << "the server's saver stayed on";
    }
    IdleProcess next(root);
    EXPECT_TRUE(WaitUntil([&] { return SaverWindowShown(); })) << next.Log();
}

// The reason decides: a video, and a reason the timer cannot tell, hold the saver off; sound
// alone, a download or unsaved work do not.
TEST_F(IdleGui, AnInhibitionsReasonDecidesWhetherItHoldsTheSaverOff) {
    struct Row {
        const char* reason;
        bool holds;
    };
    const Row rows[] = {
        {"video-playing", true},
        {"Playing audio and video", true},
        {"", true},
        {"the user reads a long page", true},
        {"audio-playing", false},
        {"Download in progress", false},
        {"3 documents are unsaved", false},
    };
    IdleRoot root("2");
    IdleProcess idle(root);
    ASSERT_GT(idle.Pid(), 0);
    BusClient program;
    ASSERT_TRUE(WaitUntil([&] { return program.GetActive().has_value(); })) << idle.Log();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("reason \"") + row.reason + "\"");
        std::optional<uint32_t> cookie = program.Inhibit("a program", row.reason);
        ASSERT_TRUE(cookie) << program.Error();
        PressKey();
        if (row.holds) {
            std::this_thread::sleep_for(4s);
            EXPECT_FALSE(SaverWindowShown()) << idle.Log();
        } else {
            EXPECT_TRUE(WaitUntil([&] { return SaverWindowShown(); })) << idle.Log();
            ASSERT_TRUE(program.SimulateUserActivity()) << program.Error();
            EXPECT_TRUE(WaitUntil([&] { return !SaverWindowShown(); })) << idle.Log();
        }
        ASSERT_TRUE(program.UnInhibit(*cookie)) << program.Error();
    }
}

TEST_F(IdleGui, TypingEverySecondKeepsTheSaverOffAndCostsTheTimerAlmostNothing) {
    IdleRoot root("2");
    IdleProcess idle(root);
    ASSERT_GT(idle.Pid(), 0);
    ASSERT_TRUE(WaitUntil([&] { return TimerClaimsDisplay(); })) << idle.Log();
    BusClient observer;
    ASSERT_TRUE(WaitUntil([&] { return observer.GetActive().has_value(); })) << idle.Log();

    long cpuBefore = idle.CpuMilliseconds();
    for (int second = 0; second < 10; ++second) {
        PressKey();
        std::this_thread::sleep_for(1s);
        EXPECT_FALSE(SaverWindowShown()) << "started while the user typed, at second " << second;
    }
    long cpu = idle.CpuMilliseconds() - cpuBefore;
    EXPECT_EQ(observer.GetActive(), false);
    EXPECT_LT(cpu, 50) << "the idle timer used " << cpu << " ms of CPU in 10 s of typing";
    std::printf("idle timer CPU over 10 s of typing: %ld ms\n", cpu);
}

// WIN.INI is read again when it changes, whether it is replaced whole (as the profile calls
// write it) or written in place (as an editor may): no restart is needed.
TEST_F(IdleGui, AChangedWinIniTakesEffectWithoutARestart) {
    IdleRoot root("600");
    IdleProcess idle(root);
    ASSERT_GT(idle.Pid(), 0);
    ASSERT_TRUE(WaitUntil([&] { return TimerClaimsDisplay(); })) << idle.Log();
    PressKey();
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(SaverWindowShown()) << "started long before 600 s";

    ASSERT_TRUE(WritePrivateProfileString("windows", "ScreenSaveTimeOut", "2", "WIN.INI"));
    EXPECT_TRUE(WaitUntil([&] { return SaverWindowShown(); })) << idle.Log();
    EXPECT_NE(idle.Log().find("after 2 s without input"), std::string::npos) << idle.Log();

    root.Root().WriteText("C:\\WINDOWS\\WIN.INI",
                          "[windows]\r\nScreenSaveActive=0\r\nScreenSaveTimeOut=2\r\n");
    EXPECT_TRUE(WaitUntil([&] { return idle.Log().find("is off") != std::string::npos; }))
        << idle.Log();
    // Moving the mouse ends it too, though the X server's own (invisible) saver window lies over
    // everything until that same movement takes it away.
    std::system("xdotool mousemove 100 100 sleep 0.2 mousemove 300 250");
    EXPECT_TRUE(WaitUntil([&] { return !SaverWindowShown(); })) << "the mouse did not end it";
    std::this_thread::sleep_for(4s);
    EXPECT_FALSE(SaverWindowShown()) << "started while ScreenSaveActive=0";
}

// The settings follow the files wherever they are: a WIN.INI that is a link to a file elsewhere,
// whose target is edited, and a C:\\WINDOWS replaced by another folder.
TEST_F(IdleGui, ALinkedWinInisEditedTargetAndAReplacedWindowsFolderTakeEffect) {
    IdleRoot root("600");
    const std::string windows = root.Root().HostPath("C:\\WINDOWS");
    const std::string target = root.Root().Folder() + "/my-win.ini";
    std::ofstream(target) << "[windows]\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=600\r\n";
    std::filesystem::remove(windows + "/WIN.INI");
    std::filesystem::create_symlink(target, windows + "/WIN.INI");
    IdleProcess idle(root);
    ASSERT_GT(idle.Pid(), 0);
    ASSERT_TRUE(WaitUntil([&] { return TimerClaimsDisplay(); })) << idle.Log();
    PressKey();

    std::ofstream(target, std::ios::trunc)
        << "[windows]\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=2\r\n";
    EXPECT_TRUE(WaitUntil([&] { return SaverWindowShown(); })) << idle.Log();
    EXPECT_NE(idle.Log().find("after 2 s without input"), std::string::npos) << idle.Log();
    std::system("xdotool key space");
    EXPECT_TRUE(WaitUntil([&] { return !SaverWindowShown(); }));

    const std::string fresh = root.Root().Folder() + "/WINDOWS.NEW";
    std::filesystem::copy(windows, fresh,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::copy_symlinks);
    std::filesystem::remove(fresh + "/WIN.INI");
    std::ofstream(fresh + "/WIN.INI") << "[windows]\r\nScreenSaveActive=0\r\n";
    std::filesystem::rename(windows, root.Root().Folder() + "/WINDOWS.OLD");
    std::filesystem::rename(fresh, windows);
    EXPECT_TRUE(WaitUntil([&] { return idle.Log().find("is off") != std::string::npos; }))
        << idle.Log();
}

// A companion named as the desktop's saver is started by the timer in our saver's window, as Test
// starts it: the saver's window shows, the stars are drawn in it, and a key ends both.
TEST_F(IdleGui, ACompanionAsTheDesktopsSaverShowsInOurSaversWindow) {
    IdleRoot root("2");
    root.Root().WriteText("C:\\WINDOWS\\SYSTEM.INI", "[boot]\r\nSCRNSAVE.EXE=KZSTARS.SCR\r\n");
    auto ourWindow = [] {
        return std::system("xwininfo -root -tree | grep -q "
                           "'\"Kadenzo Screen Saver\": (\"kadenzo-saver\"'") == 0;
    };
    PressKey();
    IdleProcess idle(root);
    ASSERT_GT(idle.Pid(), 0);
    ASSERT_TRUE(WaitUntil([&] { return SaverWindowShown() && ourWindow(); })) << idle.Log();
    EXPECT_TRUE(WaitUntil([&] { return SomethingDrawnOnScreen(root.Root().Folder()); }))
        << "the stars are not seen in the saver's window";
    std::system("xdotool key space");
    EXPECT_TRUE(WaitUntil([&] { return !ourWindow(); })) << "a key did not end the saver";
    kill(idle.Pid(), SIGTERM);
    EXPECT_EQ(idle.Wait(Patience), 0) << idle.Log();
}

// With the bus name owned by another program the timer says so once and goes by the X server,
// where a video player's suspension still holds the saver off until it is lifted.
TEST_F(IdleGui, AnotherOwnerOfTheBusNameLeavesTheXServersSuspensionInCharge) {
    BusClient desktop;
    ASSERT_TRUE(desktop.OwnScreenSaverName());
    IdleRoot root("2");
    IdleProcess idle(root);
    ASSERT_GT(idle.Pid(), 0);
    const std::string said = "another program owns org.freedesktop.ScreenSaver";
    ASSERT_TRUE(WaitUntil([&] { return idle.Log().find(said) != std::string::npos; }))
        << idle.Log();

    XScreenSaverSuspend(display_, True);
    XSync(display_, False);
    PressKey();
    std::this_thread::sleep_for(5s);
    EXPECT_FALSE(SaverWindowShown()) << "started while a player held the X server's saver off";
    XScreenSaverSuspend(display_, False);
    XSync(display_, False);
    EXPECT_TRUE(WaitUntil([&] { return SaverWindowShown(); })) << idle.Log();
    std::string log = idle.Log();
    EXPECT_EQ(log.find(said), log.rfind(said)) << "said more than once:\n" << log;
}

// A saver that cannot start is named once, with what stands at its path, and the server's black
// window does not stay up with nothing in it: the count starts again.
TEST_F(IdleGui, ASaverThatCannotStartIsSaidOnceAndLeavesTheScreenAlone) {
    struct Row {
        const char* saver;
        const char* said;
    };
    const Row rows[] = {
        {"GONE.SCR", "the file does not exist"},
        {"FOLDER.SCR", "it is a folder, not a screen saver"},
        {"FIFO.SCR", "it is a FIFO (a named pipe), not a screen saver"},
        {"SCRIPT.SCR", "its script's interpreter /nonexistent/kadenzo-shell is missing"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.saver);
        IdleRoot root("2");
        const std::string dos = std::string("C:\\WINDOWS\\") + row.saver;
        if (std::string(row.saver) == "FOLDER.SCR") {
            std::filesystem::create_directory(root.Root().HostPath(dos.c_str()));
        } else if (std::string(row.saver) == "FIFO.SCR") {
            ASSERT_EQ(mkfifo(root.Root().HostPath(dos.c_str()).c_str(), 0600), 0);
        } else if (std::string(row.saver) == "SCRIPT.SCR") {
            // Readable and executable; only the program on its first line is missing.
            root.Root().WriteText(dos.c_str(), "#!/nonexistent/kadenzo-shell\nexit 0\n");
            std::filesystem::permissions(root.Root().HostPath(dos.c_str()),
                                         std::filesystem::perms::owner_exec,
                                         std::filesystem::perm_options::add);
        }
        root.Root().WriteText("C:\\WINDOWS\\SYSTEM.INI", "[boot]\r\nSCRNSAVE.EXE=" + dos + "\r\n");
        IdleProcess idle(root);
        ASSERT_GT(idle.Pid(), 0);
        const std::string said = "cannot start " + dos + ": " + row.said;
        ASSERT_TRUE(WaitUntil([&] { return idle.Log().find(said) != std::string::npos; }))
            << idle.Log();
        auto serverSaverOn = [&] {
            XScreenSaverInfo info{};
            XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), &info);
            return info.state == ScreenSaverOn;
        };
        EXPECT_TRUE(WaitUntil([&] { return !serverSaverOn(); }, 5s)) << "the screen stays blank";
        std::this_thread::sleep_for(5s); // two more idle spells
        std::string log = idle.Log();
        EXPECT_EQ(log.find(said), log.rfind(said)) << "said more than once:\n" << log;
    }
}

} // namespace
