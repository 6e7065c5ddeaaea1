#include "idle/idle_settings.h"
#include "kernel/kernel.h"

#include <charconv>
#include <cstring>

namespace win16 {
namespace {

// Longer than any DOS path (128) and any number, so a value that fills it was cut short.
constexpr int ValueBytes = 260;

struct Value {
    bool present = false;
    bool cutShort = false;
    std::string text;
};

// A key that is absent returns the default we pass, so a default no profile line can hold tells
// "absent" from "empty".
Value ReadKey(const IdleKey& key) {
    static const char absent[] = "\n";
    char buffer[ValueBytes];
    int length =
        GetPrivateProfileString(key.section, key.name, absent, buffer, sizeof buffer, key.file);
    Value value;
    value.present = std::strcmp(buffer, absent) != 0;
    value.cutShort = length >= ValueBytes - 1;
    if (value.present) {
        value.text.assign(buffer, static_cast<std::size_t>(length));
    }
    return value;
}

// Windows reads these numbers as a run of decimal digits; anything else in the value is a
// defect here, so a typing slip is reported instead of being read as 0.
bool ParseWhole(const std::string& text, long& number) {
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, number);
    return error == std::errc() && at == end && !text.empty();
}

} // namespace

IdleSettings ReadIdleSettings() {
    IdleSettings settings;
    const IdleSettings defaults;
    auto defect = [&](std::string text) { settings.defects.push_back(std::move(text)); };

    Value active = ReadKey(ScreenSaveActiveKey);
    if (active.present) {
        long number = 0;
        if (ParseWhole(active.text, number)) {
            settings.active = number != 0;
        } else {
            defect(ScreenSaveActiveKey.Place() + "=" + active.text + " is not 0 or 1; taken as 1");
        }
    }

    Value timeout = ReadKey(ScreenSaveTimeOutKey);
    if (timeout.present) {
        long seconds = 0;
        if (!ParseWhole(timeout.text, seconds) || seconds <= 0) {
            defect(ScreenSaveTimeOutKey.Place() + "=" + timeout.text +
                   " is not a number of seconds above 0; taken as " +
                   std::to_string(defaults.timeoutSeconds));
        } else if (seconds > LongestTimeoutSeconds) {
            defect(ScreenSaveTimeOutKey.Place() + "=" + timeout.text +
                   " is longer than the X server can count; taken as " +
                   std::to_string(LongestTimeoutSeconds));
            settings.timeoutSeconds = LongestTimeoutSeconds;
        } else {
            settings.timeoutSeconds = static_cast<int>(seconds);
        }
    }

    Value saver = ReadKey(ScreenSaverKey);
    if (saver.present && saver.cutShort) {
        defect(ScreenSaverKey.Place() + " is longer than a DOS path can be; taken as " +
               defaults.saver);
    } else if (saver.present && saver.text.empty()) {
        defect(ScreenSaverKey.Place() + " is empty: no screen saver is chosen, so none starts");
        settings.saver.clear();
        settings.active = false;
    } else if (saver.present && saver.text.find_first_of(" \t") != std::string::npos) {
        defect(ScreenSaverKey.Place() + "=" + saver.text +
               " holds a blank, which no DOS path can; taken as " + defaults.saver);
    } else if (saver.present) {
        settings.saver = saver.text;
    }
    return settings;
}

} // namespace win16
