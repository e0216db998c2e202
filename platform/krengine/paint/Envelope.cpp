/*
 * Turns a dab's index into a multiplier by interpolating between percentages that the constructor
 * has already clamped.
 */
#include "Envelope.h"

#include <algorithm>
#include <cmath>

Envelope::Envelope(std::vector<int> percentages, bool repeat, double dabsPerEntry)
    : m_values(std::move(percentages))
    , m_repeat(repeat)
    , m_dabsPerEntry(std::isfinite(dabsPerEntry) ? std::clamp(dabsPerEntry, 1e-3, 1e9) : 10.0)
{
    for (int& v : m_values)
        v = std::clamp(v, 0, 1000);
}

double Envelope::factor(int dab) const
{
    if (m_values.empty())
        return 1.0;
    const size_t n = m_values.size();
    // A lone entry has no neighbour: below, n - 2 would wrap round and last would be 0.
    if (n == 1)
        return m_values[0] / 100.0;
    double pos = std::max(0, dab) / m_dabsPerEntry;
    const double last = double(n - 1);
    if (pos >= last) {
        if (!m_repeat)
            return m_values[n - 1] / 100.0;
        // Each round runs from the first entry to the last one.
        pos = std::fmod(pos, last);
    }
    // Capping i at n - 2 keeps i + 1 valid. Entries 100 and 50 at 10 dabs each give dab 5 the
    // factor 0.75.
    const size_t i = std::min(static_cast<size_t>(pos), n - 2);
    const double f = pos - double(i);
    return (m_values[i] + (m_values[i + 1] - m_values[i]) * f) / 100.0;
}

double Envelope::maxFactor() const
{
    if (m_values.empty())
        return 1.0;
    return *std::max_element(m_values.begin(), m_values.end()) / 100.0;
}
