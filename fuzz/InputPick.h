#pragma once
// For targets whose costliest work no short run could afford on every
// input: a hash of all of an input's bytes picks one input in `share`, so
// that any change of the input moves its pick.
#include <cstddef>
#include <cstdint>

inline bool Picked(const std::uint8_t* data, std::size_t size, std::uint32_t share) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash % share == 0;
}
