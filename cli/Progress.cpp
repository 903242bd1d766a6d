#include "cli/Progress.h"

#include <algorithm>
#include <cmath>
#include <regex>

namespace {

constexpr int BarWidth = 30;

int Percent(double fraction) { return static_cast<int>(std::lround(fraction * 100)); }

}  // namespace

Progress::~Progress() {
    // The bar goes away: what stays on the terminal is the command's result.
    if (!barDrawn_.empty()) err_ << "\r\033[K" << std::flush;
}

void Progress::Show(const std::string& text, double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (terminal_) {
        const int filled = static_cast<int>(fraction * BarWidth);
        const std::string bar = text + " [" + std::string(filled, '#') +
                                std::string(BarWidth - filled, '.') + "] " +
                                std::to_string(Percent(fraction)) + "%";
        // Drawn again only when it looks different.
        if (bar == barDrawn_) return;
        err_ << "\r\033[K" << bar << std::flush;
        barDrawn_ = bar;
        return;
    }
    const int tenths = static_cast<int>(fraction * 10);
    if (tenths == tenthsShown_) return;
    tenthsShown_ = tenths;
    err_ << text << " (" << Percent(fraction) << "%)\n";
}

ProgressWhileRepainting::ProgressWhileRepainting(Invocation& run,
                                                 std::function<void(Progress&)> draw)
    : platform_(run.platform), progress_(run.err, run.host.terminal) {
    platform_.WhileRepainting([this, draw = std::move(draw)] { draw(progress_); });
}

ProgressWhileRepainting::~ProgressWhileRepainting() { platform_.WhileRepainting({}); }

std::optional<double> CountedFraction(const std::string& status) {
    static const std::regex counted(R"((\d+) of (\d+) bytes)");
    std::smatch match;
    if (!std::regex_search(status, match, counted)) return std::nullopt;
    const double total = std::stod(match[2]);
    if (total <= 0) return std::nullopt;
    return std::stod(match[1]) / total;
}

std::optional<double> FlashedFraction(const std::string& status, int start) {
    static const std::regex flashing(R"(([0-9A-F]+)\.\.\.([0-9A-F]+) hex of ([0-9A-F]+) hex)");
    std::smatch match;
    if (!std::regex_search(status, match, flashing)) return std::nullopt;
    const int blockEnd = std::stoi(match[2], nullptr, 16);
    const int last = std::stoi(match[3], nullptr, 16);
    if (last < start) return std::nullopt;
    return static_cast<double>(blockEnd + 1 - start) / (last + 1 - start);
}
