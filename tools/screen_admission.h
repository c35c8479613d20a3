// Which rows of the screen table a flood of new names may push out, and which the terminal
// shows first, so that forged or passing names never hide a screen that reports steadily.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "screen_table.h"

namespace clmonitor {

// A row that has reported this often and was heard lately is a real screen at work.
constexpr uint64_t kSteadyReports = 3;
// The terminal shows at most this many flag lines a second, then one line for the rest.
constexpr std::size_t kMaxFlagLines = 20;

bool Steady(const ScreenRow& row, double now);

// The row to drop for a new one when the table is full: the one heard longest ago among
// those not steady, else among the silent; null when every row is steady (the newcomer
// then waits).
const ScreenRow* RowToMakeRoom(const std::map<ScreenKey, ScreenRow>& rows, double now);

// The rows in the terminal's order: those the room file expects first (a flood of names
// that it does not expect, all flagged, never hides them), then flagged ones, then steady
// ones, then the rest, and last the names heard a few times and then no more; each group in
// the order of `rows` (the table's).
std::vector<const ScreenRow*> ShownOrder(const std::vector<const ScreenRow*>& rows,
                                         const std::vector<ScreenFlag>& flags,
                                         const std::function<bool(const ScreenRow&)>& expected, double now);

// The "flag: ..." lines, at most kMaxFlagLines, those about names heard a few times and
// then no more last; then "... N more flags".
std::vector<std::string> FlagLines(const std::vector<ScreenFlag>& flags, double now);

}  // namespace clmonitor
