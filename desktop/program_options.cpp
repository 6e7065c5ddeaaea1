/*
 * Lets the first argument alone decide the outcome: every path through the loop's body returns, so
 * `--help --bogus` prints the help and yields 0.
 */
#include "program_options.h"

#include "log/problem_log.h"

#include <cstdio>
#include <string_view>

namespace win16 {

std::optional<int> AnswerProgramOptions(int argc, char** argv, const char* program,
                                        const char* version, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (option == "--version") {
            std::printf("%s %s\n", program, version);
            return 0;
        }
        kadenzo::SayProblem("%s: unknown argument %s; see %s --help\n", program, argv[i], program);
        return 2;
    }
    // Reached only when there are no arguments, an argc of 0 included; even an empty argument is
    // refused above.
    return std::nullopt;
}

} // namespace win16
