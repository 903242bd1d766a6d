#pragma once
// The amateur bands from 160 m to 6 m. Their edges take the three IARU
// regions together, so that a frequency any region allows is in its band;
// 60 m is the band every region shares (5351.5 to 5366.5 kHz).
#include <span>
#include <string_view>

struct Band {
    std::string_view name;  // "20 m"
    double lowestHz;        // both edges included
    double highestHz;
    double startHz;  // where a first visit tunes: the band's lower edge
};

// From the longest wave to the shortest.
std::span<const Band> AmateurBands();
// The band `hz` lies in; null outside every band.
const Band* BandOf(double hz);
// Null for a name no band has.
const Band* BandNamed(std::string_view name);
