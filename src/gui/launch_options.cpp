#include "launch_options.h"

#include <cstdlib>
#include <string>

#include "common/live_settings.h"

namespace quorvel {

LaunchOptions ParseLaunchOptions(const QStringList& arguments) {
  LaunchOptions options;
  for (const QString& argument : arguments) {
    if (argument == "--simulate") {
      options.simulate = sim::Chip::CY8C27243;
    } else if (argument.startsWith("--simulate=")) {
      const std::string name = argument.mid(static_cast<qsizetype>(sizeof("--simulate=") - 1))
                                   .toStdString();
      options.simulate = sim::ChipFromName(name);
      if (!options.simulate) {
        options.error = "unknown chip \"" + name +
                        "\" (CY8C22213, CY8C24223, CY8C26233, CY8C27243 or none)";
        return options;
      }
    } else if (!argument.startsWith("-") && !options.hexFile) {
      options.hexFile = argument;
    } else {
      options.error = "unknown argument \"" + argument.toStdString() + "\"";
      return options;
    }
  }
  return options;
}

std::unique_ptr<sim::SimServer> StartSimulator(sim::Chip chip) {
  sim::SimOptions options;
  options.chip = chip;
  options.pace = true;
  auto server = std::make_unique<sim::SimServer>(options);
  for (int n = 1; n <= LiveSettings::kPortCount; ++n) {
    const std::string variable = "QUORVEL_COM" + std::to_string(n);
    ::setenv(variable.c_str(), server->DevicePath().c_str(), 1);
  }
  return server;
}

}  // namespace quorvel
