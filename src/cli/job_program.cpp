/*
 * Carries a job file into a program run: TakeJob loads it, checks the lot and operator already in
 * the request, and copies the job's image, chip, protection and serial scheme into that request. A
 * refusal returns false with the reason shown, and the request may then be partly filled, so it is
 * not to be run. JobLine builds the run's one-line label from the same request.
 */
#include "job_program.h"

#include "chip_command_support.h"
#include "common/terminal_text.h"
#include "job_file.h"
#include "job_rules.h"

namespace quorvel::cli {

namespace {

// A lot or operator as typed or scanned: what the records keep and the board shows.
// `option` names it ("lot"), `needed` with its article ("a lot").
bool CheckRunText(TerminalDisplay& panel, const std::string& option, const std::string& needed,
                  const std::string& text, bool required, const std::string& job) {
  if (required && jobs::IsBlank(text)) {
    panel.Fail(OutcomeKind::Usage, "The job " + EscapeForTerminal(job) + " needs " + needed + ": give --" +
                                       option + " TEXT. No unit was touched");
    return false;
  }
  if (const std::string problem = jobs::TextProblem(text); !problem.empty()) {
    panel.Fail(OutcomeKind::Usage, "The " + option + " " + problem);
    return false;
  }
  return true;
}

}  // namespace

bool CheckLotAndOperator(Context& context, const ProgramRequest& request, bool lotRequired,
                         bool operatorRequired) {
  TerminalDisplay& panel = context.panel();
  // The operator is looked at only once the lot has passed, so one refusal is shown at a time.
  return CheckRunText(panel, "lot", "a lot", request.lot, lotRequired, request.jobName) &&
         CheckRunText(panel, "operator", "an operator", request.operatorName, operatorRequired,
                      request.jobName);
}

bool TakeJob(Context& context, const std::string& path, ProgramRequest& request) {
  TerminalDisplay& panel = context.panel();
  jobs::JobFileLoad loaded = jobs::LoadJobFile(path);
  if (!loaded.job) {
    panel.ShowMessage(loaded.refusal);
    panel.Note("No unit was touched");
    return false;
  }
  const jobs::Job& job = *loaded.job;
  request.jobName = jobs::JobName(path);
  // The name goes into the records and every report, as the job's own texts do.
  if (const std::string problem = jobs::TextProblem(request.jobName); !problem.empty()) {
    panel.Fail(OutcomeKind::Usage, "The job's name " + EscapeForTerminal(request.jobName) + " " + problem +
                                       ": rename the file. No unit was touched");
    return false;
  }
  request.jobChecksum = job.checksum;
  // Needs jobName set above, which the refusal quotes.
  if (!CheckLotAndOperator(context, request, job.requireLot, job.requireOperator)) return false;
  // The records name the job the bytes came from; its image's SHA-256 names the bytes.
  request.file = path;
  request.imageBytes = job.image.text;
  request.expectedChip = job.chip;
  MemoryControls& controls = context.controls();
  // Protection and Auto Verify go through the controls and are then read back, so the controls and
  // the request agree. Reading before setting would pick up the previous selection.
  ApplyProtection(controls, job.protection);
  controls.SetAutoVerifyChecked(job.autoVerify);
  request.program.autoVerify = controls.AutoVerifyChecked();
  request.program.protectionFromHex = controls.ProtectionFromHexChecked();
  request.program.protectionLevel = controls.CheckedProtectionLevel();
  // A job without serial numbers leaves the request's stamp and sequence as they were.
  if (job.serial) {
    request.stamp = job.serial->stamp;
    request.sequence = {job.serial->sequence, job.serial->start, job.serial->step, job.serial->last};
  }
  return true;
}

std::string JobLine(const ProgramRequest& request) {
  // An empty checksum marks a run without a job; TakeJob fills it from the job.
  if (request.jobChecksum.empty()) return {};
  std::string line = "Job " + request.jobName + ", checksum " + request.jobChecksum;
  if (!request.lot.empty()) line += ", lot " + request.lot;
  if (!request.operatorName.empty()) line += ", operator " + request.operatorName;
  return EscapeForTerminal(line);
}

}  // namespace quorvel::cli
