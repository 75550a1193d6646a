// The prober against an independent retrograde solver: win/draw/loss on every
// position compared, distance-to-zero on its sign and, where the file keeps
// plies, on its value.
//
// By default every 3-piece position and samples of a few 4-piece tables are
// compared; ZELUN_TB_FULL=1 compares large samples of every 4-piece table,
// en-passant positions included.

#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "syzygy/tbtables.h"
#include "tb_oracle.h"
#include "tb_test_support.h"

namespace {

using tb_oracle::Board;
using tb_oracle::Oracle;
using namespace Tablebases;

int sign_of(int v) { return (v > 0) - (v < 0); }

// Whether the DTZ file of a position's material keeps win and loss distances
// in plies; otherwise they are kept in moves and come back rounded.
bool dtz_in_plies(const Position& pos) {
  TBTable<DTZ>* table = TBTables.get<DTZ>(pos.material_key());
  if (!table || !mapped(*table, pos))
    return false;
  for (int f = 0; f < (table->withPawns ? 4 : 1); ++f) {
    uint8_t flags = table->pairsData[0][f].flags;
    if (!(flags & SingleValueFlag) && (!(flags & WinPliesFlag) || !(flags & LossPliesFlag)))
      return false;
  }
  return true;
}

class Comparison {
 public:
  explicit Comparison(Oracle& o) : oracle(o) {}

  void check(const Board& b, bool withDtz) {
    TbTest::Board engine(b.fen());
    if (b.epSquare >= 0 && engine.pos.ep_square() == NoSquare) {
      ++epDropped;  // the engine found the double step impossible
      return;
    }
    const tb_oracle::Verdict want = oracle.solve(b);
    ++positions;
    enPassant += b.epSquare >= 0;
    const Oracle::MoveValues mv = oracle.move_values(b);
    captureBest += mv.capture == want.wdl && mv.capture > mv.other;

    ProbeState state;
    const int wdl = wdl_probe(engine.pos, state);
    if (state == ProbeFailed || wdl != want.wdl)
      fault(b, "wdl", wdl, state, want.wdl);
    if (!withDtz)
      return;

    ++dtzCompared;
    const int dtz = probe_dtz(engine.pos, state);
    const int got = std::abs(dtz), exact = std::abs(want.dtz);
    bool ok = state != ProbeFailed && sign_of(dtz) == sign_of(want.wdl);
    if (ok && std::abs(want.wdl) == 2) {
      if (dtz_in_plies(engine.pos)) {
        ++dtzExact;
        ok = got == exact;
      } else {
        // Distances kept in moves: the odd ply count of the move they fall in.
        ++dtzRounded;
        ok = got == exact || got == exact - 1;
        dtzOneShort += got == exact - 1;
      }
    }
    if (!ok)
      fault(b, "dtz", dtz, state, want.dtz);
  }

  std::string summary(const std::string& what) const {
    std::ostringstream os;
    os << what << ": " << positions << " positions (" << enPassant << " en passant, " << captureBest
       << " with a capture best), " << dtzCompared << " DTZ probes (" << dtzExact << " exact, "
       << dtzRounded << " kept in moves, " << dtzOneShort << " of these one ply short), "
       << faults << " disagreements";
    for (const std::string& e : examples)
      os << "\n  " << e;
    return os.str();
  }

  uint64_t positions = 0, enPassant = 0, captureBest = 0, epDropped = 0;
  uint64_t dtzCompared = 0, dtzExact = 0, dtzRounded = 0, dtzOneShort = 0, faults = 0;

 private:
  void fault(const Board& b, const char* what, int got, ProbeState state, int want) {
    if (++faults <= 10) {
      std::ostringstream os;
      os << b.fen() << ": " << what << " " << got << " (" << state << "), oracle " << want;
      examples.push_back(os.str());
    }
  }

