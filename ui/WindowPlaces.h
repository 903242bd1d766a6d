#pragma once
// Where a program's windows were left, so that each opens there again: kept
// in a file of its own, one per settings file, so that two runs on two
// settings files each find their windows where they left them.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/WindowPlacement.h"

namespace ui {

// The frame's top-left and the client's size (as the window system's own
// position and size of a window), and the screen it was on.
struct WindowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string screen;
    friend bool operator==(const WindowPlace&, const WindowPlace&) = default;
};

struct Screen {
    std::string name;
    Rect workArea;
};

// The screen a remembered place goes on: the one it was on while a screen
// of that name is attached, else the one that shows most of it, else the
// nearest. `screens` is not empty.
std::size_t ScreenOfPlace(const WindowPlace& place, const std::vector<Screen>& screens);

// The places file beside a settings file: "Kelvane.ini" gives
// "Kelvane-windows.txt" in the same folder.
std::string WindowPlacesPath(const std::string& settingsPath);

// The file's text: a comment, then a line for each window,
// "<window> = <x> <y> <width> <height> <screen>", the screen's name being
// the rest of the line. A window's name has neither '=' nor a line break,
// nor a space or '#' at its start (a comment) or a space at its end.
std::string WindowPlacesText(const std::map<std::string, WindowPlace>& places);
// The places of such a text; a line that is none is left out.
std::map<std::string, WindowPlace> ReadWindowPlaces(const std::string& text);

class WindowPlaces {
public:
    // The places in the file at `path`; none where it is missing, cannot be
    // read or holds no place, which never keeps a window from opening.
    explicit WindowPlaces(std::string path);

    std::optional<WindowPlace> PlaceOf(const std::string& window) const;
    // Writes the file at once, whole, so that a run ended by a kill loses
    // no place remembered before. A file that cannot be written costs the
    // operator a drag at the next start, never a window: it is not said.
    void Remember(const std::string& window, const WindowPlace& place);

private:
    std::string path_;
    std::map<std::string, WindowPlace> places_;
};

}  // namespace ui
