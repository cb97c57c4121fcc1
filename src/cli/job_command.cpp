/*
 * Turns the words after job into either a new job file or a printout of an existing one. The
 * create options are parsed into CreateArguments, turned into a JobCreateRequest once the line has
 * parsed, and handed to CreateJob, which does the remaining checks and the saving; info loads a
 * job file directly. Both end in ShowJob, so a job prints the same way after it is made as when it
 * is checked. The serial options depend on each other and on their checks, because the conversion
 * afterwards takes their parsed values as present.
 */
#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "chip_command_support.h"
#include "commands.h"
#include "common/device_table.h"
#include "common/terminal_text.h"
#include "job_create.h"
#include "job_file.h"
#include "job_summary.h"
#include "serial_option_checks.h"
#include "serial_stamp.h"

namespace quorvel::cli {

namespace {

// The serial fields stay text so that an empty string can mean the option was not given;
// SerialFromOptions does the parsing. The step starts as the text 1 and so goes through the same
// parser as a typed value.
struct CreateArguments {
  std::string image;
  std::string output;
  std::string chip;
  std::string protection = "hex";
  bool noVerify = false;
  std::string serialAt;
  std::string serialFormat;
  std::string serialStart;
  std::string serialStep = "1";
  std::string serialLast;
  std::string sequence;
  std::string description;
  std::string passwordFile;
  bool confirmChecksum = false;
  bool requireLot = false;
  bool requireOperator = false;
};

// The serial scheme the options give; the options' checks have let only numbers up to
// 2^63-1 through, and --serial-at only with --serial-format and --serial-start.
std::optional<jobs::JobSerial> SerialFromOptions(const CreateArguments& args) {
  // --serial-at decides whether there is a scheme: the other serial options cannot be given
  // without it, so its absence means none of them was.
  if (args.serialAt.empty()) return std::nullopt;
  jobs::JobSerial serial;
  serial.stamp = {*production::ParseFlashAddress(args.serialAt),
                  *production::ParseSerialFormat(args.serialFormat)};
  serial.start = static_cast<std::int64_t>(*production::ParseSerialNumber(args.serialStart));
  serial.step = static_cast<std::int64_t>(*production::ParseSerialNumber(args.serialStep));
  // Without --serial-last the field keeps the value JobSerial gives it.
  if (!args.serialLast.empty())
    serial.last = static_cast<std::int64_t>(*production::ParseSerialNumber(args.serialLast));
  serial.sequence = args.sequence;
  return serial;
}

JobCreateRequest RequestFromOptions(const CreateArguments& args) {
  JobCreateRequest request;
  request.image = args.image;
  request.output = args.output;
  request.chip = args.chip;
  request.protection = args.protection;
  // The option is a negative and the request a positive: --no-verify gives autoVerify false.
  request.autoVerify = !args.noVerify;
  request.serial = SerialFromOptions(args);
  request.description = args.description;
  request.passwordFile = args.passwordFile;
  request.confirmChecksum = args.confirmChecksum;
  request.requireLot = args.requireLot;
  request.requireOperator = args.requireOperator;
  return request;
}

// The summary carries texts read from a job file as well as its name, so each line is escaped
// before it reaches the terminal.
void ShowJob(TerminalDisplay& panel, const jobs::Job& job, const std::string& name) {
  for (const std::string& line : jobs::JobSummary(job, name)) panel.Result(EscapeForTerminal(line));
}

void AddJobCreateCommand(CLI::App& job, Context& context) {
  CLI::App* command = job.add_subcommand(
      "create",
      "Make a job: the image itself, the chip and the set-up a line programs it with, locked by "
      "the job checksum");
  // CLI11 keeps references to these fields and writes them during the parse, after this function
  // has returned. The shared pointer, copied into the callback below, keeps them alive until then.
  auto args = std::make_shared<CreateArguments>();
  command->add_option("IMAGE", args->image, "The HEX file to program; the job keeps its text")->required();
  command->add_option("--output", args->output, "The job file to write (LINE.qjob)")
      ->type_name("JOB")
      ->required();
  std::vector<std::string> chips;
  for (const DeviceEntry& entry : DeviceTable) chips.emplace_back(entry.name);
  // A transform rather than a check: a name typed in another case is replaced by the spelling of
  // the device table, which is what the job then stores. The empty description keeps the list of
  // names out of the help.
  command->add_option("--chip", args->chip, "The chip the job is for; a unit holding another chip refuses it")
      ->type_name("NAME")
      ->required()
      ->transform(CLI::IsMember(chips, CLI::ignore_case).description(""));
  AddProtectionOption(*command, args->protection,
                      "The protection bytes to secure each chip with: a level, or hex for the "
                      "image's protection record")
      ->capture_default_str();
  command->add_flag("--no-verify", args->noVerify, "Do not read each chip back after writing (Auto Verify off)");
  CLI::Option* serialAt =
      command
          ->add_option("--serial-at", args->serialAt,
                       "Stamp each chip's serial number into its image at this flash address (hex)")
          ->type_name("ADDR")
          ->check(FlashAddressCheck());
  CLI::Option* serialFormat =
      command
          ->add_option("--serial-format", args->serialFormat,
                       "How the number is laid in: " + std::string(production::kSerialFormatNames))
          ->type_name("F")
          ->check(SerialFormatCheck());
  CLI::Option* serialStart = command
                                 ->add_option("--serial-start", args->serialStart,
                                              "The first number of the sequence (decimal)")
                                 ->type_name("N")
                                 ->check(SerialNumberCheck());
  // A job locks the numbering: where, how and from where are said, never left to a default.
  serialAt->needs(serialFormat)->needs(serialStart);
  // needs works one way only, so the format and the start each name --serial-at as well. Giving
  // any one of the three alone is then a usage error.
  serialFormat->needs(serialAt);
  serialStart->needs(serialAt);
  // The default of 1 does not count as given, so needs asks for --serial-at only when the step is
  // typed.
  command->add_option("--serial-step", args->serialStep, "Each number is the one before plus this")
      ->type_name("K")
      ->capture_default_str()
      ->needs(serialAt)
      ->check(SerialNumberCheck());
  command->add_option("--serial-last", args->serialLast,
                      "The last number the job may hand out; the run stops before a chip is "
                      "erased once it is used up")
      ->type_name("M")
      ->needs(serialAt)
      ->check(SerialNumberCheck());
  command->add_option("--sequence", args->sequence,
                      "The records' sequence the numbers come from: jobs of one product share "
                      "one (default: the job's file name without extension)")
      ->type_name("NAME")
      ->needs(serialAt);
  command->add_option("--description", args->description, "What the job is, for people")->type_name("TEXT");
  command->add_option("--supervisor-password-file", args->passwordFile,
                      "The password that leaves the station's operator mode, on the first line of "
                      "this file; the job keeps only a slow salted hash of it")
      ->type_name("FILE");
  command->add_flag("--confirm-checksum", args->confirmChecksum,
                    "At the station, the operator types the job checksum before the "
                    "first chip (quorvel-cli program --job does not ask)");
  command->add_flag("--require-lot", args->requireLot, "A run of the job needs a lot");
  command->add_flag("--require-operator", args->requireOperator, "A run of the job needs an operator");
  command->callback([&context, args] {
    const JobCreateResult made = CreateJob(context, RequestFromOptions(*args));
    // No job means CreateJob has already shown the reason.
    if (made.job) ShowJob(context.panel(), *made.job, made.name);
  });
}

void AddJobInfoCommand(CLI::App& job, Context& context) {
  CLI::App* command = job.add_subcommand(
      "info", "Check a job against its job checksum and print everything it holds, the checksum first");
  auto path = std::make_shared<std::string>();
  command->add_option("JOB", *path, "The job file")->type_name("LINE.qjob")->required();
  command->callback([&context, path] {
    TerminalDisplay& panel = context.panel();
    const jobs::JobFileLoad loaded = jobs::LoadJobFile(*path);
    if (!loaded.job) {
      panel.ShowMessage(loaded.refusal);  // escaped there: it names the path
      return;
    }
    ShowJob(panel, *loaded.job, jobs::JobName(*path));
  });
}

}  // namespace

void AddJobCommand(CLI::App& app, Context& context) {
  CLI::App* job = app.add_subcommand(
      "job", "Make a production job (one locked file of image and set-up) or check one");
  // Exactly one of create and info must follow; job by itself fails the parse.
  job->require_subcommand(1);
  AddJobCreateCommand(*job, context);
  AddJobInfoCommand(*job, context);
}

}  // namespace quorvel::cli
