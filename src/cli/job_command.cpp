#include <pwd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "chip_command_support.h"
#include "commands.h"
#include "serial_option_checks.h"
#include "common/device_table.h"
#include "common/system_texts.h"
#include "common/terminal_text.h"
#include "file_digest.h"
#include "files/regular_file.h"
#include "hexfile/hex_loader.h"
#include "job_file.h"
#include "job_image.h"
#include "job_rules.h"
#include "job_summary.h"
#include "preflight.h"
#include "run_image.h"
#include "record_fields.h"
#include "serial_stamp.h"

namespace quorvel::cli {

namespace {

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

// A HEX file is some 36 KiB at most; the loader never looks further than that.
constexpr std::size_t kMostImageBytes = 1 << 20;
// A password is a line of text.
constexpr std::size_t kMostPasswordBytes = 1024;

std::string Author() {
  const struct passwd* user = ::getpwuid(::geteuid());
  const std::string name = user ? user->pw_name : "uid " + std::to_string(::geteuid());
  const std::string host = production::HostName();
  return host.empty() ? name : name + "@" + host;
}

// The image, read once: the bytes checked are the bytes the job keeps. Refused as `program`
// refuses a file (it does not load, holds no data, its checksum record is wrong) and when its
// data go beyond the chip's flash or its text cannot be kept as lines.
std::optional<jobs::JobImage> ReadImage(Context& context, const CreateArguments& args, int chipBlocks) {
  TerminalDisplay& panel = context.panel();
  const std::string refusal = "No job was made";
  const std::string name = EscapeForTerminal(args.image);
  const std::optional<std::string> text = ReadRegularFile(args.image, kMostImageBytes + 1);
  if (!text) {
    panel.ShowMessage(texts::kFileNotSelected);
    panel.Note(refusal + ": " + name + " could not be read: no such file, or not a regular file");
    return std::nullopt;
  }
  if (text->size() > kMostImageBytes) {
    panel.Fail(OutcomeKind::File, name + " is larger than a HEX file can be");
    return std::nullopt;
  }
  ImageState& image = context.core().image;
  image.HexFilePath = args.image;
  std::istringstream stream(*text);
  const LoadResult loaded = LoadHexStream(image, panel, context.controls(), stream);
  if (!loaded.Loaded()) {
    if (!loaded.problem.empty()) panel.Note(EscapeForTerminal(loaded.problem));
    panel.Note(refusal + ": " + name + " did not load");
    return std::nullopt;
  }
  if (!ShowPreflightProblems(context, production::ImageProblems(args.image, image, loaded), false, refusal))
    return std::nullopt;
  if (loaded.dataRecords > chipBlocks) {
    panel.Fail(OutcomeKind::File, name + " holds " + std::to_string(loaded.dataRecords) +
                                      " data records, beyond the " + std::to_string(chipBlocks) +
                                      " blocks of a " + args.chip + "'s flash");
    return std::nullopt;
  }
  const auto lines = jobs::SplitImageText(*text);
  if (const auto* why = std::get_if<std::string>(&lines)) {
    panel.Fail(OutcomeKind::File, name + " cannot be kept in a job as its lines: " + *why);
    return std::nullopt;
  }
  jobs::JobImage kept{std::filesystem::path(args.image).filename().string(), *text,
                      production::Sha256Hex(*text)};
  if (const std::string problem = jobs::TextProblem(kept.fileName); !problem.empty()) {
    panel.Fail(OutcomeKind::File, "The image's file name " + problem);
    return std::nullopt;
  }
  return kept;
}

// The serial scheme the options give, checked against the job's chip; nothing on a problem
// (told) and when no --serial-at was given.
bool ReadSerial(Context& context, const CreateArguments& args, jobs::Job& job) {
  TerminalDisplay& panel = context.panel();
  if (args.serialAt.empty()) return true;
  jobs::JobSerial serial;
  serial.stamp = {*production::ParseFlashAddress(args.serialAt),
                  *production::ParseSerialFormat(args.serialFormat)};
  // The options' checks have let only numbers up to 2^63-1 through.
  serial.start = static_cast<std::int64_t>(*production::ParseSerialNumber(args.serialStart));
  serial.step = static_cast<std::int64_t>(*production::ParseSerialNumber(args.serialStep));
  if (!args.serialLast.empty())
    serial.last = static_cast<std::int64_t>(*production::ParseSerialNumber(args.serialLast));
  serial.sequence = args.sequence.empty() ? jobs::JobName(args.output) : args.sequence;
  if (const std::string problem = jobs::SerialProblem(serial, job.chip); !problem.empty()) {
    panel.Fail(OutcomeKind::Usage, "No job was made: " + problem);
    return false;
  }
  job.serial = serial;
  return true;
}

// The supervisor password from the first line of its file, hashed; the password itself is
// never shown or kept.
bool ReadSupervisorPassword(Context& context, const std::string& path, jobs::Job& job) {
  TerminalDisplay& panel = context.panel();
  if (path.empty()) return true;
  std::optional<std::string> text = ReadRegularFile(path, kMostPasswordBytes + 1);
  if (!text) {
    panel.Fail(OutcomeKind::File, EscapeForTerminal(path) + " could not be read: no such file, or not a regular file");
    return false;
  }
  if (text->size() > kMostPasswordBytes) {
    panel.Fail(OutcomeKind::File, EscapeForTerminal(path) + " is no password file: it is longer than " +
                                      std::to_string(kMostPasswordBytes) + " bytes");
    return false;
  }
  std::string password = text->substr(0, text->find('\n'));
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) {
    panel.Fail(OutcomeKind::Usage, EscapeForTerminal(path) + " holds no password on its first line");
    return false;
  }
  job.supervisorPassword = jobs::HashPassword(password);
  if (!job.supervisorPassword) {
    panel.Fail(OutcomeKind::File, "The supervisor password could not be hashed: no random bytes to be had");
    return false;
  }
  return true;
}

void CreateJob(Context& context, const CreateArguments& args) {
  TerminalDisplay& panel = context.panel();
  jobs::Job job;
  job.chip = args.chip;
  const int blocks = *jobs::ChipBlocks(job.chip);  // the option's check knows the names
  std::error_code ignored;
  if (std::filesystem::equivalent(args.image, args.output, ignored)) {
    panel.Fail(OutcomeKind::Usage, "The job would replace its own image: --output names " +
                                       EscapeForTerminal(args.image));
    return;
  }
  if (const std::string problem = jobs::TextProblem(args.description); !problem.empty()) {
    panel.Fail(OutcomeKind::Usage, "The description " + problem);
    return;
  }
  job.description = args.description;
  job.protection = args.protection;
  job.autoVerify = !args.noVerify;
  job.confirmChecksum = args.confirmChecksum;
  job.requireLot = args.requireLot;
  job.requireOperator = args.requireOperator;
  if (!ReadSerial(context, args, job)) return;
  std::optional<jobs::JobImage> image = ReadImage(context, args, blocks);
  if (!image) return;
  job.image = std::move(*image);
  if (!ReadSupervisorPassword(context, args.passwordFile, job)) return;
  job.createdAt = production::UtcNow();
  job.createdBy = Author();
  if (const std::string problem = jobs::TextProblem(job.createdBy); !problem.empty()) job.createdBy = "?";
  if (const std::error_code error = jobs::SaveJobFile(args.output, job)) {
    panel.Fail(OutcomeKind::File,
               EscapeForTerminal(args.output) + " could not be saved: " + error.message());
    return;
  }
  for (const std::string& line : jobs::JobSummary(job, jobs::JobName(args.output)))
    panel.Result(EscapeForTerminal(line));
}

void AddJobCreateCommand(CLI::App& job, Context& context) {
  CLI::App* command = job.add_subcommand(
      "create",
      "Make a job: the image itself, the chip and the set-up a line programs it with, locked by "
      "the job checksum");
  auto args = std::make_shared<CreateArguments>();
  command->add_option("IMAGE", args->image, "The HEX file to program; the job keeps its text")->required();
  command->add_option("--output", args->output, "The job file to write (LINE.qjob)")
      ->type_name("JOB")
      ->required();
  std::vector<std::string> chips;
  for (const DeviceEntry& entry : DeviceTable) chips.emplace_back(entry.name);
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
  serialFormat->needs(serialAt);
  serialStart->needs(serialAt);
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
                    "The operator types the job checksum before the first chip");
  command->add_flag("--require-lot", args->requireLot, "A run of the job needs a lot");
  command->add_flag("--require-operator", args->requireOperator, "A run of the job needs an operator");
  command->callback([&context, args] { CreateJob(context, *args); });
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
    for (const std::string& line : jobs::JobSummary(*loaded.job, jobs::JobName(*path)))
      panel.Result(EscapeForTerminal(line));
  });
}

}  // namespace

void AddJobCommand(CLI::App& app, Context& context) {
  CLI::App* job = app.add_subcommand(
      "job", "Make a production job (one locked file of image and set-up) or check one");
  job->require_subcommand(1);
  AddJobCreateCommand(*job, context);
  AddJobInfoCommand(*job, context);
}

}  // namespace quorvel::cli
