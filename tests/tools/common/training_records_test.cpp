// What the tools accept as training records and as numbers: a damaged data
// file or a mistyped value must fail cleanly, never crash or run on nonsense.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "common/training_data.h"
#include "test_support.h"
#include "tools/tool_test_support.h"

namespace {

namespace fs = std::filesystem;
using Training::Record;
using zelun_test::exit_status;
using zelun_test::ScratchDir;
using zelun_test::slurp;

Record record_of(const std::string& fen) { return Training::make_record(zelun_test::Board(fen).pos, 35, 1); }

// Sets the piece code of the record's n-th piece (from a1 upwards).
void set_piece(Record& r, int n, int code) {
  // Two codes share a byte, the even piece in the low half and the odd one in the high half. For n
  // = 3 and code 10 the high half of byte 1 is cleared and 10 << 4 = 160 put there. The code must
  // fit in four bits.
  r.pieces[n / 2] = uint8_t((r.pieces[n / 2] & ~(15 << (4 * (n & 1)))) | (code << (4 * (n & 1))));
}

TEST(TrainingRecords, PlausibleOnlyForPositionsAGeneratorCouldWrite) {
  // Pieces from a1 upwards: Ke1 (0), Pe2 (1), pe7 (2), ke8 (3).
  const Record good = record_of("4k3/4p3/8/8/8/8/4P3/4K3 w - - 3 40");
  EXPECT_TRUE(Training::plausible(good));
  // Each case spoils one thing in a record just found plausible. The pawn case moves the bit of e7
  // (52) to d8 (59); as that is still below e8 (60), the order of the pieces holds and the third
  // code, the black pawn, now belongs to d8.
  const struct {
    const char* damage;
    std::function<void(Record&)> apply;
  } cases[] = {
      {"a piece code of no piece", [](Record& r) { set_piece(r, 1, 7); }},
      {"an empty square's code", [](Record& r) { set_piece(r, 1, 8); }},
      {"no black king", [](Record& r) { set_piece(r, 3, 10); }},
      {"two white kings", [](Record& r) { set_piece(r, 3, 6); }},
      {"a pawn on the last rank", [](Record& r) { r.occupancy ^= (1ULL << 52) | (1ULL << 59); }},
      {"more than 32 pieces", [](Record& r) { r.occupancy = ~0ULL; }},
      {"no side to move", [](Record& r) { r.toMove = 2; }},
      {"a result beyond a win", [](Record& r) { r.result = 3; }},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that damage does not add up.
    Record r = good;
    c.apply(r);
    EXPECT_FALSE(Training::plausible(r)) << c.damage;
  }
}

TEST(TrainingRecords, TheTrainerSkipsRecordsThatHoldNoPosition) {
  const ScratchDir dir("records");
  const std::string trainer = std::string(ZELUN_TOOLS_DIR) + "/nnue_train";
  const fs::path noise = dir.path / "noise.bin", mixed = dir.path / "mixed.bin", log = dir.path / "log";
  // The fixed seed gives the same noise on each run. The message expected below counts 0 usable
  // records, so not one of the 4096 may pass as plausible by chance.
  std::mt19937_64 rng(5);
  std::string bytes(4096 * sizeof(Record), '\0');
  for (char& c : bytes) c = char(rng());
  std::ofstream(noise, std::ios::binary) << bytes;

  // Noise alone: nothing to train on, said so, and no crash.
  EXPECT_EQ(exit_status(trainer + " --data " + noise.string() + " --out " + (dir.path / "a.nnue").string() +
                    " --epochs 1 --threads 1",
                log.string()),
            1);
  EXPECT_NE(slurp(log).find("not enough training records (0)"), std::string::npos) << slurp(log);

  // Real records among the noise are trained on; the rest are counted out.
  std::string data = bytes.substr(0, 64 * sizeof(Record));
  for (const char* fen : {"4k3/4p3/8/8/8/8/4P3/4K3 w - - 3 40", "r3k2r/pppq1ppp/2n5/3pp3/3PP3/2N5/PPPQ1PPP/R3K2R b - - 0 9",
                          "8/5k2/8/3Q4/8/8/5K2/8 w - - 10 70"}) {
    const Record r = record_of(fen);
    // The file is bare records in their memory layout, with no header. Three positions four times
    // over make 12 real records; --val 2 holds two back, which leaves the 10 reported as trained
    // on, and the 64 noise records are the ones skipped.
    for (int i = 0; i < 4; ++i) data.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  std::ofstream(mixed, std::ios::binary) << data;
  EXPECT_EQ(exit_status(trainer + " --data " + mixed.string() + " --out " + (dir.path / "b.nnue").string() +
                    " --epochs 1 --threads 1 --val 2",
                log.string()),
            0)
      << slurp(log);
  EXPECT_NE(slurp(log).find("training on 10 positions"), std::string::npos) << slurp(log);
  EXPECT_NE(slurp(log).find("skipped 64 records that hold no position"), std::string::npos) << slurp(log);
}

TEST(TrainingRecords, AMistypedNumberFailsTheCommand) {
  const ScratchDir dir("records");
  const std::string tools = std::string(ZELUN_TOOLS_DIR) + "/";
  const std::string out = (dir.path / "out.bin").string();
  // Values such as 3x, 12x and 4k begin with good digits, so a parser that stops at the first bad
  // character would take them for 3, 12 and 4.
  const std::string commands[] = {
      "nnue_train --data x.bin --out " + out + " --lr abc",
      "nnue_train --data x.bin --out " + out + " --epochs 3x",
      "nnue_train --data x.bin --out " + out + " --epochs -1",
      "nnue_train --data x.bin --out " + out + " --threads ''",
      "datagen --out " + out + " --positions 12x",
      "datagen --out " + out + " --positions 100 --nodes 4k",
      "datagen --out " + out + " --positions 100 --seed -",
  };
  for (const auto& command : commands) {
    // Status 2 marks a bad command line, where too few records gave 1 above. The output must not
    // exist either, so numbers have to be checked before the file is opened.
    EXPECT_EQ(exit_status(tools + command, (dir.path / "log").string()), 2) << command;
    EXPECT_FALSE(fs::exists(out)) << command;
  }
}

}  // namespace
