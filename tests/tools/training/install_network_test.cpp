// Copying a trained network into the folder the build embeds from: a full
// run's network with the loss of its training, never a scaled trial's unless
// named, and nothing at all when there is no network.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/tool_test_support.h"

namespace {

namespace fs = std::filesystem;
using zelun_test::exit_status;
using zelun_test::slurp;

void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

TEST(InstallNetwork, CopiesAFullRunsNetworkAndRefusesATrialsUnlessNamed) {
  const zelun_test::ScratchDir dir("install-network");
  const fs::path data = dir.path / "data", out = dir.path / "networks" / "shipped.nnue";
  fs::create_directories(data);
  const std::string script = std::string(ZELUN_SOURCE_DIR) + "/tools/training/install_network.sh";
  const std::string env = "DATA_DIR=" + data.string() + " OUT=" + out.string() + " ";
  const std::string log = (dir.path / "log").string();

  EXPECT_EQ(exit_status(env + script, log), 1) << "no network yet";
  EXPECT_FALSE(fs::exists(out));

  // The tenth stage is rescaled after its training: the loss files come from
  // the training behind it.
  write(data / "tenth-stage.nnue", "network");
  write(data / "tenth-stage.csv", "rescale only");
  write(data / "tenth-stage-trained.csv", "epochs");
  write(data / "tenth-stage.conf", "scale=0.0005\n");
  EXPECT_EQ(exit_status(env + script, log), 1) << "a scaled trial's network";
  EXPECT_FALSE(fs::exists(out));

  EXPECT_EQ(exit_status(env + script + " " + (data / "tenth-stage.nnue").string(), log), 0) << slurp(log);
  EXPECT_EQ(slurp(out), "network");
  EXPECT_EQ(slurp(dir.path / "networks" / "shipped.csv"), "epochs");

  write(data / "tenth-stage.nnue", "full run");
  write(data / "tenth-stage.conf", "scale=1\n");
  write(dir.path / "networks" / "shipped.svg", "picture of the old loss");
  EXPECT_EQ(exit_status(env + script, log), 0) << slurp(log);
  EXPECT_EQ(slurp(out), "full run");
  EXPECT_FALSE(fs::exists(dir.path / "networks" / "shipped.svg")) << "a loss picture of the network replaced";
}

}  // namespace
