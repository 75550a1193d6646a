// The network pipeline end to end on a tiny data set: self-play records, a few
// training steps, an exported file that the engine loads and uses, and an
// exported network that agrees with the trainer's float model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/training_data.h"
#include "core/position.h"
#include "eval/dispatch.h"
#include "eval/evaluate.h"
#include "eval/nnue/evaluate_nnue.h"
#include "test_support.h"
#include "tools/tool_test_support.h"
#include "training/nnue_model.h"
#include "uci/engine_process.h"

namespace {

namespace fs = std::filesystem;
using Training::Record;

using Training::record_fen;
using zelun_test::slurp;

std::vector<Record> read_records(const fs::path& file) {
  std::vector<Record> out;
  std::ifstream in(file, std::ios::binary);
  Record r;
  while (in.read(reinterpret_cast<char*>(&r), sizeof r)) out.push_back(r);
  return out;
}

// One test, since every step needs the previous one's output.
TEST(NetworkPipeline, GeneratesTrainsExportsAndLoads) {
  const fs::path dir = fs::temp_directory_path() / ("zelun-pipeline-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string tools = ZELUN_TOOLS_DIR;
  const fs::path data = dir / "data.bin", net = dir / "net.nnue", model = dir / "model.bin";

  // Self-play records with scores and results, enough of them for the 60
  // unsettled positions below (a fifth or so of the positions perturbed are
  // kept).
  const std::string gen = tools + "/datagen --out " + data.string() + " --positions 500 --nodes 200 --threads 2" +
                          " --seed 7 --engine " + ZELUN_BINARY + " > " + (dir / "datagen.log").string() + " 2>&1";
  ASSERT_EQ(std::system(gen.c_str()), 0) << "see " << dir / "datagen.log";
  const auto recs = read_records(data);
  ASSERT_GE(recs.size(), 500u);
  for (const auto& r : recs) {
    EXPECT_LE(std::abs(r.score), 3000);
    EXPECT_TRUE(r.result >= -1 && r.result <= 1);
    EXPECT_GE(popcount(r.occupancy), 2);
  }

  // Unsettled positions near them, each labelled by a search; only positions
  // the dispatch may give to the network are kept.
  const fs::path searched = dir / "searched.bin";
  const std::string perturb = tools + "/datagen --perturb " + data.string() + " --out " + searched.string() +
                              " --positions 60 --label search --nodes 100 --threads 2 --seed 3 --engine " +
                              ZELUN_BINARY + " > " + (dir / "perturb.log").string() + " 2>&1";
  ASSERT_EQ(std::system(perturb.c_str()), 0) << "see " << dir / "perturb.log";
  const auto unsettled = read_records(searched);
  ASSERT_EQ(unsettled.size(), 60u);
  zelun_test::init_board_tables();
  for (const auto& r : unsettled) {
    StateInfo st;
    Position pos;
    pos.set(record_fen(r), false, &st, nullptr);
    EXPECT_FALSE(pos.checkers()) << record_fen(r);
    EXPECT_FALSE(Eval::classical_only(pos)) << record_fen(r);
    EXPECT_LE(std::abs(r.score), 3000);
  }

  // A few training steps and the export.
  const std::string train = tools + "/nnue_train --data " + data.string() + " --scores " + searched.string() +
                            " --network-only 1 --out " + net.string() +
                            " --checkpoint " + model.string() + " --epochs 2 --batch 64 --threads 2 --val 32 > " +
                            (dir / "train.log").string() + " 2>&1";
  ASSERT_EQ(std::system(train.c_str()), 0) << "see " << dir / "train.log";

  // The loss file beside the network: a header, the starting model's
  // validation losses (float and exported), one row per epoch
  // (train_network.sh counts these rows to know a training is complete).
  std::ifstream losses(dir / "net.csv");
  std::vector<std::string> rows;
  for (std::string row; std::getline(losses, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "epoch,lr,train_loss,validation_loss,exported_validation_loss");
  EXPECT_EQ(rows[1].rfind("0,,,", 0), 0u) << rows[1];
  for (int epoch = 1; epoch <= 2; ++epoch) {
    std::istringstream ss(rows[size_t(epoch) + 1]);
    std::string field;
    std::vector<double> values;
    while (std::getline(ss, field, ',')) values.push_back(std::atof(field.c_str()));
    ASSERT_EQ(values.size(), 5u) << rows[size_t(epoch) + 1];
    EXPECT_EQ(values[0], epoch);
    for (size_t k = 1; k < values.size(); ++k) EXPECT_GT(values[k], 0) << rows[size_t(epoch) + 1];
  }

  // The engine's integer network agrees with the trainer's model. Against the
  // exported weights read back as a model, only the integer shifts differ: a
  // few internal units. Against the unrounded float model the rounding adds a
  // little more, checked as a root mean square, but on average the export
  // takes nothing away or adds nothing: an offset of the whole output is a
  // bias towards one side.
  Training::Model floatModel, roundedModel;
  ASSERT_TRUE(floatModel.load(model.string()));
  ASSERT_TRUE(roundedModel.load_network(net.string()));
  std::ifstream netStream(net, std::ios::binary);
  ASSERT_TRUE(Eval::NNUE::load_eval(net.string(), netStream));
  double squares = 0, sum = 0;
  for (const auto& r : recs) {
    StateInfo st;
    Position pos;
    pos.set(record_fen(r), false, &st, nullptr);
    Training::ModelActivations a;
    const int actual = Eval::NNUE::evaluate(pos);
    EXPECT_NEAR(actual, roundedModel.raw_output(r, a), 24) << record_fen(r);
    const double d = actual - floatModel.raw_output(r, a);
    squares += d * d, sum += d;
  }
  const double rms = std::sqrt(squares / double(recs.size()));
  const double mean = sum / double(recs.size());
  EXPECT_LT(rms, 40.0);
  EXPECT_LT(std::abs(mean), 2.0);
  RecordProperty("float_model_rms_difference", std::to_string(rms));
  RecordProperty("float_model_mean_difference", std::to_string(mean));

  // Trained through the export's rounding, the network read back from its
  // file has the loss the trainer reported for its last epoch, both for the
  // model and for the network it exported: nothing is lost between training
  // and the engine's integers.
  const fs::path rounded = dir / "rounded.nnue";
  const std::string common = tools + "/nnue_train --data " + data.string() + " --scores " + searched.string() +
                             " --network-only 1 --batch 64 --threads 2 --val 32";
  const std::string onGrid = common + " --start-net " + net.string() + " --rounded 1 --lr 0.01 --epochs 1 --out " +
                             rounded.string() + " > " + (dir / "rounded.log").string() + " 2>&1";
  ASSERT_EQ(std::system(onGrid.c_str()), 0) << "see " << dir / "rounded.log";
  const std::string readBack = common + " --start-net " + rounded.string() + " --epochs 0 --out " +
                               (dir / "unused.nnue").string() + " > " + (dir / "readback.log").string() + " 2>&1";
  ASSERT_EQ(std::system(readBack.c_str()), 0) << "see " << dir / "readback.log";
  // The number after `label` on the line that starts with `line`, or -1.
  const auto reported = [](const std::string& log, const std::string& line, const std::string& label) {
    const size_t start = log.find(line);
    const size_t at = start == std::string::npos ? start : log.find(label, start);
    return at == std::string::npos ? -1.0 : std::atof(log.c_str() + at + label.size());
  };
  const std::string trained = slurp(dir / "rounded.log"), readLog = slurp(dir / "readback.log");
  const double trainedLoss = reported(trained, "epoch 1 ", "validation loss ");
  const double exportedLoss = reported(trained, "epoch 1 ", "exported ");
  const double readLoss = reported(readLog, "before training", "validation loss ");
  EXPECT_GT(trainedLoss, 0) << trained;
  // Three units of the sixth decimal the trainer prints, with room for the
  // doubles those printed values become (0.043664 - 0.043661 is a little
  // above 3e-6).
  constexpr double LossTolerance = 3.5e-6;
  EXPECT_NEAR(exportedLoss, trainedLoss, LossTolerance) << trained;
  EXPECT_NEAR(readLoss, trainedLoss, LossTolerance) << trained << readLog;

  // Re-exported with its output scaled, the engine's values scale with it
  // (by 2, so that the small last-layer weights of this short training stay
  // on their integer steps).
  const fs::path doubled = dir / "doubled.nnue";
  const std::string twice = common + " --start-net " + rounded.string() + " --rounded 1 --epochs 0 --output-scale 2" +
                            " --out " + doubled.string() + " > " + (dir / "double.log").string() + " 2>&1";
  ASSERT_EQ(std::system(twice.c_str()), 0) << "see " << dir / "double.log";
  const auto values_of = [&](const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    EXPECT_TRUE(Eval::NNUE::load_eval(file.string(), stream));
    std::vector<int> values;
    for (const auto& r : recs) {
      StateInfo st;
      Position pos;
      pos.set(record_fen(r), false, &st, nullptr);
      values.push_back(Eval::NNUE::evaluate(pos));
    }
    return values;
  };
  const std::vector<int> single = values_of(rounded), scaled = values_of(doubled);
  for (size_t i = 0; i < recs.size(); ++i) EXPECT_NEAR(scaled[i], 2 * single[i], 2) << record_fen(recs[i]);

  // A resumed checkpoint already carries its start's scale: asked again, the
  // trainer leaves it as it was instead of scaling a second time.
  const fs::path resumed = dir / "resumed.nnue";
  const std::string resume = common + " --checkpoint " + model.string() + " --epochs 0 --output-scale 2 --out " +
                             resumed.string() + " > " + (dir / "resume.log").string() + " 2>&1";
  ASSERT_EQ(std::system(resume.c_str()), 0) << "see " << dir / "resume.log";
  const std::vector<int> trainedValues = values_of(net), resumedValues = values_of(resumed);
  for (size_t i = 0; i < recs.size(); ++i) EXPECT_NEAR(resumedValues[i], trainedValues[i], 2) << record_fen(recs[i]);

  // The engine plays with it.
  zelun_test::EngineProcess engine;
  engine.send("setoption name EvalFile value " + net.string());
  engine.send("setoption name Use NNUE value true");
  engine.send("setoption name Experience Enabled value false");
  engine.send("go depth 4");
  std::vector<std::string> seen;
  ASSERT_TRUE(engine.wait_for("bestmove", zelun_test::EngineProcess::DefaultTimeout, &seen));
  bool enabled = false;
  for (const auto& line : seen) enabled |= line.find("NNUE evaluation using") != std::string::npos;
  EXPECT_TRUE(enabled);

  // Training can go on from an exported network: read back as a model, it
  // exports to the same bytes.
  Training::Model reloaded;
  ASSERT_TRUE(reloaded.load_network(net.string()));
  const fs::path again = dir / "again.nnue";
  ASSERT_TRUE(reloaded.quantised().write_network(again.string()));
  EXPECT_EQ(slurp(net), slurp(again));

  fs::remove_all(dir);
}

}  // namespace
