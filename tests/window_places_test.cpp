// Where the windows were left, kept in a file beside the settings file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "ui/WindowPlaces.h"

namespace {

using ui::Rect;
using ui::Screen;
using ui::WindowPlace;
using ui::WindowPlaces;

// Binary mode writes line ends and zero bytes just as given. The stream is a temporary, closed at
// the end of the statement, so the text is in the file before a test reads it.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The folder and the base name stay, spaces included, and whatever extension the settings file has
// gives way to "-windows.txt".
TEST(WindowPlacesPath, BesideTheSettingsFileNamedForIt) {
    const struct {
        std::string settings;
        std::string places;
    } cases[] = {
        {"/home/op/.config/kelvane/Kelvane.ini", "/home/op/.config/kelvane/Kelvane-windows.txt"},
        {"/tmp/band 40m.ini", "/tmp/band 40m-windows.txt"},
        {"relative/other.settings", "relative/other-windows.txt"},
        {"Kelvane.ini", "Kelvane-windows.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::WindowPlacesPath(c.settings), c.places) << c.settings;
}

// The places cover what the text form must carry through: a negative x, spaces and brackets in a
// screen's name, and an empty screen name.
TEST(WindowPlaces, WhatIsRememberedIsThereAtTheNextStart) {
    TempDir dir;
    const std::string path = ui::WindowPlacesPath(dir.file("Kelvane.ini"));
    const std::map<std::string, WindowPlace> left = {
        {"Kelvane 2", {.x = -1200, .y = 40, .width = 356, .height = 202, .screen = "DP-1"}},
        {"Setup", {.x = 300, .y = 0, .width = 560, .height = 700, .screen = "HDMI 2 (left)"}},
        {"About Kelvane", {.x = 0, .y = 900, .width = 428, .height = 296, .screen = ""}},
    };
    {
        WindowPlaces places(path);
        for (const auto& [window, place] : left) places.Remember(window, place);
        // Remembered again elsewhere: the last place counts.
        places.Remember("Setup", {.x = 310, .y = 5, .width = 580, .height = 650, .screen = "DP-1"});
    }
    // A second object, made after the first is gone, can know the places only from the file.
    WindowPlaces again(path);
    for (const auto& [window, place] : left) {
        const WindowPlace expected =
            window == "Setup" ? WindowPlace{310, 5, 580, 650, "DP-1"} : place;
        EXPECT_EQ(again.PlaceOf(window), expected) << window;
    }
    EXPECT_EQ(again.PlaceOf("EEPROM Editor"), std::nullopt);
    // The same round trip through text alone, with no file; here Setup has its first place, as the
    // map was never changed.
    EXPECT_EQ(ui::ReadWindowPlaces(ui::WindowPlacesText(left)), left);
}

// Neither config nor kelvane exists in the temporary folder, so both levels have to be made before
// the file can be written.
TEST(WindowPlaces, TheFolderIsMadeWhereThereIsNoneYet) {
    TempDir dir;
    const std::string path = dir.file("config/kelvane/Kelvane-windows.txt");
    const WindowPlace place{.x = 1, .y = 2, .width = 3, .height = 4, .screen = "s"};
    WindowPlaces(path).Remember("Setup", place);
    EXPECT_EQ(WindowPlaces(path).PlaceOf("Setup"), place);
}

// The same window name is used throughout, so only the path keeps the places apart. A settings
// file with no places yet gives none, rather than borrowing those of a neighbour.
TEST(WindowPlaces, EachSettingsFileHasPlacesOfItsOwn) {
    TempDir dir;
    const WindowPlace here{.x = 10, .y = 20, .width = 300, .height = 200, .screen = "one"};
    const WindowPlace there{.x = 700, .y = 400, .width = 320, .height = 210, .screen = "one"};
    WindowPlaces(ui::WindowPlacesPath(dir.file("home.ini"))).Remember("Kelvane 2", here);
    WindowPlaces(ui::WindowPlacesPath(dir.file("portable.ini"))).Remember("Kelvane 2", there);
    EXPECT_EQ(WindowPlaces(ui::WindowPlacesPath(dir.file("home.ini"))).PlaceOf("Kelvane 2"), here);
    EXPECT_EQ(WindowPlaces(ui::WindowPlacesPath(dir.file("portable.ini"))).PlaceOf("Kelvane 2"),
              there);
    EXPECT_EQ(WindowPlaces(ui::WindowPlacesPath(dir.file("new.ini"))).PlaceOf("Kelvane 2"),
              std::nullopt);
}

TEST(WindowPlaces, AFileOfNoPlacesGivesNoneAndIsWrittenAnew) {
    // A line reads as name = x y width height screen. These break it one way each: a word for a
    // number, a width of zero, a negative height, a y too large for a 32-bit int, a number too
    // few, no name. The explicit length of 12 keeps the zero byte and what follows it in the
    // string.
    const std::string bad[] = {
        "",
        "garbage without an equals sign\n",
        std::string("Setup = \0\1\2\3", 12),
        "Setup = 10 20 abc 30 screen\n",
        "Setup = 10 20 0 30 screen\n",
        "Setup = 10 20 300 -5 screen\n",
        "Setup = 10 99999999999 300 200 screen\n",
        "Setup = 10 20 300\n",
        " = 10 20 300 200 screen\n",
    };
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        TempDir dir;
        const std::string path = dir.file("Kelvane-windows.txt");
        WriteFile(path, text);
        WindowPlaces places(path);
        EXPECT_EQ(places.PlaceOf("Setup"), std::nullopt);
        const WindowPlace place{.x = 1, .y = 2, .width = 3, .height = 4, .screen = "s"};
        places.Remember("Setup", place);
        // The first object is still alive here, so Remember must have written the file before
        // returning, not left it to the destructor.
        EXPECT_EQ(WindowPlaces(path).PlaceOf("Setup"), place);
    }
}

TEST(WindowPlaces, AGoodLineAmongBadOnesIsKept) {
    TempDir dir;
    const std::string path = dir.file("Kelvane-windows.txt");
    // The lines end in CR LF: a CR left on would make the screen "DP-1\r" and fail the comparison.
    // Setup2, with nothing after its equals sign, must not disturb the Setup line before it.
    WriteFile(path,
              "# a comment = 1 2 3 4\r\nnonsense\r\nSetup = 15 25 560 540 DP-1\r\nSetup2 =\r\n");
    EXPECT_EQ(WindowPlaces(path).PlaceOf("Setup"), (WindowPlace{15, 25, 560, 540, "DP-1"}));
}

TEST(WindowPlaces, WhatIsNoFileNeverFailsAWindow) {
    TempDir dir;
    const std::string folder = dir.file("a folder");
    std::filesystem::create_directory(folder);
    const std::string fifo = dir.file("a fifo");
    // Opening a fifo to read normally waits for a writer, and none ever comes here, so code that
    // opened it like a plain file would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string aFile = dir.file("a file");
    WriteFile(aFile, "not a folder");
    // A path below a plain file can be neither created nor opened, whatever rights the user
    // running the test has.
    const std::string unwritable = aFile + "/Kelvane-windows.txt";
    for (const std::string& path : {folder, fifo, unwritable}) {
        SCOPED_TRACE(path);
        WindowPlaces places(path);
        EXPECT_EQ(places.PlaceOf("Setup"), std::nullopt);
        const WindowPlace place{.x = 1, .y = 2, .width = 3, .height = 4, .screen = "s"};
        EXPECT_NO_THROW(places.Remember("Setup", place));
        // Kept for this run, though the file could not take it.
        EXPECT_EQ(places.PlaceOf("Setup"), place);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// Two screens side by side, the right one lower and with a panel on top.
const std::vector<Screen> twoScreens = {
    {"left", Rect{0, 0, 1366, 768}},
    {"right", Rect{1366, 128, 1920, 1052}},
};

// The place lies wholly on the left screen, yet the name decides: position counts only when no
// attached screen has that name.
TEST(ScreenOfPlace, TheScreenItWasOnWhileItIsAttached) {
    EXPECT_EQ(ui::ScreenOfPlace(
                  {.x = 100, .y = 100, .width = 300, .height = 200, .screen = "right"}, twoScreens),
              1u);
}

TEST(ScreenOfPlace, ElseTheOneShowingMostOfIt) {
    // Spans x 1166 to 1466 over the border at 1366: 200 wide on the left screen, 100 on the right.
    // The next place, from 1300 to 1600, has 66 and 234.
    const WindowPlace across{.x = 1166, .y = 300, .width = 300, .height = 200, .screen = "gone"};
    EXPECT_EQ(ui::ScreenOfPlace(across, twoScreens), 0u);
    const WindowPlace mostlyRight{
        .x = 1300, .y = 300, .width = 300, .height = 200, .screen = "gone"};
    EXPECT_EQ(ui::ScreenOfPlace(mostlyRight, twoScreens), 1u);
}

// Each place touches neither screen, so the gap to it decides. The third is 432 below the left
// screen; the right one is only 20 away in height but 866 in width, so the left is nearer.
TEST(ScreenOfPlace, ElseTheNearest) {
    const struct {
        WindowPlace place;
        std::size_t screen;
    } cases[] = {
        {{.x = -900, .y = 100, .width = 300, .height = 200, .screen = "gone"}, 0},
        {{.x = 4000, .y = 500, .width = 300, .height = 200, .screen = "gone"}, 1},
        {{.x = 200, .y = 1200, .width = 300, .height = 200, .screen = "gone"}, 0},
        {{.x = 2500, .y = -800, .width = 300, .height = 200, .screen = "gone"}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::ScreenOfPlace(c.place, twoScreens), c.screen)
            << c.place.x << "," << c.place.y;
}

// A place on no screen now ends wholly on the one it goes to, at most as
// large as its work area.
TEST(ScreenOfPlace, APlaceOnNoScreenIsMovedOntoOne) {
    const WindowPlace lost{.x = 9000, .y = -4000, .width = 2500, .height = 300, .screen = "gone"};
    // The result is used as an index unchecked, so even a place far from both screens must yield a
    // valid one.
    const Screen& on = twoScreens[ui::ScreenOfPlace(lost, twoScreens)];
    const ui::FrameMargins frame{2, 30, 2, 2};
    const ui::Placement placed = ui::PlaceWindow({.room = on.workArea,
                                                  .frame = frame,
                                                  .clientWidth = lost.width,
                                                  .clientHeight = lost.height,
                                                  .at = ui::Point{lost.x, lost.y}});
    EXPECT_TRUE(on.workArea.contains(placed.frame));
    // The width of 2500 is cut to the work area's, borders included, while the height of 300, 332
    // with its margins, fits and is kept.
    EXPECT_EQ(placed.frame.width, on.workArea.width);
    EXPECT_EQ(placed.client.height, lost.height);
}

}  // namespace
