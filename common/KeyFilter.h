#pragma once
// The key filter of numeric edit fields.

// Classes of characters a numeric edit field accepts (besides Return and
// Backspace); a class number above 4 lets every key through.
enum KeyClass : int {
    HexDigits = 0,
    Digits = 1,
    Decimal = 2,
    SignedDecimal = 3,
    FloatText = 4,
};

// Returns the key when the class accepts it, else the character 0, which
// makes the field drop it. The classes with a point take a comma as the
// point, and return the point for it.
char KeyFilter(char key, int keyClass);
