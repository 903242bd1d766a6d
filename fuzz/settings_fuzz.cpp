// Any settings file loads without a crash, and leaves the unit usable.
#include <cstdint>
#include <sstream>
#include <string>

#include "controller/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
    SharedState settings;
    ReadSettings(file, settings);
    if (settings.Unit < 0 || settings.Unit > 2) __builtin_trap();
    return 0;
}
