/*
 * Goes through the text once, copying printable ASCII and whole UTF-8 sequences and escaping the
 * rest byte by byte. SequenceAt decides for bytes from 0x80 up: its length is how much to copy,
 * and 0 means the byte is escaped.
 */
#include "common/EscapedText.h"

#include "common/NumberText.h"

namespace {

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none
// (a stray or overlong byte, a cut sequence, a surrogate).
std::size_t SequenceAt(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrower ranges keep out overlong forms, surrogates and values above U+10FFFF: ED A0
        // 80 would be U+D800 and gives 0.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Has to come before the later bytes are read, as a sequence may be cut off by the end of the
    // text.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

std::string EscapedText(const std::string& text) {
    std::string escaped;
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7f) {
            escaped += static_cast<char>(c);
            ++at;
            continue;
        }
        const std::size_t length = c >= 0x80 ? SequenceAt(text, at) : 0;
        // U+0080 to U+009F are control characters too.
        const bool control = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        if (length > 0 && !control) {
            escaped.append(text, at, length);
            at += length;
            continue;
        }
        if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else if (c == '\t')
            escaped += "\\t";
        else
            escaped += "\\x" + HexText(c, 2);
        // Moves on by one byte even within a sequence: C2 85 becomes \xC2, then 85, now a stray
        // byte, becomes \x85.
        ++at;
    }
    return escaped;
}
