// Which SoundFont the driver plays when K3.INI names none: a table of what two font folders hold.
#include "fixtures/temp_folder.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(Settings, WithoutASoundFontKeyTheDefaultsComeFirstThenTheOtherInstalledFonts) {
    const struct Row {
        int line;
        std::vector<std::string> files; // "sf2/..." or "sf3/..."; "->" makes a dangling link
        std::string chosen;
    } rows[] = {
        {1, {"sf2/default-GM.sf2", "sf3/default-GM.sf3", "sf2/A.sf2"}, "sf2/default-GM.sf2"},
        {2, {"sf3/default-GM.sf3", "sf2/A.sf2"}, "sf3/default-GM.sf3"},
        {3, {"sf2/default-GM.sf2->gone", "sf3/default-GM.sf3"}, "sf3/default-GM.sf3"},
        {4, {"sf2/TimGM6mb.sf2", "sf2/FluidR3_GM.sf2", "sf3/A.sf3"}, "sf2/FluidR3_GM.sf2"},
        {5, {"sf2/notes.txt", "sf2/B.DLS", "sf3/A.sf3"}, "sf2/B.DLS"},
        {6, {"sf2/A.sf2->gone", "sf2/readme", "sf3/Z.sf3"}, "sf3/Z.sf3"},
        {7, {"sf2/sub.sf2/"}, "sf2/default-GM.sf2"}, // a folder is no font
        {8, {}, "sf2/default-GM.sf2"},               // none: the one the complaint names
    };
    for (const Row& row : rows) {
        const TempFolder root("k3-fonts");
        fs::create_directories(root / "sf2");
        fs::create_directories(root / "sf3");
        for (const std::string& file : row.files) {
            if (const std::size_t arrow = file.find("->"); arrow != std::string::npos) {
                fs::create_symlink(root / file.substr(arrow + 2), root / file.substr(0, arrow));
            } else if (file.back() == '/') {
                fs::create_directories(root / file);
            } else {
                std::ofstream(root / file) << "font";
            }
        }
        EXPECT_EQ(k3::InstalledSoundFont((root / "sf2").string(), (root / "sf3").string()),
                  (root / row.chosen).string())
            << "row " << row.line;
    }
    // A folder that is not there is passed by.
    const TempFolder root("k3-fonts");
    fs::create_directories(root / "sf3");
    std::ofstream(root / "sf3/default-GM.sf3") << "font";
    EXPECT_EQ(k3::InstalledSoundFont((root / "none").string(), (root / "sf3").string()),
              (root / "sf3/default-GM.sf3").string());
}
