// The score an engine's "info" line reports, read alike by every tool that
// watches a search.
#pragma once

#include <optional>
#include <string_view>

#include "common/cli_number.h"

namespace UciInfo {

struct Score {
  bool mate;  // then value counts moves to mate, below zero when mated
  int value;  // else centipawns
};

// The score of an "info" line, unless the line has none, gives only a bound
// ("lowerbound", "upperbound") or writes it malformed.
inline std::optional<Score> score_of(std::string_view line) {
  if (!line.starts_with("info") || line.find(" lowerbound") != std::string_view::npos ||
      line.find(" upperbound") != std::string_view::npos)
    return std::nullopt;
  const size_t at = line.find(" score ");
  if (at == std::string_view::npos) return std::nullopt;
  const size_t kind = at + 7, number = line.find(' ', kind) + 1;
  if (number == 0) return std::nullopt;
  int value;
  if (!parse_number(line.substr(number, line.find(' ', number) - number), value)) return std::nullopt;
  if (line.substr(kind).starts_with("cp ")) return Score{false, value};
  if (line.substr(kind).starts_with("mate ")) return Score{true, value};
  return std::nullopt;
}

}  // namespace UciInfo
