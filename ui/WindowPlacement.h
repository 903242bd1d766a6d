#pragma once
// Where a window opens, in the desktop's logical pixels: the rule alone,
// without a window system, so that it is the same on every desktop. A
// window manager draws a frame (title bar and borders) around the client
// area a program fills; the whole frame must lie in the screen's work area
// (the screen without its panels), or the title bar may land above it.
#include <optional>

namespace ui {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // One past the last column and row.
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool contains(const Rect& inner) const;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// How far the frame reaches past the client area on each side.
struct FrameMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const FrameMargins&, const FrameMargins&) = default;
};

struct PlacementRequest {
    Rect room;  // the work area of the screen the window goes on
    FrameMargins frame;
    int clientWidth = 0;
    int clientHeight = 0;
    // The frame's top-left asked for (a remembered place, or where the
    // window was), moved as little as it takes into the room.
    std::optional<Point> at = {};
    // Else the frame of the window it belongs to: beside it where the room
    // has space (right, left, below, above, slid along that edge), else
    // over it. Without either, the middle of the room.
    std::optional<Rect> anchor = {};
};

struct Placement {
    Rect frame;
    Rect client;
};

// The frame lies wholly in the room; a client too large for it is cut to
// the room less the frame.
Placement PlaceWindow(const PlacementRequest& request);

}  // namespace ui
