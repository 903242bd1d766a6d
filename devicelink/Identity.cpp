/*
 * Defines the manufacturer name that device searches compare, taken from a build-time macro.
 */
#include "devicelink/UUSB.h"

const char* const ManufacturerName = KELVANE_MANUFACTURER_NAME;
