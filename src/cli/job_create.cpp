/*
 * Builds a job from a request and saves it, stopping at the first check that refuses, with a
 * message on the panel. CreateJob checks the chip, the paths and the description, then the serial
 * scheme, the image and the password, and writes the output file only when all have passed. The
 * chip must be settled first because the serial and image checks depend on it. Reading the image
 * also loads it into the context's core image.
 */
#include "job_create.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <variant>

#include "common/system_texts.h"
#include "common/terminal_text.h"
#include "file_digest.h"
#include "files/regular_file.h"
#include "hexfile/hex_loader.h"
#include "job_file.h"
#include "job_image.h"
#include "job_rules.h"
#include "preflight.h"
#include "record_fields.h"
#include "run_image.h"

namespace quorvel::cli {

namespace {

// A password is a line of text.
constexpr std::size_t kMostPasswordBytes = 1024;

// The effective user and the host, as in user@host. A user id without a passwd entry is written
// out, so id 1000 on host bench gives uid 1000@bench; an empty host name leaves the user alone.
std::string Author() {
  const struct passwd* user = ::getpwuid(::geteuid());
  const std::string name = user ? user->pw_name : "uid " + std::to_string(::geteuid());
  const std::string host = production::HostName();
  return host.empty() ? name : name + "@" + host;
}

// The image, read once: the bytes checked are the bytes the job keeps. Refused as `program`
// refuses a file (it does not load, holds no data, its checksum record is wrong) and when its
// data go beyond the chip's flash or its text cannot be kept as lines.
std::optional<jobs::JobImage> ReadImage(Context& context, const JobCreateRequest& request, int chipBlocks) {
  TerminalDisplay& panel = context.panel();
  const std::string refusal = "No job was made";
  const std::string name = EscapeForTerminal(request.image);
  const std::variant<std::string, LoadOutcome> read = ReadWholeHexFile(request.image);
  if (const LoadOutcome* refused = std::get_if<LoadOutcome>(&read)) {
    panel.ShowMessage(ReadRefusal(*refused));
    panel.Note(refusal + ": " + name +
               (*refused == LoadOutcome::TooLarge ? " did not load"
                                                  : " could not be read: no such file, or not a regular file"));
    return std::nullopt;
  }
  const std::string* text = std::get_if<std::string>(&read);
  ImageState& image = context.core().image;
  image.HexFilePath = request.image;
  // Parses the text already in memory instead of opening the path again, so a file changed
  // meanwhile cannot make the checked and the kept bytes differ.
  std::istringstream stream(*text);
  const LoadResult loaded = LoadHexStream(image, panel, context.controls(), stream);
  if (!loaded.Loaded()) {
    if (!loaded.problem.empty()) panel.Note(EscapeForTerminal(loaded.problem));
    panel.Note(refusal + ": " + name + " did not load");
    return std::nullopt;
  }
  if (!ShowPreflightProblems(context, production::ImageProblems(request.image, image, loaded), false, refusal))
    return std::nullopt;
  // Records are counted against blocks one for one: with 256 blocks, 256 records pass and 257 are
  // refused.
  if (loaded.dataRecords > chipBlocks) {
    panel.Fail(OutcomeKind::File, name + " holds " + std::to_string(loaded.dataRecords) +
                                      " data records, beyond the " + std::to_string(chipBlocks) +
                                      " blocks of a " + request.chip + "'s flash");
    return std::nullopt;
  }
  const auto lines = jobs::SplitImageText(*text);
  // A string here is the reason the text was refused. Otherwise the split lines serve only as
  // proof, since the job keeps the whole text.
  if (const auto* why = std::get_if<std::string>(&lines)) {
    panel.Fail(OutcomeKind::File, name + " cannot be kept in a job as its lines: " + *why);
    return std::nullopt;
  }
  // Only the last part of the path is kept: /work/line.hex becomes line.hex.
  jobs::JobImage kept{std::filesystem::path(request.image).filename().string(), *text,
                      production::Sha256Hex(*text)};
  if (const std::string problem = jobs::TextProblem(kept.fileName); !problem.empty()) {
    panel.Fail(OutcomeKind::File, "The image's file name " + problem);
    return std::nullopt;
  }
  return kept;
}

// The serial scheme, checked against the job's chip; false on a problem (told).
bool CheckSerial(Context& context, const JobCreateRequest& request, jobs::Job& job) {
  if (!request.serial) return true;
  jobs::JobSerial serial = *request.serial;
  // An unnamed sequence takes the job's name before the check, so SerialProblem sees the scheme as
  // it will be stored.
  if (serial.sequence.empty()) serial.sequence = jobs::JobName(request.output);
  if (const std::string problem = jobs::SerialProblem(serial, job.chip); !problem.empty()) {
    context.panel().Fail(OutcomeKind::Usage, "No job was made: " + problem);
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
  // Asks for up to 1025 bytes, one past the limit, so that a file of 1024 still passes and a
  // longer one can be told apart below. The limit covers the whole file, not just its first line.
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
  // Without a newline find gives npos and the whole text is taken. One trailing carriage return is
  // dropped, so a file with CR LF line ends gives the same password as one with LF alone.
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

}  // namespace

JobCreateResult CreateJob(Context& context, const JobCreateRequest& request) {
  TerminalDisplay& panel = context.panel();
  jobs::Job job;
  job.chip = request.chip;
  const std::optional<int> blocks = jobs::ChipBlocks(job.chip);
  if (!blocks) {
    panel.Fail(OutcomeKind::Usage, "No job was made: " + EscapeForTerminal(job.chip) + " is no chip of the device list");
    return {};
  }
  std::error_code ignored;
  // Compares the files themselves, so another spelling of the path or a link to the image is
  // caught too. An error, such as an output that does not exist yet, gives false and the job goes
  // on.
  if (std::filesystem::equivalent(request.image, request.output, ignored)) {
    panel.Fail(OutcomeKind::Usage, "The job would replace its own image: --output names " +
                                       EscapeForTerminal(request.image));
    return {};
  }
  if (const std::string problem = jobs::TextProblem(request.description); !problem.empty()) {
    panel.Fail(OutcomeKind::Usage, "The description " + problem);
    return {};
  }
  job.description = request.description;
  job.protection = request.protection;
  job.autoVerify = request.autoVerify;
  job.confirmChecksum = request.confirmChecksum;
  job.requireLot = request.requireLot;
  job.requireOperator = request.requireOperator;
  if (!CheckSerial(context, request, job)) return {};
  std::optional<jobs::JobImage> image = ReadImage(context, request, *blocks);
  if (!image) return {};
  job.image = std::move(*image);
  if (!ReadSupervisorPassword(context, request.passwordFile, job)) return {};
  job.createdAt = production::UtcNow();
  job.createdBy = Author();
  // An author text that cannot be kept is replaced, not refused: it did not come from the request.
  if (const std::string problem = jobs::TextProblem(job.createdBy); !problem.empty()) job.createdBy = "?";
  if (const std::error_code error = jobs::SaveJobFile(request.output, job)) {
    panel.Fail(OutcomeKind::File,
               EscapeForTerminal(request.output) + " could not be saved: " + error.message());
    return {};
  }
  return {std::move(job), jobs::JobName(request.output)};
}

}  // namespace quorvel::cli
