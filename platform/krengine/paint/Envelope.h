#pragma once

#include "PaintExport.h"

#include <vector>

// A brush envelope: percentages applied to a dab value (size or capacity)
// along the stroke, one entry every `dabsPerEntry` dabs, linear in between.
// Past the last entry it starts over when it repeats; otherwise the last
// value stays. An envelope without entries leaves every value as it is.
class KRE_PAINT_EXPORT Envelope {
public:
    Envelope() = default;
    Envelope(std::vector<int> percentages, bool repeat, double dabsPerEntry);

    bool active() const { return !m_values.empty(); }
    // The factor (1.0 = 100 %) for the dab with this index (0 = first dab).
    double factor(int dab) const;
    // The largest factor it gives (1.0 without entries).
    double maxFactor() const;

private:
    std::vector<int> m_values;
    bool m_repeat = false;
    double m_dabsPerEntry = 10.0;
};