  Oracle& oracle;
  std::vector<std::string> examples;
};

const std::vector<std::string> ThreePieceTables = {"KQvK", "KRvK", "KBvK", "KNvK", "KPvK"};

const std::vector<std::string> PawnlessFourPieceTables = {
    "KQQvK", "KQRvK", "KQBvK", "KQNvK", "KRRvK", "KRBvK", "KRNvK", "KBBvK", "KBNvK", "KNNvK",
    "KQvKQ", "KQvKR", "KQvKB", "KQvKN", "KRvKR", "KRvKB", "KRvKN", "KBvKB", "KBvKN", "KNvKN"};

const std::vector<std::string> PawnFourPieceTables = {"KQPvK", "KRPvK", "KBPvK", "KNPvK", "KPPvK",
                                                      "KQvKP", "KRvKP", "KBvKP", "KNvKP", "KPvKP"};

// Tables solved in the default run: unique pieces with two sides stored, a
// pair with the kings grouped alone, and a symmetric table with one side.
const std::vector<std::string> DefaultPawnlessTables = {"KRvKB", "KRRvK", "KBNvK", "KNvKN"};

class TablebaseOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_SHARED_TABLES();
    TbTest::load_shared_tables();
  }
};

// One table per test, so that the tables are compared in parallel.
class EveryPosition : public TablebaseOracle, public ::testing::WithParamInterface<std::string> {};

TEST_P(EveryPosition, AgreesOnEveryPosition) {
  Oracle oracle;
  Comparison cmp(oracle);
  tb_oracle::for_each_position(GetParam(), [&](const Board& b) { cmp.check(b, true); });
  std::cout << cmp.summary(GetParam()) << std::endl;
  EXPECT_EQ(cmp.faults, 0u) << cmp.summary(GetParam());
}

INSTANTIATE_TEST_SUITE_P(TablebaseOracle, EveryPosition, ::testing::ValuesIn(ThreePieceTables),
                         [](const auto& instance) { return instance.param; });

void compare_samples(const std::vector<std::string>& names, int samples) {
  Oracle oracle;
  std::mt19937_64 rng(20261222);
  for (const std::string& name : names) {
    Comparison cmp(oracle);
    for (int i = 0; i < samples; ++i)
      cmp.check(tb_oracle::random_position(name, rng), true);
    std::cout << cmp.summary(name) << std::endl;
    EXPECT_EQ(cmp.faults, 0u) << cmp.summary(name);
  }
  std::cout << "positions whose value the fifty-move rule decides: "
            << oracle.rule_limited_positions() << std::endl;
}

TEST_F(TablebaseOracle, AgreesOnSampledPawnlessFourPieceTables) {
  if (TbTest::full_run())
    compare_samples(PawnlessFourPieceTables, 200000);
  else
    compare_samples(DefaultPawnlessTables, 20000);
}

// With the pawns on one file, touching, neither can move: such positions
// lead only to 3-piece endings and are cheap to solve.
TEST_F(TablebaseOracle, AgreesOnBlockedPawns) {
  Oracle oracle;
  Comparison cmp(oracle);
  Board b = tb_oracle::men_of("KPvKP");
  for (int file = 0; file < 8; ++file)
    for (int rank = 1; rank <= 5; ++rank)
      for (int wk = 0; wk < 64; ++wk)
        for (int bk = 0; bk < 64; ++bk)
          for (int stm = 0; stm < 2; ++stm) {
            b.square[0] = wk, b.square[1] = rank * 8 + file;
            b.square[2] = bk, b.square[3] = (rank + 1) * 8 + file;
            b.stm = stm;
            if (Oracle::legal(b))
              cmp.check(b, true);
          }
  std::cout << cmp.summary("KPvKP, blocked pawns") << std::endl;
  EXPECT_EQ(cmp.faults, 0u) << cmp.summary("KPvKP, blocked pawns");
}

TEST_F(TablebaseOracle, AgreesOnSampledPawnFourPieceTables) {
  if (!TbTest::full_run())
    GTEST_SKIP() << "long run: set ZELUN_TB_FULL=1";
  compare_samples(PawnFourPieceTables, 200000);

  Oracle oracle;
  Comparison cmp(oracle);
  for (const Board& b : tb_oracle::en_passant_positions("KPvKP"))
    cmp.check(b, true);
  std::cout << cmp.summary("KPvKP with en passant") << std::endl;
  EXPECT_EQ(cmp.faults, 0u) << cmp.summary("KPvKP with en passant");
  EXPECT_GT(cmp.enPassant, 0u);
}

}  // namespace
