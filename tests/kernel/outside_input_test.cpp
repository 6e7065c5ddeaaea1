// Every way the kernel opens a file that comes from outside, met with a FIFO, a device node, a
// socket or a folder where the file should be: each call answers at once, with the error it
// gives for a file that is not there, and leaves the node as it was.
#include "fixtures/special_files.h"
#include "fixtures/temp_root.h"
#include "kernel/host.h"
#include "kernel/kernel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Asks lstat rather than stat, so a symbolic link put in the node's place would show as a link and
// not as its target. Gives 0 when nothing is there, which matches no real file type, so a deleted
// node also fails the comparison with its earlier type.
mode_t TypeAt(const std::string& hostPath) {
    struct stat info;
    return ::lstat(hostPath.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

} // namespace

TEST(OutsideInput, ANonRegularFileIsRefusedAtOnce) {
    struct Call {
        const char* what;
        const char* dosPath;
        // Makes the call and tells what is wrong with its answer ("" when it is right).
        std::function<std::string(const char* dosPath)> check;
    };
    // Each check hands its complaint back as text instead of asserting, so the loop below can
    // judge every call in one place, under a trace that names the call and the node.
    const Call calls[] = {
        {"OpenFile OF_READ", "C:\\KADENZO3\\SONG.MID",
         [](const char* path) {
             OFSTRUCT of;
             // Filled with junk so that the 2 (file not found) can only come from the call itself,
             // not from what the struct held before.
             std::memset(&of, '#', sizeof of);
             HFILE file = OpenFile(path, &of, OF_READ);
             return file == HFILE_ERROR && of.nErrCode == 2
                        ? std::string()
                        : "error " + std::to_string(of.nErrCode);
         }},
        {"OpenFile OF_EXIST", "C:\\KADENZO3\\K3.INI",
         [](const char* path) {
             OFSTRUCT of{};
             return OpenFile(path, &of, OF_EXIST) == HFILE_ERROR && of.nErrCode == 2
                        ? std::string()
                        : "error " + std::to_string(of.nErrCode);
         }},
        {"OpenFile OF_WRITE", "C:\\KADENZO3\\OUT.WAV",
         [](const char* path) {
             OFSTRUCT of{};
             return OpenFile(path, &of, OF_WRITE) == HFILE_ERROR ? std::string() : "opened";
         }},
        {"_lopen", "C:\\KADENZO3\\SONG.CMP",
         [](const char* path) {
             return _lopen(path, READ) == HFILE_ERROR ? std::string() : "opened";
         }},
        {"GetPrivateProfileString", "C:\\WINDOWS\\CONTROL.INI",
         [](const char* path) {
             // Starts as eight '#', so a call that never copies the default is reported as "read
             // ########".
             char value[16] = "########";
             GetPrivateProfileString("Kadenzo", "SONG", "none", value, sizeof value, path);
             return std::string(value) == "none" ? std::string() : std::string("read ") + value;
         }},
        {"WritePrivateProfileString", "C:\\WINDOWS\\CONTROL.INI",
         [](const char* path) {
             return WritePrivateProfileString("Kadenzo", "SONG", "X", path) == FALSE ? std::string()
                                                                                     : "written";
         }},
        {"LoadLibrary", "C:\\KADENZO3\\K3_MULTI.DLL",
         [](const char* path) {
             HINSTANCE result = LoadLibrary(path);
             return result == 2 ? std::string() : "result " + std::to_string(result);
         }},
        {"WinExec", "C:\\WINDOWS\\STARS.SCR",
         [](const char* path) {
             // WinExec takes program and arguments in one string, here "C:\WINDOWS\STARS.SCR -s",
             // while the node stands at the path alone.
             UINT result = WinExec((std::string(path) + " -s").c_str(), 1);
             return result == 2 ? std::string() : "result " + std::to_string(result);
         }},
    };
    for (NodeKind kind :
         {NodeKind::Fifo, NodeKind::CharDevice, NodeKind::Socket, NodeKind::Directory}) {
        for (const Call& call : calls) {
            SCOPED_TRACE(std::string(call.what) + " on a " + NodeKindName(kind));
            // A fresh root for each pair of node and call, so no call meets what an earlier one
            // left behind.
            TempRoot temp;
            temp.MakeDirectory("C:\\KADENZO3");
            std::string host = temp.HostPath(call.dosPath);
            if (std::optional<std::string> why = MakeNode(host, kind)) {
                // Only a device node may fail to be made, and only without root; any other failure
                // ends the test instead of passing as a skipped row.
                ASSERT_TRUE(kind == NodeKind::CharDevice && geteuid() != 0) << *why;
                std::printf("row skipped: %s; only root may make a device node\n", why->c_str());
                continue;
            }
            // Taken before the call: a profile write that renamed a new file over a FIFO would
            // turn S_IFIFO into S_IFREG.
            mode_t type = TypeAt(host);
            // Not empty, so a check that never ran or never finished fails below.
            std::string wrong = "not called";
            EXPECT_TRUE(ReturnsWithoutBlocking([&] { wrong = call.check(call.dosPath); }, host))
                << "blocked";
            EXPECT_EQ(wrong, "");
            EXPECT_EQ(TypeAt(host), type) << "the node was replaced";
            // A call that opens the node, sees its type and refuses it must also give its handle
            // back.
            EXPECT_EQ(win16::OpenFiles(), 0u);
        }
    }
}
