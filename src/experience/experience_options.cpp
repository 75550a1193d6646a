// The experience entry points as the engine calls them, with their settings
// read from the options at the moment of the call.
#include "experience/experience.h"
#include "uci/ucioption.h"

namespace Experience {

namespace {
bool read_only() { return bool(Options["Experience Readonly"]); }
}  // namespace

void init() { init(bool(Options["Experience Enabled"]), std::string(Options["Experience File"]), read_only()); }

void unload() { unload(read_only()); }

void reload() {
  if (currentExperience && currentExperience->has_new_entries()) init();
}

void save() { save(read_only()); }

}  // namespace Experience
