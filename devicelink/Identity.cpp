/*
 * Defines the manufacturer name that OpenDevice's search compares with devices' strings.
 */
#include "devicelink/DeviceDiscovery.h"

const char* const ManufacturerName = KELVANE_MANUFACTURER_NAME;
