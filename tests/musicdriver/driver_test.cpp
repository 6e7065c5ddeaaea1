/*
 * Drives K3_MULTI.DLL through its ordinals and judges it by three things: the high word of its
 * answers, the problem lines it prints and the files it leaves behind. A typical run builds a
 * DriverHarness from [Driver] lines, calls Open, fills the queues with Feed, calls StartPlay,
 * advances the virtual clock while asking OrdIsSongOver, and reads the output file back once the
 * driver is shut down. Feed comes before StartPlay so that records are waiting when play begins,
 * and a long song is topped up between clock steps. Expected times come from MicrosAt, expected
 * MIDI events from the same items that were queued.
 */
#include "driver_harness.h"
#include "fixtures/private_files.h"
#include "fixtures/problem_lines.h"
#include "fixtures/special_files.h"
#include "fixtures/temp_folder.h"
#include "smf_reader.h"
#include "song_stream.h"
#include "wave_reader.h"

#include "fixtures/temp_folder.h"

#include "k3/driver_keys.h"
#include "kernel/host.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace driver_abi;

namespace {

// Feeds the pairs as the program does: while neither queue is full, one pair; the end pair
// with its conductor record first. Returns the index of the next pair to queue.
std::size_t Feed(const DriverHarness& driver, const std::vector<RecordPair>& pairs,
                 std::size_t next) {
    // Both queues are asked again before every pair, so a pair is started only when neither queue
    // reports itself full, and its two records go in together. A caller hands the returned index
    // back in to resume; once it equals pairs.size(), further calls queue nothing.
    while (next < pairs.size() && driver.NoArgs(OrdEventQueueFull) == 0 &&
           driver.NoArgs(OrdConductorQueueFull) == 0) {
        const RecordPair& pair = pairs[next++];
        if (pair.conductorFirst) {
            driver.QueueConductor(pair.conductor);
            // The end pair's event goes in under track 0, while the other pairs use QueueEvent's
            // default track 1.
            driver.QueueEvent(pair.track, 0);
        } else {
            driver.QueueEvent(pair.track);
            driver.QueueConductor(pair.conductor);
        }
    }
    return next;
}

// Microseconds from tick 0 to `tick` under the song's tempo items (100 bpm before the first).
double MicrosAt(const std::vector<StreamItem>& items, uint64_t tick) {
    // The time is summed piece by piece: each tempo item closes the stretch since the previous one
    // at the old tempo, then sets the new one. A quarter note has 120 ticks, so a tick lasts 60e6
    // / (bpm * 120) microseconds, which is 5000 at 100 bpm.
    double micros = 0;
    uint64_t at = 0;
    double bpm = 100;
    for (const StreamItem& item : items) {
        // Leaving at the first later item relies on the items being in tick order. A tempo change
        // exactly at `tick` is still taken, but adds nothing, as no ticks follow it.
        if (item.tick > tick) {
            break;
        }
        if (item.kind == StreamItem::Tempo) {
            micros += double(item.tick - at) * 60e6 / (bpm * 120);
            at = item.tick;
            bpm = item.a;
        }
    }
    // The last stretch, from the latest tempo change to `tick`. With no tempo items, tick 1200
    // gives 1200 * 5000 = 6,000,000 microseconds.
    return micros + double(tick - at) * 60e6 / (bpm * 120);
}

} // namespace

TEST(Driver, OffersAll22OrdinalsAndTheUnusedAnswerZero) {
    // Output=null needs neither a SoundFont nor a file, so only the entry points are under test
    // here.
    DriverHarness driver("Output=null\r\n");
    for (UINT ordinal = 1; ordinal <= EntryPointCount; ++ordinal) {
        EXPECT_NE(driver.Get<FARPROC>(ordinal), nullptr) << "ordinal " << ordinal;
    }
    // The ordinal just past the last must not resolve, so an entry point added to the library by
    // accident shows up here.
    EXPECT_EQ(driver.Get<FARPROC>(23), nullptr);
    // These are called without Open, so they must answer zero even on a driver that has not been
    // started.
    for (UINT unused : {5, 6, 13, 14, 16, 17, 18, 22}) {
        EXPECT_EQ(driver.NoArgs(unused), 0u) << "ordinal " << unused;
    }
}

