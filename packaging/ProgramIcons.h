#pragma once
// The window programs' icons, compiled in from the kelvane_icon and
// moravel_icon libraries.
constexpr const char* KelvaneIconPath = ":/icons/kelvane.png";
constexpr const char* MoravelIconPath = ":/icons/moravel.png";
