#pragma once
#include <string>

// `text` for one line a person reads: line ends, tabs and other control
// characters, and bytes that are not UTF-8, written as escapes ("\n", "\t",
// "\x1B"), so that no text from a device, a peer or a file can move the
// cursor or fake a line. Letters of any language stay as they are.
std::string EscapedText(const std::string& text);
