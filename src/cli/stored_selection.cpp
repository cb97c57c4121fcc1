#include "stored_selection.h"

#include <string>

#include "common/core_error.h"
#include "settings/settings_file.h"

namespace quorvel::cli {

void ReadStoredSelection(TerminalDisplay& panel, LiveSettings& live, const CommonOptions& options) {
  if (!options.ports.empty() && options.baud != 0) return;
  SettingsFile settings;
  if (!settings.Exists()) return;
  if (!options.simulate) {
    settings.ReadPortSelection(live);
    return;
  }
  // The simulated unit needs only a COM name and a speed; the defaults serve.
  const int port = live.PortSelection();
  const int speed = live.SpeedSelection();
  try {
    settings.ReadPortSelection(live);
  } catch (const CoreError& e) {
    live.SetPortSelection(port);
    live.SetSpeedSelection(speed);
    panel.Note(std::string("conf.inf is left out: ") + e.what());
  }
}

}  // namespace quorvel::cli
