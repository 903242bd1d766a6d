/*
 * Turns remembered window places into lines of text and back, picks a screen for a place, and
 * keeps a map of places in step with its file. The constructor reads the file once; from then on
 * PlaceOf answers from memory, and Remember changes the map first and then rewrites the whole file
 * from it. Writing and reading apply the same test to a window's name, so no line is written whose
 * name would be refused on reading.
 */
#include "ui/WindowPlaces.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "common/AppError.h"
#include "common/FileText.h"

namespace ui {

namespace {

// Farther than any desktop reaches: a number beyond it is no place.
constexpr int FarthestPixel = 1 << 20;

// Each side is tested before multiplying, since two negative sides would give a positive area.
// Edges that only touch count as 0.
long long OverlapArea(const Rect& a, const Rect& b) {
    const long long width = std::min(a.right(), b.right()) - std::max(a.x, b.x);
    const long long height = std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
    return width > 0 && height > 0 ? width * height : 0;
}

// The gap on an axis is 0 where the spans meet or overlap: a frame starting at x 2000 beside a
// screen ending at 1920 gives dx 80. The squares can outgrow an int.
long long SquaredDistance(const Rect& a, const Rect& b) {
    const long long dx = std::max({0, a.x - b.right(), b.x - a.right()});
    const long long dy = std::max({0, a.y - b.bottom(), b.y - a.bottom()});
    return dx * dx + dy * dy;
}

bool IsWindowName(const std::string& name) {
    return !name.empty() && name.find_first_of("=\r\n") == std::string::npos &&
           name.front() != '#' && name.front() != ' ' && name.back() != ' ';
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "-50 20 800 600 Left one" gives the screen "Left one"; without a name the screen stays empty.
// Negative positions are valid, but a size must be at least 1.
std::optional<WindowPlace> ReadPlace(const std::string& text) {
    std::istringstream in(text);
    WindowPlace place;
    if (!(in >> place.x >> place.y >> place.width >> place.height)) return std::nullopt;
    const auto within = [](int v, int least) { return v >= least && v <= FarthestPixel; };
    if (!within(place.x, -FarthestPixel) || !within(place.y, -FarthestPixel) ||
        !within(place.width, 1) || !within(place.height, 1))
        return std::nullopt;
    std::getline(in, place.screen);
    place.screen = Trimmed(place.screen);
    return place;
}

}  // namespace

std::size_t ScreenOfPlace(const WindowPlace& place, const std::vector<Screen>& screens) {
    const auto named = std::find_if(screens.begin(), screens.end(),
                                    [&](const Screen& s) { return s.name == place.screen; });
    if (named != screens.end()) return static_cast<std::size_t>(named - screens.begin());
    const Rect frame{place.x, place.y, place.width, place.height};
    std::size_t best = 0;
    for (std::size_t i = 1; i < screens.size(); ++i) {
        const long long overlap = OverlapArea(frame, screens[i].workArea);
        const long long bestOverlap = OverlapArea(frame, screens[best].workArea);
        // Distance decides only while neither screen shows any of the frame. Strict comparisons
        // leave a tie with the earlier screen.
        if (overlap > bestOverlap || (overlap == 0 && bestOverlap == 0 &&
                                      SquaredDistance(frame, screens[i].workArea) <
                                          SquaredDistance(frame, screens[best].workArea)))
            best = i;
    }
    return best;
}

std::string WindowPlacesPath(const std::string& settingsPath) {
    return CompanionFilePath(settingsPath, "windows");
}

std::string WindowPlacesText(const std::map<std::string, WindowPlace>& places) {
    std::ostringstream out;
    out << "# Window places: window = x y width height screen\n";
    for (const auto& [window, place] : places)
        if (IsWindowName(window))
            out << window << " = " << place.x << ' ' << place.y << ' ' << place.width << ' '
                << place.height << (place.screen.empty() ? "" : " ") << place.screen << '\n';
    return out.str();
}

std::map<std::string, WindowPlace> ReadWindowPlaces(const std::string& text) {
    std::map<std::string, WindowPlace> places;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // A '\r' left on the line would become part of the screen's name, which then matches no
        // attached screen.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string window = Trimmed(line.substr(0, equals));
        // The heading line holds an '=' too; its leading '#' drops it here.
        if (!IsWindowName(window)) continue;
        // Of several valid lines for one window the last wins.
        if (const auto place = ReadPlace(line.substr(equals + 1))) places[window] = *place;
    }
    return places;
}

WindowPlaces::WindowPlaces(std::string path) : path_(std::move(path)) {
    try {
        if (const auto text = ReadRegularFileText(path_)) places_ = ReadWindowPlaces(*text);
    } catch (const AppError&) {
        // What is no file of places leaves every window to open as new.
    }
}

std::optional<WindowPlace> WindowPlaces::PlaceOf(const std::string& window) const {
    const auto found = places_.find(window);
    if (found == places_.end()) return std::nullopt;
    return found->second;
}

void WindowPlaces::Remember(const std::string& window, const WindowPlace& place) {
    // A window without a place compares unequal, so its first place is written.
    if (PlaceOf(window) == place) return;
    places_[window] = place;
    try {
        ReplaceFileMakingFolders(path_, WindowPlacesText(places_));
    } catch (const AppError&) {
        // Not said: see Remember's promise.
    }
}

}  // namespace ui
