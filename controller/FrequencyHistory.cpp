/*
 * Keeps the list of visited frequencies, oldest first, as numbers and as settings text. Reading
 * and jumping both go through Keep, which drops a repeat of the newest and holds the list to
 * HistoryLength.
 */
#include "controller/FrequencyHistory.h"

#include <cmath>
#include <sstream>

#include "common/NumberText.h"

FrequencyHistory::FrequencyHistory(const std::string& text) {
    std::istringstream words(text);
    std::string word;
    double hz = 0;
    while (words >> word)
        if (TryReadNumber(word, hz) && std::isfinite(hz) && hz >= 0) Keep(hz);
}

std::string FrequencyHistory::Text() const {
    std::string text;
    for (const double hz : kept_) text += (text.empty() ? "" : " ") + FormatNumber(hz);
    return text;
}

void FrequencyHistory::Keep(double hz) {
    if (!kept_.empty() && kept_.back() == hz) return;
    kept_.push_back(hz);
    if (kept_.size() > HistoryLength) kept_.erase(kept_.begin());
}

void FrequencyHistory::Jump(double from, double to) {
    Keep(from);
    Keep(to);
}

std::optional<double> FrequencyHistory::Back(double current) {
    if (kept_.empty()) return std::nullopt;
    // With 7000000 and 14000000 kept, Back from 14010000 gives 14000000 and drops nothing.
    if (kept_.back() != current) return kept_.back();
    if (kept_.size() < 2) return std::nullopt;
    kept_.pop_back();
    return kept_.back();
}
