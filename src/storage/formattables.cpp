/*
 * Converts font weights between the file's scale and the toolkit's by the nearest entry of one
 * shared table.
 */
#include "formattables.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

struct WeightStep
{
    int file;
    int toolkit;
};

// The one conversion table, used in both directions.
constexpr WeightStep weightSteps[] = {
    {0, 100}, {12, 200}, {25, 300}, {50, 400}, {57, 500}, {63, 600}, {75, 700}, {81, 800}, {87, 900},
};

} // namespace

int FormatTables::fileWeight(int toolkitWeight)
{
    // Zero or negative means unset and maps to normal.
    if (toolkitWeight <= 0)
        return 50;
    const WeightStep *best = std::begin(weightSteps);
    for (const WeightStep &step : weightSteps) {
        // Strict less-than keeps the earlier step on a tie: 650 is 50 from both 600 and 700, so it
        // gives 63.
        if (std::abs(step.toolkit - toolkitWeight) < std::abs(best->toolkit - toolkitWeight))
            best = &step;
    }
    return best->file;
}

int FormatTables::toolkitWeight(qint64 fileWeight)
{
    // Clamping keeps the qint64 subtraction below from overflowing for extreme inputs; values
    // beyond either end still land on 0 or 87.
    fileWeight = std::clamp<qint64>(fileWeight, -1000, 1000);
    const WeightStep *best = std::begin(weightSteps);
    for (const WeightStep &step : weightSteps) {
        if (std::llabs(step.file - fileWeight) < std::llabs(best->file - fileWeight))
            best = &step;
    }
    return best->toolkit;
}
