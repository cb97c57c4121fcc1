// quorvel-sim: a simulated programmer unit on a pseudo-terminal. Prints the terminal's path,
// then serves until it is interrupted or terminated.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "common/version.h"
#include "conventions.h"
#include "option_checks.h"
#include "fault_spec.h"
#include "sim_server.h"
#include "socket_script.h"

// Reads the options, resolves the chip, starts the server and then waits for a stop signal. Exits
// with 0 after such a signal, 2 for a usage error such as an unknown chip or a malformed fault,
// and 1 when the server cannot be started.
int main(int argc, char** argv) {
  using namespace quorvel::sim;

  CLI::App app{"Simulated Quorvel programmer unit, served on a pseudo-terminal.\n"
               "Prints the terminal's device path on stdout, then serves until killed.",
               "quorvel-sim"};
  quorvel::command_line::FollowConventions(app, std::string("quorvel-sim ") + quorvel::kVersion);
  // Held as text until parsing is over, so that the default shows in the help and an unknown name
  // gets this program's own message and exit code.
  std::string chipName = ChipName(Chip::CY8C27243);
  std::vector<std::string> faultTexts;
  std::string socketScript;
  SimOptions options;
  app.add_option("--chip", chipName,
                 "Chip in the socket: CY8C22213, CY8C24223, CY8C26233, CY8C27243 or none")
      ->capture_default_str();
  app.add_option("--fault", faultTexts, "A fault to inject (repeatable): " + FaultSyntaxHelp());
  app.add_flag("--read-reply-65", options.readReply65,
               "Answer a read block with 65 bytes instead of 66");
  app.add_flag("--pace", options.pace,
               "Pace every byte at the line's speed (10 bits a byte) and take the flash write time");
  using quorvel::command_line::CheckWholeNumber;
  // The upper bound of 60,000,000 microseconds is one minute per flash operation.
  CheckWholeNumber(app.add_option("--flash-write-us", options.flashWriteMicros,
                                  "Flash write time per block, erase and secure, in "
                                  "microseconds (with --pace)")
                       ->type_name("US")
                       ->capture_default_str(),
                   0, 60'000'000);
  CheckWholeNumber(app.add_option("--reply-latency-us", options.replyLatencyMicros,
                                  "Hold every reply back this many microseconds, as a USB "
                                  "serial adapter's latency timer does (1000 to 16000 are usual)")
                       ->type_name("US")
                       ->capture_default_str(),
                   0, 10'000'000);
  app.add_option("--socket", socketScript,
                 "Put chips in and take them out while serving, each at its time after the start: "
                 "CHIP@TIME,... with TIME in s or ms, e.g. \"CY8C27243@0.5s,none@3s,CY8C24223@4s\"; "
                 "each chip goes in fresh and erased")
      ->type_name("SCRIPT");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here too, with 0; a bad command line is a usage error.
    return app.exit(e) == 0 ? 0 : 2;
  }

  const auto chip = ChipFromName(chipName);
  if (!chip) {
    std::cerr << "quorvel-sim: unknown chip \"" << chipName
              << "\" (CY8C22213, CY8C24223, CY8C26233, CY8C27243 or none)\n";
    return 2;
  }
  options.chip = *chip;

  // Block the stop signals before the server thread starts, so that only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // Threads inherit the mask of the thread that creates them, so this has to come before SimServer
  // is constructed. sigtimedwait below also needs the signals blocked, or their default action
  // would end the process before the server is destroyed.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    // Faults and script are parsed before the server exists, so a bad fault text ends the program
    // without a terminal having been opened or a path printed.
    for (const std::string& text : faultTexts) options.faults.push_back(ParseFault(text));
    const std::vector<SocketChange> script =
        socketScript.empty() ? std::vector<SocketChange>{} : ParseSocketScript(socketScript);
    SimServer server(std::move(options));
    // The path is printed once the terminal exists, and std::endl flushes it: a program reading it
    // through a pipe would otherwise wait on a buffer that is not written out while this one
    // serves.
    std::cout << server.DevicePath() << std::endl;
    // Declared after the server, so it is destroyed before the server it was given.
    const SocketPlayer player(server, script);
    // Nobody reads the wire records here; drop them now and then so that a unit served for
    // days does not grow without end.
    const timespec recordsKept{60, 0};
    while (sigtimedwait(&stopSignals, nullptr, &recordsKept) < 0) server.ClearReceived();
  } catch (const std::invalid_argument& e) {
    // This handler has to precede the one for std::exception, its base class, which would
    // otherwise catch usage errors too and return 1.
    std::cerr << "quorvel-sim: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    // System call failures while the terminal is being opened arrive here as std::system_error,
    // whose text includes the reason.
    std::cerr << "quorvel-sim: cannot start the simulated unit: " << e.what() << "\n";
    return 1;
  }
  // Reached when sigtimedwait returns a signal's number; a timeout returns -1 and goes round
  // again. The server's destructor has joined its thread by now.
  return 0;
}