TEST(Driver, ServesOneWindowAtATime) {
    DriverHarness driver("Output=null\r\n");
    // Open also attaches DriverHarness::Window, which is the state the first step starts from.
    EXPECT_NE(HIWORD(driver.Open()), 0);
    struct Step {
        UINT ordinal;
        HWND window;
        bool granted;
    };
    // The rows are one sequence, each acting on the state the rows before it left, so they cannot
    // be reordered. A detach by 0x2000 leaves the harness's window in place, so the next attach is
    // refused; only after the holder itself detaches does 0x2000 get in. Window 0 is refused at
    // the end.
    const Step steps[] = {
        {OrdAttachClient, 0x2000, false}, // the harness's window holds the driver
        {OrdAttachClient, DriverHarness::Window, true},
        {OrdDetachClient, 0x2000, false}, // not the client: changes nothing
        {OrdAttachClient, 0x2000, false},
        {OrdDetachClient, DriverHarness::Window, false},
        {OrdAttachClient, 0x2000, true},
        {OrdAttachClient, 0, false},
    };
    int row = 0;
    for (const Step& step : steps) {
        const DWORD result = driver.ForWindow(step.ordinal, step.window);
        // Only the answers to attach calls are compared. What a detach did shows in the attach
        // that follows it, so `granted` is not read in the detach rows.
        if (step.ordinal == OrdAttachClient) {
            EXPECT_EQ(HIWORD(result) != 0, step.granted) << "step " << row;
        }
        ++row;
    }
    // The harness plays for its own window, which has detached by now, while 0x2000 holds the
    // driver.
    EXPECT_EQ(HIWORD(driver.StartPlay()), 0) << "StartPlay for a window it does not serve";
    driver.NoArgs(OrdShutdownDriver);
}

