#pragma once
// What the fuzz targets share: a check that stops the run where it fails,
// and the input read a byte at a time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

inline void Check(bool holds) {
    if (!holds) __builtin_trap();
}

// Writes `text` as the whole of the file at `path`; any failure stops the run.
inline void WriteFile(const std::string& path, std::string_view text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr);
    Check(std::fwrite(text.data(), 1, text.size(), file) == text.size());
    Check(std::fclose(file) == 0);
}

// Past its end the input reads as zeros, so a short input still makes a whole case.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    // Two bytes, the first the high one.
    int word() {
        const int high = next();
        return high << 8 | next();
    }
    // A byte's worth of length, at most `most`, then that many bytes, fewer at the end.
    std::string text(std::size_t most) {
        const std::size_t wanted = next() % (most + 1);
        const std::size_t length = std::min(wanted, size_ - at_);
        std::string taken(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return taken;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};
