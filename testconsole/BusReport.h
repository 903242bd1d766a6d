#pragma once
// The test console's bus and descriptor report.
#include <functional>
#include <string>

// Initialises libusb, rescans the buses and devices and hands every line of
// the report to `append`, in order, starting with the header line.
void ReportBuses(const std::function<void(const std::string&)>& append);
