#pragma once
// The bar chart of a time series as inline SVG: value bands with labels on
// the right, a time axis with grid lines at the bottom and one bar per
// sample, the newest at the right.
#include <string>

#include "core/object/PropertyMap.h"

namespace bh {

// `series` holds "time" (end of the series, seconds since 1970), "interval"
// (seconds per sample) and "samples" (unsigned counts, newest first), under
// their name ids. A series whose samples are all 0, or that has none, draws
// the empty canvas with its time axis.
std::string WriteSvgBarChart(const PropertyMap& series);

}  // namespace bh
