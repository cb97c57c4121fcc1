/*
 * Registers the `program` subcommand and turns its parsed options into the single ProgramRequest
 * that Program runs. AddProgramCommand binds every option to one shared ProgramArguments, and
 * CLI11 fills that in while parsing and calls the callback afterwards. The callback then takes one
 * of two ways: a job file, from which TakeJob completes the request, or a HEX file, for which the
 * request is built here from the options and the memory controls. Which options may stand together
 * is mostly settled by the parser's needs and excludes rules, so the callback tests only what is
 * left.
 */
#include <CLI/CLI.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "chip_command_support.h"
#include "commands.h"
#include "serial_option_checks.h"
#include "option_checks.h"
#include "job_program.h"
#include "program_run.h"
#include "record_fields.h"
#include "common/device_table.h"
#include "serial_stamp.h"

namespace quorvel::cli {

namespace {

// CLI11 writes the parsed values here. A field whose option was not given keeps its initial value,
// so an empty string, or a count of 0, stands for "not given" in the code below.
struct ProgramArguments {
  std::string file;
  std::string protection = "hex";
  bool noVerify = false;
  bool force = false;
  std::string log;
  bool json = false;
  std::string db;
  bool autoMode = false;
  int count = 0;
  std::string serialAt;
  std::string serialFormat = "u32le";
  std::string serialStart = "1";  // decimal, leading zeros and all: read by ParseSerialNumber
  std::string job;
  std::string lot;
  std::string operatorName;
};

// The settings that shape a chip's result, as the records keep them: the command line a user
// would type again, without the ports and the database.
std::string RecordedOptions(const Context& context, const ProgramArguments& args) {
  // A job's set-up is the job's: its name and checksum are recorded beside.
  std::string text = args.job.empty() ? "program --protection " + args.protection
                                      : "program --job " + production::AbsolutePath(args.job);
  // With a job these two add nothing, because --job excludes both options and the flags stay
  // false.
  if (args.noVerify) text += " --no-verify";
  if (args.force) text += " --force";
  if (args.autoMode) text += " --auto";
  if (args.count > 0) text += " --count " + std::to_string(args.count);
  // Format and start always hold a value, so the address decides whether the three are recorded.
  // With only --serial-at 7F0 given, the text gains " --serial-at 7F0 --serial-format u32le
  // --serial-start 1", which spells out the defaults that were in force.
  if (!args.serialAt.empty())
    text += " --serial-at " + args.serialAt + " --serial-format " + args.serialFormat +
            " --serial-start " + args.serialStart;
  // Speed and simulation come from the options in the context, not from this command's arguments;
  // a speed of 0 and an unset simulation are left out.
  if (context.options.baud != 0) text += " --baud " + std::to_string(context.options.baud);
  if (context.options.simulate) text += " --simulate=" + *context.options.simulate;
  return text;
}

}  // namespace

void AddProgramCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "program",
      "Load a HEX file as Load HEX does, then program it: erase, write, verify, secure and "
      "compare the chip's checksum with the file's");
  // Shared, because the options keep references to these fields and parsing happens after this
  // function has returned. The callback holds a copy of the pointer, which keeps the fields alive;
  // a local struct would leave those references dangling.
  auto args = std::make_shared<ProgramArguments>();
  // Not marked as required, since --job can take its place; the callback reports the case where
  // neither was given.
  CLI::Option* file = command->add_option("FILE", args->file, "The HEX file to program");
  CLI::Option* protection =
      AddProtectionOption(*command, args->protection,
                          "The protection bytes to secure the chip with: a level, or hex for the "
                          "file's protection record")
          ->capture_default_str();
  CLI::Option* noVerify = command->add_flag(
      "--no-verify", args->noVerify, "Do not read the chip back after writing (Auto Verify off for this run)");
  // The parser lets --force through together with --auto; Program refuses that pair before it
  // opens the log or the records.
  CLI::Option* force = command->add_flag(
      "--force", args->force, "Program even when FILE does not load, from the image as it stands");
  command->add_option("--log", args->log,
                      "Append one CSV row per unit to this production log: time, port, chip, "
                      "file, file checksum, chip checksum, result")
      ->type_name("CSV");
  command->add_flag("--json", args->json,
                    "Print every step, progress and result as one JSON object a line on stdout");
  command->add_option("--db", args->db,
                      "Keep the records in this SQLite file, or in the PostgreSQL database of "
                      "this connection URI (postgresql://...) that several stations share; "
                      "default production.db in $XDG_CONFIG_HOME/quorvel (else ~/.config/quorvel), "
                      "simulation.db there with --simulate")
      ->type_name("FILE|URI");
  CLI::Option* autoMode = command->add_flag(
      "--auto", args->autoMode,
      "Keep every unit armed: program each chip as soon as it is inserted, show its result, "
      "wait until it is taken out, and go on until --count chips or Ctrl-C");
  command_line::CheckWholeNumber(
      command->add_option("--count", args->count, "With --auto: stop after this many chips in all"),
      1)
      ->needs(autoMode);
  // The callback dereferences the parsed address without testing it, so it relies on this check to
  // stop any text that ParseFlashAddress cannot read. The same holds for the checks on the format
  // and the start number.
  CLI::Option* serialAt =
      command
          ->add_option("--serial-at", args->serialAt,
                       "With --auto: stamp each chip's serial number into its image at this "
                       "flash address (hex) before it is programmed")
          ->type_name("ADDR")
          ->needs(autoMode)
          ->check(FlashAddressCheck());
  // Needing --serial-at also brings in --auto, which that option needs itself. The default value
  // does not count as giving the option, so it neither triggers this rule nor clashes with --job.
  CLI::Option* serialFormat = command->add_option("--serial-format", args->serialFormat,
                      "How the number is laid in: " + std::string(production::kSerialFormatNames))
      ->needs(serialAt)
      ->capture_default_str()
      ->check(SerialFormatCheck());
  CLI::Option* serialStart = command->add_option("--serial-start", args->serialStart,
                      "The first serial number of a database that has handed out none; after "
                      "that the numbers continue from the database")
      ->needs(serialAt)
      ->capture_default_str()
      ->type_name("N")
      ->check(SerialNumberCheck());
  // What a job decides cannot be said beside it: the line programs the job as it was approved.
  command->add_option("--job", args->job,
                      "Program the job this file holds (quorvel-cli job create): its image, chip, "
                      "protection, Auto Verify and serial numbers, in place of FILE and their options")
      ->type_name("LINE.qjob")
      ->excludes(file)
      ->excludes(protection)
      ->excludes(noVerify)
      ->excludes(force)
      ->excludes(serialAt)
      ->excludes(serialFormat)
      ->excludes(serialStart);
  // Lot and operator are not among the options --job excludes, so they can be given with a job as
  // well as with a FILE.
  command->add_option("--lot", args->lot, "The lot or work order the chips belong to, for the records")
      ->type_name("TEXT");
  command->add_option("--operator", args->operatorName, "Who programs the chips, for the records")
      ->type_name("TEXT");
  command->footer("\nGang programming: give --port once per programmer unit; all are programmed "
                  "at once,\neach with its own progress line and result, then a summary table. "
                  "The exit status is that\nof the first unit that failed, in the order the "
                  "ports were given.\n"
                  "\nEvery unit's result is recorded (see --db and the report command). With "
                  "--serial-at the\nchip must show the stamped image's checksum; the file's "
                  "checksum record holds for the\nunstamped image.\n");
  // Runs once parsing has succeeded. The context is captured by reference and must still exist
  // then.
  command->callback([&context, args] {
    ProgramRequest request;
    // These fields serve both ways, so they are set before the job branch hands the request to
    // TakeJob.
    request.lot = args->lot;
    request.operatorName = args->operatorName;
    request.json = args->json;
    request.db = args->db;
    request.logPath = args->log;
    request.autoMode = args->autoMode;
    request.count = args->count;
    request.options = RecordedOptions(context, *args);
    // A job's run ends inside this branch: the memory controls and the serial options below are
    // not consulted for it, and nothing is programmed when TakeJob returns false.
    if (!args->job.empty()) {
      if (TakeJob(context, args->job, request)) Program(context, request);
      return;
    }
    if (args->file.empty()) {
      context.panel().Fail(OutcomeKind::Usage, "program needs a FILE to program, or --job\nRun with --help for more information.");
      return;
    }
    if (!CheckLotAndOperator(context, request)) return;
    request.file = args->file;
    // The protection and Auto Verify as the options set the controls, as for every command.
    MemoryControls& controls = context.controls();
    // The request is filled from what the controls hold after being set, not from the arguments,
    // so the controls must be set first.
    ApplyProtection(controls, args->protection);
    controls.SetAutoVerifyChecked(!args->noVerify);
    request.program.autoVerify = controls.AutoVerifyChecked();
    request.program.protectionFromHex = controls.ProtectionFromHexChecked();
    request.program.protectionLevel = controls.CheckedProtectionLevel();
    request.force = args->force;
    // Without an address the stamp stays unset, which Program takes as a run that needs no serial
    // numbers.
    if (!args->serialAt.empty()) {
      request.stamp = production::SerialStamp{*production::ParseFlashAddress(args->serialAt),
                                              *production::ParseSerialFormat(args->serialFormat)};
      const std::uint64_t start = *production::ParseSerialNumber(args->serialStart);
      // A first number the format cannot hold is refused before any unit or record is touched.
      if (const std::string problem = production::SerialRangeProblem(request.stamp->format, start, std::nullopt);
          !problem.empty()) {
        // Leaving here comes before Program, which would create a missing log file and open the
        // records.
        context.panel().Fail(OutcomeKind::Usage, "--serial-start: " + problem);
        return;
      }
      request.sequence.start = static_cast<std::int64_t>(start);
    }
    Program(context, request);
  });
}

}  // namespace quorvel::cli
