// kadenzo-score's parser on hostile text. A score it accepts must become song files that the
// saver itself plays: the MIDI, Composer and Tapedeck files written from it are each loaded and
// read to the end of every track by the program's own song code, without a defect. A score it
// refuses must say on which line and why.
#include "fuzz_song.h"
#include "score.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <variant>

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "score fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = score::ParseScore(text);
    if (const auto* error = std::get_if<score::ParseError>(&parsed)) {
        if (error->message.empty() || error->line < 0) {
            Fail("a refusal gives no line or no reason:", error->Text());
        }
        return 0;
    }
    const score::Score& song = std::get<score::Score>(parsed);
    const std::vector<uint8_t> files[] = {score::WriteMidi(song), score::WriteComposer(song),
                                          score::WriteTapedeck(song)};
    const char* kinds[] = {"MIDI", "Composer", "Tapedeck"};
    for (int i = 0; i < 3; ++i) {
        if (!FuzzSongFile(files[i].data(), files[i].size(), nullptr, 1)) {
            Fail("an accepted score makes a song that does not play:", kinds[i]);
        }
    }
    return 0;
}
