/*
 * Sorts rows by how well their reports have proved them, using the report count and the time since
 * the last one. The same measure picks the row that gives way in a full table, the order of rows
 * on the terminal, and which flags are cut first.
 */
#include "screen_admission.h"

#include <set>

namespace clmonitor {

bool Steady(const ScreenRow& row, double now) {
  return row.reports >= kSteadyReports && now - row.heardAt < ScreenTable::kSilentSeconds;
}

const ScreenRow* RowToMakeRoom(const std::map<ScreenKey, ScreenRow>& rows, double now) {
  const ScreenRow* best = nullptr;
  for (const auto& entry : rows) {
    const ScreenRow& row = entry.second;
    if (Steady(row, now)) continue;
    // Not steady: a name heard a few times only, first; then a silent one.
    const bool passing = row.reports < kSteadyReports;
    const bool bestPassing = best && best->reports < kSteadyReports;
    // Fewer than kSteadyReports reports outweighs age: a row with 2 reports heard just now goes
    // before one with 500 that fell silent. Within the same kind the smaller heardAt wins.
    if (!best || (passing && !bestPassing) || (passing == bestPassing && row.heardAt < best->heardAt)) best = &row;
  }
  return best;
}

namespace {

// A name heard a few times and then no more: a passer-by, or a forgery.
bool Passing(const ScreenRow& row, double now) {
  return row.reports < kSteadyReports && now - row.heardAt >= ScreenTable::kSilentSeconds;
}

}  // namespace

std::vector<const ScreenRow*> ShownOrder(const std::vector<const ScreenRow*>& rows,
                                         const std::vector<ScreenFlag>& flags,
                                         const std::function<bool(const ScreenRow&)>& expected, double now) {
  std::set<const ScreenRow*> flagged;
  for (const ScreenFlag& f : flags) {
    if (f.row) flagged.insert(f.row);
  }
  auto groupOf = [&](const ScreenRow& row) {
    if (expected(row)) return 0;
    // Must come before the flagged test: the table flags silent rows too, which would lift a
    // passer-by into group 1.
    if (Passing(row, now)) return 4;
    if (flagged.count(&row)) return 1;
    return Steady(row, now) ? 2 : 3;
  };
  std::vector<const ScreenRow*> out;
  out.reserve(rows.size());
  // One pass per group keeps the incoming order inside each group without a sort.
  for (int group = 0; group < 5; ++group) {
    for (const ScreenRow* row : rows) {
      if (groupOf(*row) == group) out.push_back(row);
    }
  }
  return out;
}

std::vector<std::string> FlagLines(const std::vector<ScreenFlag>& flags, double now) {
  std::vector<std::string> out;
  std::size_t shown = 0;
  // The first pass takes flags without a row and those of other rows, the second those of
  // passers-by. `shown` counts past the limit, so 25 flags give 20 lines and "... 5 more flags".
  for (int pass = 0; pass < 2; ++pass) {
    for (const ScreenFlag& f : flags) {
      const bool passing = f.row != nullptr && Passing(*f.row, now);
      if (passing != (pass == 1)) continue;
      if (shown < kMaxFlagLines) out.push_back("flag: " + f.text);
      ++shown;
    }
  }
  if (shown > kMaxFlagLines) out.push_back("... " + std::to_string(shown - kMaxFlagLines) + " more flags");
  return out;
}

}  // namespace clmonitor
