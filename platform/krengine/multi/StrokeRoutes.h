#pragma once
// Where a stroke goes that the stroke session does not paint: the ornament
// action's multi-strokes, the image nozzle and marker strokes (scheme 29).
// The stroke entry points ask here first; false means "not ours".
#include <utility>
#include <vector>

namespace kre {

enum class HandPhase { Down, Move, Up };

bool routeHand(HandPhase phase, int x, int y, bool& result);
bool routeFigure(const std::vector<std::pair<double, double>>& path, bool closed, bool outlined, bool filled, bool& result);

} // namespace kre
