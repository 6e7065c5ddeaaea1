/*
 * Checks whether the program a setting names can run here, and returns an empty string or the
 * reason with a remedy. The checks go from the path's form to the file's contents, and the first
 * problem found decides the message.
 */
#include "setup/companion_problem.h"

#include "kernel/root.h"
#include "savers/saver_file.h"

std::string CompanionProblem(const std::string& setting) {
    // Arguments are cut off at the first blank; without one, npos keeps the whole setting. A
    // leading blank leaves nothing, which counts as no problem.
    const std::string program = setting.substr(0, setting.find_first_of(" \t"));
    if (program.empty()) {
        return {};
    }
    auto withFix = [](const std::string& reason) { return reason + "; " + CompanionFix; };
    if (program[0] == '/') {
        return "it is a host path; SCREEN takes a DOS path (here Z:" + program +
               " with \\ for /), or " + CompanionFix;
    }
    const std::optional<win16::FoundFile> file = win16::FindFile(program.c_str());
    if (!file) {
        return withFix("the file does not exist");
    }
    if (std::optional<std::string> interpreter = win16::MissingInterpreter(file->hostPath)) {
        return "it runs a script whose interpreter " + *interpreter +
               " is missing or cannot run; install it, or " + CompanionFix;
    }
    if (win16::IdentifyProgram(file->hostPath).kind != win16::ProgramKind::Unusable) {
        return {};
    }
    // Reached only for unusable files, so a readable saver file here points to its runner as the
    // cause.
    if (std::optional<win16::ProgramFile> saver = win16::ReadSaverFileFields(file->hostPath)) {
        return "it names the host program " + saver->runner +
               ", which is missing or cannot run (was it uninstalled?); install it again, or " +
               CompanionFix;
    }
    return withFix("it is no program or screen saver that runs here (a text file?)");
}
