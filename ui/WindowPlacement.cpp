/*
 * Works out where a window opens so that it stays inside a given room. PlaceWindow first limits
 * the client size so that client plus frame margins fit, then places the whole frame: at a
 * requested point, else beside an anchor, else centred. The client rectangle is derived last, from
 * the final frame.
 */
#include "ui/WindowPlacement.h"

#include <algorithm>

namespace ui {

bool Rect::contains(const Rect& inner) const {
    // Shared edges count as inside, so a window flush with the room's border still fits.
    return inner.x >= x && inner.y >= y && inner.right() <= right() && inner.bottom() <= bottom();
}

namespace {

// The start of a length placed at `start`, moved as little as it takes to
// lie in the room's span, or at the span's start when it is longer.
int Clamped(int start, int length, int roomStart, int roomLength) {
    // The outer max must come last: length 120 in a room from 0 to 100 gives at most -20, then 0.
    return std::max(roomStart, std::min(start, roomStart + roomLength - length));
}

Rect BesideOrOver(int width, int height, const Rect& anchor, const Rect& room) {
    const int alongX = Clamped(anchor.x, width, room.x, room.width);
    const int alongY = Clamped(anchor.y, height, room.y, room.height);
    // Order is preference: right, left, below, above.
    const Rect beside[] = {
        {anchor.right(), alongY, width, height},
        {anchor.x - width, alongY, width, height},
        {alongX, anchor.bottom(), width, height},
        {alongX, anchor.y - height, width, height},
    };
    for (const Rect& place : beside)
        if (room.contains(place)) return place;
    return {alongX, alongY, width, height};
}

}  // namespace

Placement PlaceWindow(const PlacementRequest& request) {
    const Rect& room = request.room;
    const FrameMargins& m = request.frame;
    // The inner max keeps std::clamp's upper bound from falling below 0 when the margins exceed
    // the room.
    const int clientWidth =
        std::clamp(request.clientWidth, 0, std::max(0, room.width - m.left - m.right));
    const int clientHeight =
        std::clamp(request.clientHeight, 0, std::max(0, room.height - m.top - m.bottom));
    const int width = clientWidth + m.left + m.right;
    const int height = clientHeight + m.top + m.bottom;
    Rect frame;
    if (request.at)
        frame = {Clamped(request.at->x, width, room.x, room.width),
                 Clamped(request.at->y, height, room.y, room.height), width, height};
    else if (request.anchor)
        frame = BesideOrOver(width, height, *request.anchor, room);
    else
        frame = {room.x + (room.width - width) / 2, room.y + (room.height - height) / 2, width,
                 height};
    return {frame, {frame.x + m.left, frame.y + m.top, clientWidth, clientHeight}};
}

}  // namespace ui
