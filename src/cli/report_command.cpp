/*
 * Adds the `report` subcommand, which turns command-line filters into a report request and prints
 * the result in one of three forms. Parsing fills the shared arguments and checks the date and the
 * HEX path before the callback runs. The callback then works out the file digest and the job
 * checksum, asks Report for the result and hands it to ShowReport. A job file that does not load
 * ends the command before the records are read.
 */
#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "commands.h"
#include "common/terminal_text.h"
#include "file_digest.h"
#include "job_file.h"
#include "record_fields.h"
#include "records_report.h"
#include "report_forms.h"

namespace quorvel::cli {

namespace {

struct ReportArguments {
  std::string db;
  std::string since;
  std::string file;
  std::string job;
  std::string lot;
  std::string operatorName;
  bool json = false;
  bool csv = false;
  std::string plot;
};

// Shows the journal note ahead of the report, whichever form is printed. A failed result shows its
// failure alone, with no note and no report.
void ShowReport(TerminalDisplay& panel, const ReportArguments& args, const ReportResult& result) {
  if (result.kind != OutcomeKind::Success) {
    panel.Fail(result.kind, result.failure);
    return;
  }
  if (const std::string note = JournalNote(result); !note.empty()) panel.Note(note);
  if (args.csv) {
    for (const std::string& row : ReportAsCsv(result)) panel.Result(row);
    return;
  }
  panel.Result(args.json ? ReportAsJson(result) : ReportAsText(result));
  if (!result.picturesProblem.empty()) panel.Fail(OutcomeKind::File, "Could not write the pictures: " + result.picturesProblem);
  // Written pictures are announced for the text form only; a picture problem is reported for JSON
  // as well.
  if (!args.json)
    for (const std::string& path : result.picturesWritten) panel.Note("Wrote " + path);
}

}  // namespace

void AddReportCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "report",
      "Print what the production records hold: yield per file and per unit, failures grouped "
      "by message, the serial numbers handed out (ranges and gaps) and the time per chip");
  // Has to outlive this function: the options hold references into it, and the callback holds its
  // own copy of the pointer.
  auto args = std::make_shared<ReportArguments>();
  command->add_option("--db", args->db,
                      "The records: an SQLite file or a postgresql:// URI; default production.db "
                      "in $XDG_CONFIG_HOME/quorvel (else ~/.config/quorvel)")
      ->type_name("FILE|URI");
  command->add_option("--since", args->since, "Only chips programmed at or after this UTC date or time")
      ->type_name("YYYY-MM-DD[THH:MM[:SS]]")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            // An empty string tells CLI11 that the value passed; other text is the error it shows,
            // so the user's input is escaped first.
            return production::IsRecordTime(text)
                       ? ""
                       : EscapeForTerminal(text) + " is no date: YYYY-MM-DD, YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS[Z], in UTC";
          },
          ""));
  command->add_option("--file", args->file,
                      "Only runs of this HEX file: its path, or any file with the same contents")
      ->type_name("HEX")
      ->check(CLI::Validator(
          [](const std::string& path) -> std::string {
            // With an error_code, a path that cannot be examined yields false and the message
            // below instead of an exception. A directory is turned down as well.
            std::error_code error;
            return std::filesystem::is_regular_file(path, error) ? ""
                                                                 : EscapeForTerminal(path) + ": no such file";
          },
          ""));
  command->add_option("--job", args->job, "Only runs of this job (by its job checksum)")->type_name("LINE.qjob");
  command->add_option("--lot", args->lot, "Only runs of this lot or work order")->type_name("TEXT");
  command->add_option("--operator", args->operatorName, "Only runs of this operator")->type_name("TEXT");
  CLI::Option* json = command->add_flag("--json", args->json, "Print the report as one JSON object");
  // Excluding --json makes the parser reject the two flags together, so testing csv before json in
  // ShowReport hides neither.
  command->add_flag("--csv", args->csv, "Print the chip records as CSV rows instead")->excludes(json);
  command->add_option("--plot", args->plot,
                      "Also write the report's pictures into DIR as SVG files: yield per hour, "
                      "yield per unit, failures by message, time per chip")
      ->type_name("DIR");
  command->callback([&context, args] {
    TerminalDisplay& panel = context.panel();
    ReportRequest request;
    request.db = args->db;
    // With --simulate it reads the simulated runs' records, where those runs went.
    request.purpose = context.options.simulate ? production::RecordsFor::Simulation : production::RecordsFor::Production;
    request.filter.since = args->since;
    if (!args->file.empty()) {
      // Both are set so that a run can match by path or, for a copy under another name, by
      // contents. Without --file the filter keeps its defaults.
      request.filter.filePath = production::AbsolutePath(args->file);
      request.filter.fileSha256 = production::FileSha256(args->file);
    }
    if (!args->job.empty()) {
      // A job that was changed since it was made is not the job whose runs are asked for.
      const jobs::JobFileLoad loaded = jobs::LoadJobFile(args->job);
      if (!loaded.job) {
        panel.ShowMessage(loaded.refusal);
        return;
      }
      // Runs are matched by the checksum taken from the loaded job, not by the job file's name or
      // path.
      request.filter.jobChecksum = loaded.job->checksum;
    }
    request.filter.lot = args->lot;
    request.filter.operatorName = args->operatorName;
    // CSV rows are the records themselves: no pictures go with them.
    if (!args->csv) request.picturesFolder = args->plot;
    ShowReport(panel, *args, Report(request));
  });
}

}  // namespace quorvel::cli