TEST(Driver, MidiFileReadBackMatchesTheRecordsQueued) {
    DriverHarness driver("Output=midi-file\r\nMidiFile=C:\\OUT\\SONG.MID\r\n");
    driver.Root().MakeDirectory("C:\\OUT");
    const std::vector<StreamItem> items = GeneratedSong(5000);
    const std::vector<RecordPair> pairs = PairsOf(items);
    // More than 8192 pairs, so that one Feed cannot queue them all and the topping up in the loop
    // below is really exercised. The EXPECT_LT after the first Feed confirms it.
    ASSERT_GT(pairs.size(), 2 * 4096u) << "the song must need topping up";

    ASSERT_NE(HIWORD(driver.Open()), 0);
    std::size_t next = Feed(driver, pairs, 0);
    EXPECT_LT(next, pairs.size()) << "the queues hold a few seconds, not the whole song";
    ASSERT_NE(HIWORD(driver.StartPlay()), 0);
    const uint64_t songMicros = static_cast<uint64_t>(MicrosAt(items, items.back().tick));
    uint64_t overAt = 0;
    // The ten seconds beyond the song's length end the loop when the driver never reports the song
    // over. overAt then stays 0 and fails the EXPECT_GE below instead of hanging the test.
    while (overAt == 0 && win16::NowMicroseconds() < songMicros + 10'000'000) {
        win16::AdvanceVirtualClock(100'000);
        // Topped up after each 100 ms step, before the driver is asked whether the song is over,
        // so the queues must hold more than one step of music for the song to play without a gap.
        next = Feed(driver, pairs, next);
        if (HIWORD(driver.ForWindow(OrdIsSongOver)) != 0) {
            overAt = win16::NowMicroseconds();
        }
    }
    EXPECT_EQ(next, pairs.size());
    EXPECT_GE(overAt, songMicros) << "over before the last record played";
    // The driver is asked only every 100 ms, so the end may be noticed up to one step late; that
    // step is the whole allowance.
    EXPECT_LE(overAt, songMicros + 100'000) << "nothing sounds after the end of a MIDI file";
    driver.Close();

    const SmfFile smf = ReadSmf(driver.Root().HostPath("C:\\OUT\\SONG.MID"));
    ASSERT_EQ(smf.error, "");
    EXPECT_EQ(smf.format, 0);
    EXPECT_EQ(smf.division, 120);
    const std::vector<SmfEvent> expected = SmfEventsOf(items);
    // Fatal when the counts differ, because the loop below indexes both lists with the same i.
    ASSERT_EQ(smf.events.size(), expected.size());
    int mismatches = 0;
    // Stops after ten mismatches: a single shifted event would otherwise report nearly every one
    // of the thousands that follow.
    for (std::size_t i = 0; i < expected.size() && mismatches < 10; ++i) {
        if (smf.events[i] != expected[i]) {
            ++mismatches;
            ADD_FAILURE() << "event " << i << ": " << smf.events[i] << ", expected " << expected[i];
        }
    }
}

TEST(Driver, SongIsNotOverBeforeItsEndAndStopsAtOnce) {
    // No MidiFile line here, so the driver has to fall back on its default file name, which the
    // end of the test checks.
    DriverHarness driver("Output=midi-file\r\n");
    ASSERT_NE(HIWORD(driver.Open()), 0);
    // A note held for 10 quarter notes at 100 bpm: 6 seconds; then the end.
    const std::vector<StreamItem> items = {{StreamItem::Channel, 0, 0x90, 60, 100},
                                           {StreamItem::Channel, 1200, 0x90, 60, 0}};
    Feed(driver, PairsOf(items), 0);
    ASSERT_NE(HIWORD(driver.StartPlay()), 0);
    // Lands exactly on the last record: 1200 ticks of 5000 microseconds. At that very instant the
    // driver must still say the song is not over, and 100 microseconds later it must say that it
    // is.
    win16::AdvanceVirtualClock(6'000'000);
    EXPECT_EQ(HIWORD(driver.ForWindow(OrdIsSongOver)), 0) << "the end is due, not yet played";
    win16::AdvanceVirtualClock(100); // a few frames later
    EXPECT_NE(HIWORD(driver.ForWindow(OrdIsSongOver)), 0);
    driver.Close();
    // Without a MidiFile setting the file lies in the product folder.
    const SmfFile smf = ReadSmf(driver.Root().HostPath("C:\\KADENZO3\\K3OUT.MID"));
    ASSERT_EQ(smf.error, "");
    EXPECT_EQ(smf.events, SmfEventsOf(items));
}

TEST(Driver, UnusableSoundFontMakesOpenDeviceFail) {
    struct Row {
        const char* what;
        const char* soundFont; // host path; written with `contents` when that is not null
        const char* contents;
        const char* message;
    };
    // The first path is used as it stands. The second is only a file name, placed in the temporary
    // folder because its row has contents to write.
    const Row rows[] = {
        {"missing", "/nonexistent/none.sf2", nullptr, "cannot open the SoundFont"},
        {"not a SoundFont", "notes.sf2", "just some text", "is not a SoundFont"},
    };
    const TempFolder folder("k3-soundfont");
    for (const Row& row : rows) {
        std::string path = row.soundFont;
        if (row.contents != nullptr) {
            path = (folder / row.soundFont).string();
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the driver opens it.
            std::ofstream(path) << row.contents;
        }
        DriverHarness driver("Output=wave-file\r\nSoundFont=" + path + "\r\n");
        // Set up after the harness and before Open, so that what is taken is what Open said. The
        // message must give the reason and also the path, so that a user knows which setting to
        // mend.
        ProblemLines heard;
        const DWORD opened = driver.Open();
        const std::string said = heard.Take();
        EXPECT_EQ(HIWORD(opened), 0) << row.what;
        EXPECT_NE(said.find(row.message), std::string::npos) << row.what << ": " << said;
        EXPECT_NE(said.find(path), std::string::npos) << row.what << ": " << said;
        driver.NoArgs(OrdShutdownDriver);
    }
}

TEST(Driver, SynthOnTheVirtualClockWritesTheWaveFileAndSaysWhere) {
    const char* soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    // The second path is taken without a check of its own; there is no skip, so the test needs one
    // of the two SoundFonts installed.
    if (!std::filesystem::exists(soundFont)) {
        soundFont = "/usr/share/sounds/sf2/default-GM.sf2";
    }
    DriverHarness driver(std::string("Output=synth\r\nSoundFont=") + soundFont +
                         "\r\nWaveFile=C:\\OUT.WAV\r\n");
    ProblemLines heard;
    // With Output=synth on the virtual clock, Open already names the wave file, before any music
    // is queued or started.
    const DWORD opened = driver.Open();
    const std::string said = heard.Take();
    ASSERT_NE(HIWORD(opened), 0);
    const std::string wave = driver.Root().HostPath("C:\\OUT.WAV");
    EXPECT_NE(said.find(wave), std::string::npos) << said;

    // One second of a held chord, then the end: over once the release has died away, and
    // never later than two seconds after the end.
    const std::vector<StreamItem> items = {{StreamItem::Channel, 0, 0x90, 60, 100},
                                           {StreamItem::Channel, 0, 0x90, 64, 100},
                                           {StreamItem::Channel, 200, 0x90, 60, 0},
                                           {StreamItem::Channel, 200, 0x90, 64, 0}};
    Feed(driver, PairsOf(items), 0);
    ASSERT_NE(HIWORD(driver.StartPlay()), 0);
    const uint64_t overAt = driver.PlayUntilOver(10'000'000);
    // The chord ends at tick 200, which is one second at 100 bpm. The upper limit is that second,
    // the two seconds allowed for the release and one 100 ms step of PlayUntilOver. A song that
    // never ends gives 0 and fails here.
    EXPECT_GE(overAt, 1'000'000u);
    EXPECT_LE(overAt, 3'100'000u);
    driver.Close();
    std::ifstream in(wave, std::ios::binary | std::ios::ate);
    const std::streamoff bytes = in.tellg();
    // A 44-byte header, then 4 bytes for each frame of two 16-bit samples. If the song is over at
    // 1,500,000 microseconds, that is 66,150 frames and 264,644 bytes. The clock does not move
    // between overAt and Close, so the length can be compared exactly. Multiplying before dividing
    // keeps the frame count from being rounded early.
    EXPECT_EQ(bytes, 44 + 4 * static_cast<std::streamoff>(overAt * 44100 / 1'000'000))
        << "the file runs from StartPlay to StopPlay";
}

TEST(Driver, WithoutAUsableAudioDeviceTheSynthWritesTheWaveFileAndSaysWhere) {
    const char* soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!std::filesystem::exists(soundFont)) {
        soundFont = "/usr/share/sounds/sf2/default-GM.sf2";
    }
    DriverHarness driver(std::string("Output=synth\r\nAudioDriver=no-such-driver\r\nSoundFont=") +
                         soundFont + "\r\n");
    // The harness's constructor selects the virtual clock, so the switch to the real one has to
    // come after it. On the virtual clock the synth goes to the wave file without this fallback,
    // as the test above shows.
    win16::UseClock(win16::ClockKind::Real);
    ProblemLines heard;
    const DWORD opened = driver.Open();
    // Take is called twice: once to show that Open said nothing, and again after StartPlay, where
    // both the refused driver and the file used in its place must be named.
    EXPECT_EQ(heard.Take(), "") << "the sound device is opened for music, and there is none yet";
    EXPECT_NE(HIWORD(opened), 0) << "a file is still an output";
    Feed(driver, PairsOf({{StreamItem::Channel, 0, 0x90, 60, 100}}), 0);
    EXPECT_NE(HIWORD(driver.StartPlay()), 0);
    const std::string said = heard.Take();
    EXPECT_NE(said.find("no-such-driver"), std::string::npos) << said;
    // No WaveFile setting was given, so the file is expected under its default name in the product
    // folder.
    const std::string wave = driver.Root().HostPath("C:\\KADENZO3\\K3OUT.WAV");
    EXPECT_NE(said.find(wave), std::string::npos) << said;
    driver.Close();
    // The clock choice is global to the layer and outlives this harness, so it is put back. The
    // checks above are all EXPECTs, which do not return early, so this line is reached even when
    // one fails.
    win16::UseClock(win16::ClockKind::Virtual);
    EXPECT_TRUE(std::filesystem::exists(wave));
}

TEST(Driver, StopPlaySilencesAtOnceAndForgetsTheQueues) {
    DriverHarness driver("Output=midi-file\r\nMidiFile=C:\\STOP.MID\r\n");
    ASSERT_NE(HIWORD(driver.Open()), 0);
    const std::vector<StreamItem> items = {{StreamItem::Channel, 0, 0xB2, 64, 127},
                                           {StreamItem::Channel, 0, 0x92, 60, 100},
                                           {StreamItem::Channel, 0, 0x95, 70, 100},
                                           {StreamItem::Channel, 100, 0x95, 70, 0},
                                           {StreamItem::Channel, 1000, 0x92, 60, 0}};
    Feed(driver, PairsOf(items), 0);
    ASSERT_NE(HIWORD(driver.StartPlay()), 0);
    win16::AdvanceVirtualClock(1'000'000); // 200 ticks: the note on channel 3 still sounds
    // At this point the pedal (0xB2, controller 64) is down and note 60 is still held, its
    // note-off waiting at tick 1000. Note 70 was already released at tick 100.
    driver.ForWindow(OrdStopPlay);
    EXPECT_NE(HIWORD(driver.ForWindow(OrdIsSongOver)), 0) << "nothing plays after a stop";
    EXPECT_EQ(driver.NoArgs(OrdEventQueueFull), 0u);
    // Ten more seconds run well past tick 1000, which would fall at five seconds. A queue that
    // survived the stop would put its note-off into the file here.
    win16::AdvanceVirtualClock(10'000'000);
    driver.Close();
    const SmfFile smf = ReadSmf(driver.Root().HostPath("C:\\STOP.MID"));
    ASSERT_EQ(smf.error, "");
    // The last two events are the driver's own: a note-off for the held note and the pedal
    // released. They stand at tick 100, where the last record played, not at tick 200, where the
    // stop came. Note 70 gets no second note-off, and the second StopPlay that Close makes adds
    // nothing.
    const std::vector<SmfEvent> expected = {
        {0, {0xB2, 64, 127}}, {0, {0x92, 60, 100}}, {0, {0x95, 70, 100}},
        {100, {0x95, 70, 0}}, {100, {0x82, 60, 0}}, {100, {0xB2, 64, 0}},
    };
    EXPECT_EQ(smf.events, expected) << "ended where the last record played, none later";
}

TEST(Driver, SettingsThatCannotBeUsedAreNamed) {
    struct Row {
        const char* lines;
        bool opens;
        const char* message; // empty: nothing said
    };
    // Limits are tested from both sides: VisualOffset 2000 and MusicMinutes 1440 pass in silence,
    // 2001 and 1441 are named. Only an unknown Output makes Open fail; the other refused values
    // are reported and the driver opens all the same. Choices are matched whatever their case, as
    // with MIDI-File and Silent.
    const Row rows[] = {
        {"Output=MIDI-File\r\n", true, ""},
        {"Output=speaker\r\nSoundFont=/nonexistent.sf2\r\n", false,
         "Output=speaker is none of synth, wave-file, midi-file, null"},
        {"Output=null\r\nGain=loud\r\n", true, "Gain=loud is no number from 0 to 10"},
        {"Output=null\r\nGain=11\r\n", true, "Gain=11 is no number from 0 to 10"},
        // A refused value leaves the key at its row's default.
        {"Output=null\r\nGain=-0.5\r\n", true, "Gain=-0.5 is no number from 0 to 10; using 0.30"},
        {"Output=null\r\nNoteFeed=maybe\r\n", true,
         "NoteFeed=maybe is neither on nor off; using on"},
        {"Output=midi-file\r\nMidiFile=Q:\\NOWHERE.MID\r\n", true, "names no reachable place"},
        {"Output=null\r\nPlayOverOthers=1\r\n", true, ""},
        {"Output=null\r\nPlayOverOthers=0\r\n", true, ""},
        {"Output=null\r\nPlayOverOthers=yes\r\n", true, "PlayOverOthers=yes is neither 0 nor 1"},
        {"Output=null\r\nVisualOffset=2000\r\n", true, ""},
        {"Output=null\r\nVisualOffset=2001\r\n", true,
         "VisualOffset=2001 is no whole number of milliseconds from 0 to 2000"},
        {"Output=null\r\nVisualOffset=-5\r\n", true, "VisualOffset=-5 is no whole number"},
        {"Output=null\r\nVisualOffset=200ms\r\n", true, "VisualOffset=200ms is no whole number"},
        {"Output=null\r\nMatchLoudness=off\r\n", true, ""},
        {"Output=null\r\nMusicMinutes=1440\r\nQuietHours=22:00-07:00 -20\r\n", true, ""},
        {"Output=null\r\nMusicMinutes=1441\r\n", true,
         "MusicMinutes=1441 is no whole number of minutes from 0 to 1440; using 0"},
        {"Output=null\r\nMusicMinutes=an hour\r\n", true, "MusicMinutes=an hour is no whole"},
        {"Output=null\r\nQuietHours=night\r\n", true,
         "QuietHours=night has no hours such as 22:00-07:00 first; using off"},
        {"Output=null\r\nQuietHours=22:00-07:00 loud\r\n", true,
         "QuietHours=22:00-07:00 loud has no level after the hours"},
        {"Output=null\r\nMusicWhileMonitorOff=Silent\r\n", true, ""},
        {"Output=null\r\nMusicWhileMonitorOff=off\r\n", true,
         "MusicWhileMonitorOff=off is neither play nor silent; using play"},
        {"Output=null\r\nMatchLoudness=maybe\r\n", true,
         "MatchLoudness=maybe is neither on nor off"},
    };
    for (const Row& row : rows) {
        // A new harness for each row gives it a fresh root and K3.INI, so no setting carries over
        // from the row before.
        DriverHarness driver(row.lines);
        ProblemLines heard;
        const DWORD opened = driver.Open();
        const std::string said = heard.Take();
        EXPECT_EQ(HIWORD(opened) != 0, row.opens) << row.lines;
        // An empty message needs its own branch: find("") succeeds in any text, so it could not
        // show that nothing was said.
        if (*row.message == '\0') {
            EXPECT_EQ(said, "") << row.lines;
        } else {
            EXPECT_NE(said.find(row.message), std::string::npos) << row.lines << said;
        }
        driver.NoArgs(OrdShutdownDriver);
    }
}

// The manual's K3.INI entry names every key the driver reads, so none is left for a user to
// guess at.
TEST(Driver, TheManualNamesEveryDriverKey) {
    std::ifstream manual(std::string(KADENZO_SOURCE_DIR) + "/man/kadenzo-saver.1");
    ASSERT_TRUE(manual) << "no man/kadenzo-saver.1";
    const std::string text((std::istreambuf_iterator<char>(manual)), {});
    // The search for keys starts at this heading, so a name set in bold earlier in the page does
    // not count as documented.
    const std::size_t section = text.find("Section [Driver]:");
    ASSERT_NE(section, std::string::npos);
    for (const k3_ini::DriverKey& key : k3_ini::DriverKeys) {
        // .B and .BR are the man macros for bold text and for bold alternating with roman; a key
        // written with either counts as named.
        const bool named = text.find(std::string(".B ") + key.name, section) != std::string::npos ||
                           text.find(std::string(".BR ") + key.name, section) != std::string::npos;
        EXPECT_TRUE(named) << key.name << " is not in the manual's [Driver] section";
    }
}

// The driver reads the K3.INI of the program's product folder; where there is none, the one
// beside its own library file, wherever that was loaded from.
TEST(Driver, ReadsTheProductFoldersK3IniElseTheOneBesideItsLibrary) {
    struct Row {
        int line;
        bool inProduct;
        bool besideLibrary;
        const char* readFrom; // the K3.INI whose Gain= is named, by its DOS path
        const char* gain;
    };
    // Both files give a Gain that is no number, and each a different word, so the driver's own
    // complaint tells which file it read. Row 2 has both files and settles which one wins.
    const Row rows[] = {
        {1, false, true, "C:\\DRIVERS\\K3.INI", "beside"},
        {2, true, true, "C:\\KADENZO3\\K3.INI", "product"},
        {3, true, false, "C:\\KADENZO3\\K3.INI", "product"},
    };
    for (const Row& row : rows) {
        // DriverHarness is not used here, since it always writes a K3.INI into the product folder
        // and loads the library from there.
        TempRoot root;
        // The product folder exists in every row, so row 1 is about a missing K3.INI and not a
        // missing folder.
        root.MakeDirectory("C:\\KADENZO3");
        if (row.inProduct) {
            root.WriteText("C:\\KADENZO3\\K3.INI", "[Driver]\r\nOutput=null\r\nGain=product\r\n");
        }
        if (row.besideLibrary) {
            root.WriteText("C:\\DRIVERS\\K3.INI", "[Driver]\r\nOutput=null\r\nGain=beside\r\n");
        }
        // Needed for row 3, where no K3.INI has been written there and the link below still needs
        // its folder.
        root.MakeDirectory("C:\\DRIVERS");
        // KADENZO_BUILD_DIR is a macro fixed at compile time here, whereas the harness reads an
        // environment variable of the same name.
        std::filesystem::create_symlink(std::string(KADENZO_BUILD_DIR) + "/lib/K3_MULTI.DLL",
                                        root.HostPath("C:\\DRIVERS\\K3_MULTI.DLL"));
        const HINSTANCE library = LoadLibrary("C:\\DRIVERS\\K3_MULTI.DLL");
        // In 16-bit Windows a LoadLibrary result below 32 is an error code, not a handle.
        ASSERT_GE(library, 32) << "row " << row.line;
        auto call = [&](UINT ordinal) {
            return reinterpret_cast<NoArgumentsProc>(GetProcAddress(library, ordinal))();
        };
        ProblemLines heard;
        // The same three start-up calls in the same order as the harness's Open, but with no
        // window attached, as nothing is played.
        call(OrdInitDriver);
        call(OrdStartupQuery);
        const DWORD opened = call(OrdOpenDevice);
        const std::string said = heard.Take();
        EXPECT_NE(HIWORD(opened), 0) << "row " << row.line;
        const std::string named = root.HostPath(row.readFrom) + ": Gain=" + row.gain + " is no";
        EXPECT_NE(said.find(named), std::string::npos) << "row " << row.line << ": " << said;
        call(OrdShutdownDriver);
        FreeLibrary(library);
    }
}

// The output setting may name anything on the machine: a file is replaced whole, a link's target
// is, a device is written as it stands, and nothing else is ever replaced or removed.
// ShutdownDriver says whether the file was finished. The path may be far longer than the program's
// own buffers.
TEST(Driver, AnOutputIsWrittenOrRefusedAndWhatWasThereIsKept) {
    TempFolder folder("kz-output");
    std::string deep = folder.Path();
    // Adds whole folder names until the path has at least 600 characters. The length comes from
    // depth because a single name is usually limited to 255 bytes.
    while (deep.size() < 600) {
        deep += "/a-folder-with-a-long-name-to-pass-five-hundred-and-eleven";
    }
    std::filesystem::create_directories(deep);
    struct Row {
        const char* what;
        std::function<std::string()> make; // the output's path; empty to skip the row
        bool finished;
        const char* message;
        std::function<void(const std::string&)> check;
    };
    const auto isSmf = [](const std::string& file) { EXPECT_EQ(ReadSmf(file).error, ""); };
    // Uses lstat, which does not follow links, so the link row can show that the link itself is
    // still there. The inner lambda copies `type`, because it is called long after typeIs has
    // returned.
    const auto typeIs = [](mode_t type) {
        return [type](const std::string& path) {
            struct stat info {};
            ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
            EXPECT_EQ(info.st_mode & S_IFMT, type) << path;
        };
    };
    const Row rows[] = {
        {"a path of more than 511 characters", [&] { return deep + "/SONG.MID"; }, true, "", isSmf},
        {"a link to a file",
         [&] {
             std::ofstream(folder / "old.mid") << "the user's file";
             // The target is relative, so it is resolved from the link's own folder. The row's
             // check then wants both halves: link.mid still a link, and old.mid now a MIDI file in
             // place of the user's text.
             std::filesystem::create_symlink("old.mid", folder / "link.mid");
             return folder / "link.mid";
         },
         true, "",
         [&](const std::string& path) {
             typeIs(S_IFLNK)(path);
             isSmf(folder / "old.mid");
         }},
        {"a private null device",
         [&] { return MakeNode(folder / "null", NodeKind::CharDevice) ? "" : folder / "null"; },
         true, "", typeIs(S_IFCHR)},
        {"a FIFO", [&] { return MakeNode(folder / "fifo", NodeKind::Fifo) ? "" : folder / "fifo"; },
         false, "is a FIFO", typeIs(S_IFIFO)},
        {"a directory",
         [&] {
             std::filesystem::create_directory(folder / "dir.mid");
             return folder / "dir.mid";
         },
         false, "Is a directory", typeIs(S_IFDIR)},
        {"a read-only file",
         [&] {
             std::ofstream(folder / "ro.mid") << "kept";
             ::chmod((folder / "ro.mid").c_str(), 0444);
             return folder / "ro.mid";
         },
         false, "read-only",
         [](const std::string& path) {
             std::ifstream in(path);
             EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = row.make();
        // Making a device node usually takes privileges the test lacks. MakeNode then returns an
        // error, the row's path comes out empty and the row is passed over instead of failing.
        if (path.empty()) {
            std::printf("[ SKIPPED  ] %s: cannot be made here\n", row.what);
            continue;
        }
        DriverHarness driver("Output=midi-file\r\nMidiFile=" + path + "\r\n");
        ASSERT_NE(HIWORD(driver.Open()), 0);
        Feed(driver,
             PairsOf({{StreamItem::Channel, 0, 0x90, 60, 100},
                      {StreamItem::Channel, 120, 0x90, 60, 0}}),
             0);
        // Listening starts after Open, so `said` holds what comes from StartPlay up to the
        // shutdown. Open and StartPlay must succeed even in the rows whose output is refused.
        ProblemLines heard;
        ASSERT_NE(HIWORD(driver.StartPlay()), 0);
        // The song is one quarter note, 0.6 seconds, so the five-second limit is only a backstop.
        driver.PlayUntilOver(5'000'000);
        // The same calls in the same order as the harness's Close, written out because Close drops
        // the shutdown's answer, which is what this test needs.
        driver.ForWindow(OrdStopPlay);
        driver.ForWindow(OrdDetachClient);
        const DWORD shut = driver.NoArgs(OrdShutdownDriver);
        const std::string said = heard.Take();
        EXPECT_EQ(HIWORD(shut) != 0, row.finished) << said;
        if (row.finished) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(row.message), std::string::npos) << said;
            EXPECT_NE(said.find(path), std::string::npos) << said;
        }
        row.check(path);
    }
    // A file whose name starts with a dot is taken as a leftover of the writing. The walk comes
    // after all rows, so it covers the refused outputs as well as the finished ones.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
    }
}

