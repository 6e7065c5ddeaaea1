// kadenzo-score: turns a text score into song files, or names songs in a playlist.
#include "score.h"

#include "kernel/input_file.h"
#include "kernel/output_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr std::uintmax_t LargestScore = 4u << 20; // bytes; a score is hand-written text

void Usage(std::ostream& out) {
    out << "usage: kadenzo-score SCORE OUTPUT...\n"
           "       kadenzo-score --playlist OUTPUT.JKB DOS-PATH...\n"
           "Turns a text score into song files, one per OUTPUT, whose kind comes from its\n"
           "extension: .mid (Standard MIDI), .cmp (Composer) or .tdk (Tapedeck). With\n"
           "--playlist it writes a Jukebox playlist naming the songs by their DOS paths,\n"
           "for example C:\\KADENZO3\\DEMO1.MID.\n";
}

std::string Lower(std::string text) {
    for (char& c : text) {
        // tolower is undefined for negative values other than EOF, and a path byte above 127 may
        // be negative as a plain char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Prints the reason itself, so callers need only turn false into exit status 1.
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string why;
    if (!win16::WriteWholeFile(path, bytes, why)) {
        std::cerr << "kadenzo-score: " << why << "\n";
        return false;
    }
    return true;
}

// argv[2] is the playlist to write and the DOS paths start at argv[3], hence the minimum of 4.
// Exit status 2 means wrong usage, 1 a failure in the work.
int Playlist(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "kadenzo-score: --playlist needs OUTPUT.JKB and at least one DOS path; try "
                     "--help\n";
        return 2;
    }
    std::vector<std::string> paths(argv + 3, argv + argc);
    std::string why;
    std::vector<uint8_t> bytes = score::WritePlaylist(paths, &why);
    // An empty result means refusal, for instance over a path of 90 characters. Returning here
    // leaves an existing OUTPUT untouched.
    if (bytes.empty()) {
        std::cerr << "kadenzo-score: " << why << "\n";
        return 1;
    }
    return WriteWhole(argv[2], bytes) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Options are recognised only as the first argument, and before the count is checked, since
    // --help and --version stand alone. Anywhere later the same word is taken as an output name.
    if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        Usage(std::cout);
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "--version") {
        std::cout << "kadenzo-score " << KADENZO_VERSION << "\n";
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "--playlist") {
        return Playlist(argc, argv);
    }
    if (argc < 3) {
        std::cerr << (argc < 2 ? "kadenzo-score: a SCORE and at least one OUTPUT are needed"
                               : "kadenzo-score: at least one OUTPUT is needed after the SCORE")
                  << "; try --help\n";
        return 2;
    }

    const std::string source = argv[1];
    // Opened as the layer opens every outside input: close-on-exec, and a FIFO or a device
    // refused at once instead of waited on.
    win16::InputFile input = win16::OpenInputFile(source, O_RDONLY);
    if (input.fd < 0) {
        std::cerr << "kadenzo-score: cannot read " << source << ": "
                  << (input.notRegular ? "it is not a regular file" : std::strerror(input.error))
                  << "\n";
        return 1;
    }
    struct stat info {};
    // The limit is applied before the buffer is allocated. The unsigned cast also turns a negative
    // size into a huge one, which is refused.
    if (::fstat(input.fd, &info) != 0 || static_cast<std::uintmax_t>(info.st_size) > LargestScore) {
        std::cerr << "kadenzo-score: " << source << " is " << info.st_size
                  << " bytes, too large for a score\n";
        ::close(input.fd);
        return 1;
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    // A read may return less than asked or be interrupted, so it is repeated until the size found
    // by fstat is reached. Bytes appended to the file after that are not read.
    while (done < text.size()) {
        ssize_t got = ::read(input.fd, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(input.fd);
    // A read error and a file that shrank meanwhile both end up here, so a partial score is never
    // parsed. An empty file passes and goes to the parser as empty text.
    if (done != text.size()) {
        std::cerr << "kadenzo-score: cannot read " << source << "\n";
        return 1;
    }

    auto parsed = score::ParseScore(text);
    // The first defect is the failure itself and the others are in its list, so both must be
    // printed to report them all. No output has been touched yet.
    if (auto* failure = std::get_if<score::ParseError>(&parsed)) {
        std::cerr << source << ": " << failure->Text() << "\n";
        for (const score::ParseError& more : failure->more) {
            std::cerr << source << ": " << more.Text() << "\n";
        }
        return 1;
    }
    // Refers into parsed, which must stay alive and unchanged until the last file is written.
    const score::Score& song = std::get<score::Score>(parsed);

    // Check every output name before writing any, so a typo writes nothing.
    for (int i = 2; i < argc; ++i) {
        // Lower case serves only the comparison: Song.MID is accepted and written under that name.
        // A file called just .mid has no extension to the library and is refused.
        std::string extension = Lower(std::filesystem::path(argv[i]).extension().string());
        if (extension != ".mid" && extension != ".cmp" && extension != ".tdk") {
            std::cerr << "kadenzo-score: " << argv[i]
                      << ": the output's extension must be .mid, .cmp or .tdk\n";
            return 2;
        }
    }
    for (int i = 2; i < argc; ++i) {
        std::string extension = Lower(std::filesystem::path(argv[i]).extension().string());
        // Whatever is neither .mid nor .cmp becomes Tapedeck, which holds only because the loop
        // above let nothing but .tdk remain. A new kind has to be added in both loops.
        std::vector<uint8_t> bytes = extension == ".mid"   ? score::WriteMidi(song)
                                     : extension == ".cmp" ? score::WriteComposer(song)
                                                           : score::WriteTapedeck(song);
        // Stops at the first failure; outputs already written stay in place.
        if (!WriteWhole(argv[i], bytes)) {
            return 1;
        }
    }
    return 0;
}
