// The key filter of numeric edit fields.
#include "common/KeyFilter.h"

#include <cstring>

char KeyFilter(char key, int keyClass) {
    static const char* const accepted[] = {
        "0123456789abcdefABCDEF",  // HexDigits
        "0123456789",              // Digits
        "0123456789.",             // Decimal
        "0123456789.-",            // SignedDecimal
        "0123456789.-eE",          // FloatText
    };
    if (keyClass < 0 || keyClass > FloatText) return key;
    if (key == '\r' || key == '\b') return key;
    // A decimal comma is typed by habit in much of the world: it means the point.
    if (key == ',' && keyClass >= Decimal) key = '.';
    if (key != 0 && std::strchr(accepted[keyClass], key) != nullptr) return key;
    return 0;
}
