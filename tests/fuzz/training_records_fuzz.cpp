// A training record file, as the data generator and the network trainer read
// it: the input is the file, taken only when it holds whole records, then
// read record by record. A record taken as
// plausible must give feature rows inside the network's tables, and when its
// FEN is a legal position, a record made from that position must hold the
// same board.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/movegen.h"
#include "core/position.h"
#include "fuzz_support.h"
#include "nnue_model.h"
#include "training_data.h"

namespace {

void use(const Training::Record& r) {
  if (!Training::plausible(r)) return;
  for (bool mirrored : {false, true}) {
    Training::ModelActivations a;
    Training::Model::collect_features(r, a, mirrored);
    for (int half = 0; half < 2; ++half)
      for (int i = 0; i < a.featureCount[half]; ++i)
        FUZZ_CHECK(a.features[half][i] >= 0 && a.features[half][i] < Training::TrainingRows);
  }
  (void)Training::material_scale(r);

  const std::string fen = Training::record_fen(r);
  if (!Position::valid_fen(fen)) return;
  StateInfo st;
  Position pos;
  pos.set(fen, false, &st, nullptr);
  const Training::Record again = Training::make_record(pos, r.score, r.result);
  FUZZ_CHECK(again.occupancy == r.occupancy && again.toMove == r.toMove);
  for (int i = 0; i < __builtin_popcountll(r.occupancy); ++i)
    FUZZ_CHECK(((again.pieces[i / 2] ^ r.pieces[i / 2]) >> (4 * (i & 1)) & 15) == 0);
  (void)MoveList<LegalMoves>(pos).size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::quiet_output();
  Fuzz::init_tables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::remember_input(data, size);
  const std::string path = Fuzz::scratch_path("records.bin");
  FUZZ_CHECK(Fuzz::write_file(path, data, size));
  // The tools refuse a file that is not a whole number of records.
  FUZZ_CHECK(Training::whole_record_file(path) == (size % sizeof(Training::Record) == 0));
  if (!Training::whole_record_file(path)) return 0;
  std::ifstream in(path, std::ios::binary);
  for (Training::Record r; in.read(reinterpret_cast<char*>(&r), sizeof r);) use(r);
  return 0;
}
