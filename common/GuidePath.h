#pragma once
#include <string>

// Where the package installs the guide, seen from the folder of a program
// it installs: "/usr/bin" gives "/usr/share/doc/kelvane/README.md".
std::string InstalledGuidePath(const std::string& programDirectory);
