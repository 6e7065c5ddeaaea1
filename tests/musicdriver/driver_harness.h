// K3_MULTI.DLL as the program meets it: in a fresh Windows root with its K3.INI in the product
// folder, loaded by file name through the layer and called through its ordinals, on the virtual
// clock.
#pragma once

#include "fixtures/temp_root.h"

#include "k3/driver_abi.h"
#include "kernel/kernel.h"
#include "user/clock.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

class DriverHarness {
  public:
    static constexpr HWND Window = 0x1234;

    // driverSection: the lines of K3.INI's [Driver] section.
    explicit DriverHarness(const std::string& driverSection) {
        win16::UseClock(win16::ClockKind::Virtual);
        win16::ResetVirtualClock();
        root_.WriteText("C:\\KADENZO3\\K3.INI",
                        "[Kadenzo]\r\nMIDIDLL=K3_MULTI.DLL\r\n[Driver]\r\n" + driverSection);
        const char* build = std::getenv("KADENZO_BUILD_DIR");
        if (build == nullptr) {
            throw std::runtime_error("KADENZO_BUILD_DIR is not set");
        }
        std::filesystem::create_symlink(std::string(build) + "/lib/K3_MULTI.DLL",
                                        root_.HostPath("C:\\KADENZO3\\K3_MULTI.DLL"));
        library_ = LoadLibrary("C:\\KADENZO3\\K3_MULTI.DLL");
        if (library_ < 32) {
            throw std::runtime_error("LoadLibrary refused K3_MULTI.DLL: " +
                                     std::to_string(library_));
        }
    }
    ~DriverHarness() {
        if (library_ >= 32) {
            FreeLibrary(library_);
        }
    }

    template <typename Proc> Proc Get(UINT ordinal) const {
        return reinterpret_cast<Proc>(GetProcAddress(library_, ordinal));
    }
    DWORD NoArgs(UINT ordinal) const { return Get<driver_abi::NoArgumentsProc>(ordinal)(); }
    DWORD ForWindow(UINT ordinal, HWND window = Window) const {
        return Get<driver_abi::WindowProc>(ordinal)(window);
    }
    void QueueEvent(DWORD record, WORD track = 1) const {
        Get<driver_abi::QueueEventProc>(driver_abi::OrdQueueEvent)(Window, record, track);
    }
    void QueueConductor(DWORD record) const {
        Get<driver_abi::QueueConductorProc>(driver_abi::OrdQueueConductor)(Window, record);
    }
    // The program's three start-up calls, then its claim on the driver.
    DWORD Open() const {
        NoArgs(driver_abi::OrdInitDriver);
        NoArgs(driver_abi::OrdStartupQuery);
        const DWORD opened = NoArgs(driver_abi::OrdOpenDevice);
        ForWindow(driver_abi::OrdAttachClient);
        return opened;
    }
    DWORD StartPlay() const {
        return Get<driver_abi::StartPlayProc>(driver_abi::OrdStartPlay)(Window, 0, 0, 0, 128, 0, 4,
                                                                        24, 100, 0, 0, 0, 0, 0);
    }
    // Ticks of 100 ms, as the program's timer, until the driver reports the song over; the
    // virtual time in microseconds when it did, or 0 when it never did within the limit.
    uint64_t PlayUntilOver(uint64_t limitMicros) const {
        while (win16::NowMicroseconds() < limitMicros) {
            win16::AdvanceVirtualClock(100'000);
            if (HIWORD(ForWindow(driver_abi::OrdIsSongOver)) != 0) {
                return win16::NowMicroseconds();
            }
        }
        return 0;
    }
    void Close() const {
        ForWindow(driver_abi::OrdStopPlay);
        ForWindow(driver_abi::OrdDetachClient);
        NoArgs(driver_abi::OrdShutdownDriver);
    }

    const TempRoot& Root() const { return root_; }

  private:
    TempRoot root_;
    HINSTANCE library_ = 0;
};