// MusicWhileMonitorOff=silent keeps the music still while the layer says the monitor is off;
// play, the default, plays on.
TEST(Driver, TheMusicFollowsTheUsersChoiceWhileTheMonitorIsOff) {
    const char* soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!std::filesystem::exists(soundFont)) {
        soundFont = "/usr/share/sounds/sf2/default-GM.sf2";
    }
    for (const char* choice : {"play", "silent"}) {
        DriverHarness driver(std::string("Output=wave-file\r\nSoundFont=") + soundFont +
                             "\r\nWaveFile=C:\\OUT.WAV\r\nMusicWhileMonitorOff=" + choice + "\r\n");
        // Set before Open and StartPlay, so the monitor counts as off for the whole song.
        win16::SetMonitorPoweredOff(true);
        ASSERT_NE(HIWORD(driver.Open()), 0) << choice;
        // Three seconds of a held chord (600 ticks at 100 beats a minute).
        const std::vector<StreamItem> items = {{StreamItem::Channel, 0, 0x90, 60, 100},
                                               {StreamItem::Channel, 0, 0x90, 64, 100},
                                               {StreamItem::Channel, 600, 0x90, 60, 0},
                                               {StreamItem::Channel, 600, 0x90, 64, 0}};
        Feed(driver, PairsOf(items), 0);
        ASSERT_NE(HIWORD(driver.StartPlay()), 0);
        driver.PlayUntilOver(10'000'000);
        driver.Close();
        // The monitor state belongs to the layer, not to the harness, so it is put back before the
        // next choice and the next test.
        win16::SetMonitorPoweredOff(false);
        const Wave wave = ReadWave(driver.Root().HostPath("C:\\OUT.WAV"));
        ASSERT_EQ(wave.error, "") << choice;
        // The samples are interleaved left and right, hence the last factor of 2: the loop runs
        // from index 132,300 to 220,500, which is 1.5 to 2.5 seconds. That lies inside the three
        // seconds of the chord, and the std::min keeps a shorter file from being read past its
        // end.
        int peak = 0;
        // After the level's one-second glide, while the chord still sounds.
        for (std::size_t i = 44100 * 3 / 2 * 2;
             i < std::min<std::size_t>(wave.samples.size(), 44100 * 5 / 2 * 2); ++i) {
            peak = std::max(peak, std::abs(int(wave.samples[i])));
        }
        if (std::string(choice) == "play") {
            EXPECT_GT(peak, 100) << "played on";
        } else {
            // Exactly zero can be asked for because k3::Dither leaves silent samples at zero and
            // adds no noise to them.
            EXPECT_EQ(peak, 0) << "kept still";
        }
    }
}
