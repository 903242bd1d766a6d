// Where a window's frame goes on the desktop, the window manager's title bar
// and borders counted: wholly in the screen's work area, at the scales a
// 1366x768 screen is used at.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "ui/WindowPlacement.h"

namespace {

using ui::FrameMargins;
using ui::PlacementRequest;
using ui::PlaceWindow;
using ui::Point;
using ui::Rect;

std::string Text(const Rect& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + " at " + std::to_string(r.x) +
           "," + std::to_string(r.y);
}

// A 1366x768 screen at a scale, in logical pixels, less a top panel.
Rect WorkArea(double scale) {
    // The work area's height is the rounded screen height less this rounded panel, so the two
    // together fill the screen exactly: at scale 1.5 a panel of 19 leaves 911x493, at scale 2 a
    // panel of 14 leaves 683x370.
    const int panel = static_cast<int>(std::lround(28 / scale));
    return {0, panel, static_cast<int>(std::lround(1366 / scale)),
            static_cast<int>(std::lround(768 / scale)) - panel};
}

// A title bar and borders as a window manager draws them at a scale.
FrameMargins Frame(double scale) {
    // Each margin is rounded by itself to whole logical pixels, halves away from zero: the title
    // bar's 37 pixels become 25 at scale 1.5, and 18.5, so 19, at scale 2.
    const auto px = [scale](int pixels) { return static_cast<int>(std::lround(pixels / scale)); };
    return {px(2), px(37), px(2), px(2)};
}

// The client rectangle a frame must hold, worked out here apart from PlaceWindow so that its two
// results can be checked against each other. With the margins of scale 1, a frame of 360x241 holds
// a client of 356x202.
Rect Inside(const Rect& frame, const FrameMargins& m) {
    return {frame.x + m.left, frame.y + m.top, frame.width - m.left - m.right,
            frame.height - m.top - m.bottom};
}

struct Wanted {
    int width;
    int height;
};

// The client sizes of the programs' windows, from small to larger than the
// smallest work area.
constexpr Wanted wantedSizes[] = {{356, 202}, {428, 296}, {560, 562},
                                  {688, 585}, {734, 541}, {1400, 800}};
constexpr double scales[] = {1, 1.5, 2};

// One way to ask for a position: a point for the frame's top left corner, or another window's
// frame to open beside. The table sets at most one of the two; with neither, the middle of the
// room is meant.
struct Asked {
    const char* what;
    std::optional<Point> at;
    std::optional<Rect> anchor;
};

// Some of these cannot be granted as they stand. At scale 1 the work area begins at y 28, so a
// frame asked for at y -30, or level with the anchor at y 0, has to come down.
const Asked askedPlaces[] = {
    {"the middle", std::nullopt, std::nullopt},
    {"a place above the screen", Point{40, -30}, std::nullopt},
    {"a place past the bottom right", Point{5000, 5000}, std::nullopt},
    {"a place on the screen", Point{30, 60}, std::nullopt},
    {"beside an anchor at the top left", std::nullopt, Rect{0, 0, 300, 200}},
    {"beside an anchor in the middle", std::nullopt, Rect{200, 150, 260, 160}},
};

// Crosses 3 scales, 6 sizes and 6 requests, 108 cases, since a size that fits at one scale is too
// large at another: 688x585 fits at scale 1 but neither its width nor its height does at scale 2.
TEST(WindowPlacement, TheFrameLiesInTheWorkAreaAndTheClientInTheFrame) {
    for (const double scale : scales)
        for (const Wanted wanted : wantedSizes)
            for (const Asked& asked : askedPlaces) {
                SCOPED_TRACE("scale " + std::to_string(scale) + ", " +
                             std::to_string(wanted.width) + "x" + std::to_string(wanted.height) +
                             ", " + asked.what);
                const Rect room = WorkArea(scale);
                const FrameMargins frame = Frame(scale);
                const ui::Placement placed = PlaceWindow({.room = room,
                                                          .frame = frame,
                                                          .clientWidth = wanted.width,
                                                          .clientHeight = wanted.height,
                                                          .at = asked.at,
                                                          .anchor = asked.anchor});
                EXPECT_TRUE(room.contains(placed.frame))
                    << Text(placed.frame) << " outside " << Text(room);
                EXPECT_EQ(placed.client, Inside(placed.frame, frame));
                // The client is as wanted, or as large as the room leaves it.
                EXPECT_EQ(placed.client.width,
                          std::min(wanted.width, room.width - frame.left - frame.right));
                // Width and height are limited separately, not in proportion. At scale 2 the
                // room's 370 less margins of 19 and 1 leaves 350, so 560x562 becomes 560x350.
                EXPECT_EQ(placed.client.height,
                          std::min(wanted.height, room.height - frame.top - frame.bottom));
            }
}

TEST(WindowPlacement, APlaceAboveTheScreenComesDownUntilTheTitleBarIsOnIt) {
    for (const double scale : scales) {
        SCOPED_TRACE(scale);
        const Rect room = WorkArea(scale);
        const FrameMargins frame = Frame(scale);
        // At scale 1 this asks for y -9, the work area's 28 less the title bar's 37. Left there,
        // the client would begin exactly at the work area's top with the title bar out of reach
        // above it; instead the frame goes to 28 and the client to 65.
        const ui::Placement placed = PlaceWindow({.room = room,
                                                  .frame = frame,
                                                  .clientWidth = 300,
                                                  .clientHeight = 200,
                                                  .at = Point{room.x + 50, room.y - frame.top}});
        EXPECT_EQ(placed.frame.y, room.y);
        EXPECT_EQ(placed.client.y, room.y + frame.top);
        // Only the direction that does not fit is corrected; the x asked for stays.
        EXPECT_EQ(placed.frame.x, room.x + 50);
    }
}

TEST(WindowPlacement, APlaceThatFitsIsKept) {
    const Rect room = WorkArea(1);
    // With its margins the frame is 304x239 and asked for at 100,98, so it ends at 404,337, well
    // within the room, and nothing may shift it.
    const ui::Placement placed = PlaceWindow({.room = room,
                                              .frame = Frame(1),
                                              .clientWidth = 300,
                                              .clientHeight = 200,
                                              .at = Point{room.x + 100, room.y + 70}});
    EXPECT_EQ(placed.frame.x, room.x + 100);
    EXPECT_EQ(placed.frame.y, room.y + 70);
}

TEST(WindowPlacement, BesideTheAnchorsFrameWhereThereIsRoom) {
    for (const double scale : scales) {
        SCOPED_TRACE(scale);
        const Rect room = WorkArea(scale);
        const FrameMargins frame = Frame(scale);
        // Flush with the room's top left corner, the anchor leaves space only to its right and
        // below. Both are large enough at each scale, so the checks also fix the order of choice:
        // right comes before below.
        const Rect anchor{room.x, room.y, 300, 200};
        const ui::Placement placed = PlaceWindow({.room = room,
                                                  .frame = frame,
                                                  .clientWidth = 200,
                                                  .clientHeight = 150,
                                                  .anchor = anchor});
        EXPECT_EQ(placed.frame.x, anchor.right());
        EXPECT_EQ(placed.frame.y, anchor.y);
    }
}

TEST(WindowPlacement, OverTheAnchorWhereNoSideHasRoom) {
    const Rect room = WorkArea(2);
    // Leaves 100 free at the left and right and 50 above and below, while the frame is 252x170, so
    // no side can take it. It then shares the anchor's top left corner, where it still fits in the
    // room.
    const Rect anchor{room.x + 100, room.y + 50, room.width - 200, room.height - 100};
    const ui::Placement placed = PlaceWindow({.room = room,
                                              .frame = Frame(2),
                                              .clientWidth = 250,
                                              .clientHeight = 150,
                                              .anchor = anchor});
    EXPECT_EQ(placed.frame.x, anchor.x);
    EXPECT_EQ(placed.frame.y, anchor.y);
}

TEST(WindowPlacement, WithoutAPlaceInTheMiddleOfTheRoom) {
    const Rect room = WorkArea(1.5);
    const ui::Placement placed =
        PlaceWindow({.room = room, .frame = Frame(1.5), .clientWidth = 300, .clientHeight = 200});
    // Compares doubled centres to stay in whole numbers. The difference of 1 allows for an odd
    // remainder: 911 less a frame width of 302 leaves 609, which cannot be split evenly.
    EXPECT_LE(std::abs(2 * placed.frame.x + placed.frame.width - (2 * room.x + room.width)), 1);
    EXPECT_LE(std::abs(2 * placed.frame.y + placed.frame.height - (2 * room.y + room.height)), 1);
}

}  // namespace
