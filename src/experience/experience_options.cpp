// The experience entry points as the engine calls them, with their settings
// taken from the typed option values at the moment of the call.
#include "experience/experience.h"

namespace Experience {

Settings settings;

namespace {
bool read_only() { return settings.readOnly; }
}  // namespace

void init() { init(settings.enabled, settings.fileName, read_only()); }

void unload() { unload(read_only()); }

void reload() {
  if (currentExperience && currentExperience->has_new_entries()) init();
}

void save() { save(read_only()); }

}  // namespace Experience
