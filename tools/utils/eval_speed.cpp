// Classical evaluation speed: evaluations per second over the positions of an
// EPD file (default: the STS suite of the shared test data), single thread,
// with the material and pawn tables warmed by a first pass.
//
//   eval_speed [file.epd] [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/cli_number.h"
#include "common/engine_tables.h"
#include "core/bitboard.h"
#include "core/position.h"
#include "eval/evaluate.h"

// Evaluates every loaded position once untimed, then repeats the whole set for the given number of
// rounds against a steady clock. The engine tables must be set up before the first position is
// built. Positions whose side to move is in check are left out, and a file that yields none ends
// the run with status 1.
int main(int argc, char* argv[]) {
  const char* data = std::getenv("ZELUN_TEST_DATA");
  const std::string path = argc > 1 ? argv[1]
                                    : std::string(data && *data ? data : "../shared/data") +
                                          "/epd/STS1-STS15_LAN_v3.epd";
  int rounds = 200;
  if (argc > 2 && (!parse_number(argv[2], rounds) || rounds < 1)) {
    std::fprintf(stderr, "eval_speed: rounds must be a positive count, not %s\n", argv[2]);
    return 2;
  }

  EngineTables::init_positions();
  EngineTables::init_evaluation();

  // Each position is given the address of its StateInfo, and a deque keeps those addresses valid
  // as it grows at the end; a vector would move its elements.
  std::deque<StateInfo> states;
  std::vector<std::unique_ptr<Position>> positions;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream ss(line);
    std::string f[4];
    if (!(ss >> f[0] >> f[1] >> f[2] >> f[3])) continue;
    auto pos = std::make_unique<Position>();
    // An EPD line has no move counters, so they are appended to its first four fields to complete
    // the FEN.
    pos->set(f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " 0 1", false, &states.emplace_back(),
             nullptr);
    if (!pos->checkers()) positions.push_back(std::move(pos));
  }
  if (positions.empty()) {
    std::fprintf(stderr, "no positions read from %s\n", path.c_str());
    return 1;
  }

  // Printing the sum keeps the compiler from dropping the timed calls as unused.
  long long checksum = 0;
  for (const auto& pos : positions) checksum += Eval::evaluate(*pos);

  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const auto& pos : positions) checksum += Eval::evaluate(*pos);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // For example, 1000 positions over 200 rounds are 200000 evaluations; in 0.1 s that gives
  // 2000000 per second, or 500 ns each.
  const double count = double(rounds) * double(positions.size());
  std::printf("%zu positions x %d rounds: %.0f evaluations/s (%.1f ns each, checksum %lld)\n",
              positions.size(), rounds, count / seconds, 1e9 * seconds / count, checksum);
  return 0;
}
