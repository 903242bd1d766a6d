#pragma once
// The frequencies the operator went to, so that Back returns to the one
// before: a jump (a typed frequency, a band, a memory) keeps where it came
// from and where it went; steps and the wheel in between are fine tuning
// of the last one kept.
#include <optional>
#include <string>
#include <vector>

constexpr std::size_t HistoryLength = 20;

class FrequencyHistory {
public:
    // From the settings' text, Hz blank-separated, the newest last; what is
    // no frequency in it is passed over.
    explicit FrequencyHistory(const std::string& text = {});
    std::string Text() const;
    const std::vector<double>& Frequencies() const { return kept_; }

    // The operator went from `from` to `to`.
    void Jump(double from, double to);
    // Where Back goes from `current`: the last frequency kept when the
    // operator has tuned away from it since, else the one before it, which
    // it forgets. None when there is nowhere to go.
    std::optional<double> Back(double current);

private:
    void Keep(double hz);

    std::vector<double> kept_;
};
