#include "stored_selection.h"

#include <string>

#include "common/core_error.h"
#include "settings/settings_file.h"

namespace quorvel::cli {

void ReadStoredSelection(TerminalPanel& panel, const CommonOptions& options) {
  if (!options.ports.empty() && options.baud != 0) return;
  SettingsFile settings;
  if (!settings.Exists()) return;
  if (!options.simulate) {
    settings.ReadPortSelection(panel);
    return;
  }
  // The simulated unit needs only a COM name and a speed; the defaults serve.
  const int port = panel.PortSelection();
  const int speed = panel.SpeedSelection();
  try {
    settings.ReadPortSelection(panel);
  } catch (const CoreError& e) {
    panel.SetPortSelection(port);
    panel.SetSpeedSelection(speed);
    panel.Note(std::string("conf.inf is left out: ") + e.what());
  }
}

}  // namespace quorvel::cli
