#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "chart_files.h"
#include "common/terminal_text.h"
#include "file_digest.h"
#include "gang_display.h"
#include "hexfile/hex_codec.h"
#include "job_file.h"
#include "postgres_store.h"
#include "production_report.h"
#include "record_fields.h"
#include "report_charts.h"
#include "records_journal.h"
#include "records_location.h"
#include "records_store.h"
#include "report_text.h"

namespace quorvel::cli {

namespace {

using production::ChipRecord;
using production::ProductionReport;
using production::YieldLine;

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

void PrintText(TerminalDisplay& panel, const std::string& where, const ProductionReport& report) {
  std::string text = "Records: " + EscapeForTerminal(where) + "\n" + production::ReportText(report);
  text.pop_back();
  panel.Result(text);
}

nlohmann::json YieldJson(const YieldLine& line) {
  const auto yield = line.tally.Yield();
  nlohmann::json json = {{"passed", line.tally.passed},
                         {"failed", line.tally.failed},
                         {"stopped", line.tally.stopped},
                         {"taken_without_result", line.pending},
                         {"yield", yield ? nlohmann::json(*yield) : nlohmann::json(nullptr)},
                         {"seconds_per_chip", line.SecondsPerChip()}};
  if (!line.name.empty()) json["name"] = EscapeForTerminal(line.name);
  return json;
}

nlohmann::json RangesJson(const std::vector<production::SerialRange>& ranges) {
  nlohmann::json json = nlohmann::json::array();
  for (const auto& r : ranges)
    json.push_back({{"sequence", EscapeForTerminal(r.sequence)}, {"first", r.first}, {"last", r.last}});
  return json;
}

void PrintJson(TerminalDisplay& panel, const std::string& where, const ProductionReport& report) {
  nlohmann::json json = {{"records", EscapeForTerminal(where)}, {"total", YieldJson(report.total)}};
  json["by_file"] = nlohmann::json::array();
  for (const auto& line : report.byFile) json["by_file"].push_back(YieldJson(line));
  json["by_unit"] = nlohmann::json::array();
  for (const auto& line : report.byUnit) json["by_unit"].push_back(YieldJson(line));
  json["by_job"] = nlohmann::json::array();
  for (const auto& line : report.byJob) json["by_job"].push_back(YieldJson(line));
  json["by_lot"] = nlohmann::json::array();
  for (const auto& line : report.byLot) json["by_lot"].push_back(YieldJson(line));
  json["by_operator"] = nlohmann::json::array();
  for (const auto& line : report.byOperator) json["by_operator"].push_back(YieldJson(line));
  json["failures"] = nlohmann::json::array();
  for (const auto& g : report.failures)
    json["failures"].push_back({{"message", EscapeForTerminal(g.message)}, {"kind", production::OutcomeKindName(g.kind)}, {"count", g.count}});
  json["serials_handed_out"] = RangesJson(report.serialsHandedOut);
  json["serials_passed"] = RangesJson(report.serialsPassed);
  json["serial_gaps"] = nlohmann::json::array();
  for (const auto& gap : report.serialGaps)
    json["serial_gaps"].push_back(
        {{"sequence", EscapeForTerminal(gap.sequence)}, {"serial", gap.serial}, {"state", production::StateName(gap.state)},
         {"message", EscapeForTerminal(gap.message)}});
  panel.Result(json.dump());
}

void PrintCsv(TerminalDisplay& panel, const std::vector<ChipRecord>& records) {
  panel.Result("run,run started,host,file,file sha256,time,port,chip,serial,state,kind,message,"
               "chip checksum,seconds,job,job checksum,lot,operator");
  for (const ChipRecord& record : records) {
    const production::ChipResult& r = record.result;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
    panel.Result(std::to_string(record.runId) + "," + production::CsvField(record.runStartedAt) + "," +
                 production::CsvField(record.host) + "," + production::CsvField(record.filePath) + "," +
                 production::CsvField(record.fileSha256) + "," + production::CsvField(r.time) + "," + production::CsvField(r.port) + "," +
                 production::CsvField(r.chip) + "," + (r.serial ? std::to_string(*r.serial) : "") + "," +
                 std::string(production::StateName(r.state)) + "," + std::string(production::OutcomeKindName(r.kind)) + "," +
                 production::CsvField(r.message) + "," + (r.chipChecksum ? ChecksumText(*r.chipChecksum) : "") +
                 "," + seconds + "," + production::CsvField(record.jobName) + "," +
                 production::CsvField(record.jobChecksum) + "," + production::CsvField(record.lot) + "," +
                 production::CsvField(record.operatorName));
  }
}

// A report only reads, so results that wait in the journal for these records stay there and
// out of the sums; it says how many there are, so that nobody takes the sums for the whole.
void NoteJournal(TerminalDisplay& panel, const std::string& records) {
  const production::RecordsJournal journal(production::RecordsJournal::PathFor(records));
  try {
    if (const std::size_t waiting = journal.Waiting().size(); waiting > 0)
      panel.Note(std::to_string(waiting) + (waiting == 1 ? " result waits" : " results wait") + " in " +
                 EscapeForTerminal(journal.Path().string()) +
                 ", not yet in these records and not in this report: the next run or station on them writes "
                 "them in");
  } catch (const production::RecordsError& e) {
    panel.Note(std::string("Could not look into the journal: ") + e.what());
  }
}

}  // namespace

void AddReportCommand(CLI::App& app, Context& context) {
  CLI::App* command = app.add_subcommand(
      "report",
      "Print what the production records hold: yield per file and per unit, failures grouped "
      "by message, the serial numbers handed out (ranges and gaps) and the time per chip");
  auto args = std::make_shared<ReportArguments>();
  command->add_option("--db", args->db,
                      "The records: an SQLite file or a postgresql:// URI; default production.db "
                      "in $XDG_CONFIG_HOME/quorvel (else ~/.config/quorvel)")
      ->type_name("FILE|URI");
  command->add_option("--since", args->since, "Only chips programmed at or after this UTC date or time")
      ->type_name("YYYY-MM-DD[THH:MM[:SS]]")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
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
            std::error_code error;
            return std::filesystem::is_regular_file(path, error) ? ""
                                                                 : EscapeForTerminal(path) + ": no such file";
          },
          ""));
  command->add_option("--job", args->job, "Only runs of this job (by its job checksum)")->type_name("LINE.qjob");
  command->add_option("--lot", args->lot, "Only runs of this lot or work order")->type_name("TEXT");
  command->add_option("--operator", args->operatorName, "Only runs of this operator")->type_name("TEXT");
  CLI::Option* json = command->add_flag("--json", args->json, "Print the report as one JSON object");
  command->add_flag("--csv", args->csv, "Print the chip records as CSV rows instead")->excludes(json);
  command->add_option("--plot", args->plot,
                      "Also write the report's pictures into DIR as SVG files: yield per hour, "
                      "yield per unit, failures by message, time per chip")
      ->type_name("DIR");
  command->callback([&context, args] {
    TerminalDisplay& panel = context.panel();
    std::unique_ptr<production::RecordsStore> store;
    production::RecordsFilter filter;
    filter.since = args->since;
    if (!args->file.empty()) {
      filter.filePath = production::AbsolutePath(args->file);
      filter.fileSha256 = production::FileSha256(args->file);
    }
    if (!args->job.empty()) {
      // A job that was changed since it was made is not the job whose runs are asked for.
      const jobs::JobFileLoad loaded = jobs::LoadJobFile(args->job);
      if (!loaded.job) {
        panel.ShowMessage(loaded.refusal);
        return;
      }
      filter.jobChecksum = loaded.job->checksum;
    }
    filter.lot = args->lot;
    filter.operatorName = args->operatorName;
    // A report only reads: a records file that is not there is not made for it. With
    // --simulate it reads the simulated runs' records, where those runs went.
    const production::RecordsFor purpose = context.options.simulate ? production::RecordsFor::Simulation
                                                                    : production::RecordsFor::Production;
    const std::string file =
        args->db.empty() ? production::DefaultRecordsFile(purpose).string() : args->db;
    std::error_code ignored;
    const bool noFile = !production::IsPostgresUri(args->db) && !std::filesystem::exists(file, ignored);
    if (noFile && !args->db.empty()) {
      panel.Fail(OutcomeKind::File, "Could not read the records: " + EscapeForTerminal(file) + ": no such file");
      return;
    }
    std::vector<ChipRecord> records;
    std::string where = file + " (no records yet)";
    if (!noFile) {
      try {
        store = production::OpenRecordsStore(args->db, production::RecordsAccess::ReadOnly, purpose);
        records = store->ChipRecords(filter);
        where = store->Description();
      } catch (const production::RecordsError& e) {
        panel.Fail(OutcomeKind::File, "Could not read the records: " + EscapeForTerminal(e.what()));
        return;
      }
    }
    NoteJournal(panel, store ? store->Description() : file);
    if (args->csv) {
      PrintCsv(panel, records);
      return;
    }
    const ProductionReport report = production::BuildReport(records);
    if (args->json)
      PrintJson(panel, where, report);
    else
      PrintText(panel, where, report);
    if (args->plot.empty()) return;
    std::string error;
    const auto written = production::SaveChartsAsSvg(args->plot, production::BuildReportCharts(records), error);
    if (!error.empty()) panel.Fail(OutcomeKind::File, "Could not write the pictures: " + error);
    if (!args->json)
      for (const std::string& path : written) panel.Note("Wrote " + path);
  });
}

}  // namespace quorvel::cli
