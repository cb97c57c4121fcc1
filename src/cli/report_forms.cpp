/*
 * Renders one finished report result as text, JSON or CSV, without reading the records again or
 * changing the result. Text and JSON draw on the computed sums, while CSV writes out the chip
 * records themselves. The JSON form builds its yield lines and serial ranges with two helpers, so
 * a change of keys there shows up in several lists at once.
 */
#include "report_forms.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/terminal_text.h"
#include "hexfile/hex_codec.h"
#include "record_fields.h"
#include "report_text.h"

namespace quorvel::cli {

namespace {

using production::ChipRecord;
using production::YieldLine;

// Yield may have no value; the key then stays with null, which readers can tell from a yield of 0.
// An empty name leaves its key out altogether.
nlohmann::json YieldJson(const YieldLine& line) {
  const auto yield = line.tally.Yield();
  nlohmann::json json = {{"passed", line.tally.passed},
                         {"failed", line.tally.failed},
                         {"stopped", line.tally.stopped},
                         {"refused", line.tally.refused},
                         {"taken_without_result", line.pending},
                         {"yield", yield ? nlohmann::json(*yield) : nlohmann::json(nullptr)},
                         {"seconds_per_chip", line.SecondsPerChip()}};
  if (!line.name.empty()) json["name"] = EscapeForTerminal(line.name);
  return json;
}

// Starts from an explicit array, so no ranges give [] rather than null. A range from 5 to 9
// becomes one object with first 5, last 9 and its sequence.
nlohmann::json RangesJson(const std::vector<production::SerialRange>& ranges) {
  nlohmann::json json = nlohmann::json::array();
  for (const auto& r : ranges)
    json.push_back({{"sequence", EscapeForTerminal(r.sequence)}, {"first", r.first}, {"last", r.last}});
  return json;
}

}  // namespace

std::string ReportAsText(const ReportResult& result) {
  std::string text = "Records: " + EscapeForTerminal(result.where) + "\n" + production::ReportText(result.report);
  // Drops the line break that closes ReportText; if that text came to end in anything else, this
  // would cut off real content.
  text.pop_back();
  return text;
}

std::string ReportAsJson(const ReportResult& result) {
  const production::ProductionReport& report = result.report;
  nlohmann::json json = {{"records", EscapeForTerminal(result.where)}, {"total", YieldJson(report.total)}};
  // Made an array before the loop, here and for the lists below, because a json value that was
  // never filled prints as null.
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
  // Without an indent argument dump adds no line breaks, and the keys come out in alphabetical
  // order, not in the order they were set above.
  return json.dump();
}

std::vector<std::string> ReportAsCsv(const ReportResult& result) {
  // These 18 names stand in the order in which the row below joins its fields; a new column has to
  // go into both at the same place.
  std::vector<std::string> rows = {
      "run,run started,host,file,file sha256,time,port,chip,serial,state,kind,message,"
      "chip checksum,seconds,job,job checksum,lot,operator"};
  for (const ChipRecord& record : result.records) {
    const production::ChipResult& r = record.result;
    char seconds[32];
    // Three decimals, so 2.5 becomes 2.500; the size limit cuts an overlong number instead of
    // overrunning the buffer.
    std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
    // A missing serial or chip checksum leaves its field empty but keeps the comma, so later
    // columns do not shift.
    rows.push_back(std::to_string(record.runId) + "," + production::CsvField(record.runStartedAt) + "," +
                   production::CsvField(record.host) + "," + production::CsvField(record.filePath) + "," +
                   production::CsvField(record.fileSha256) + "," + production::CsvField(r.time) + "," + production::CsvField(r.port) + "," +
                   production::CsvField(r.chip) + "," + (r.serial ? std::to_string(*r.serial) : "") + "," +
                   std::string(production::StateName(r.state)) + "," + std::string(production::OutcomeKindName(r.kind)) + "," +
                   production::CsvField(r.message) + "," + (r.chipChecksum ? ChecksumText(*r.chipChecksum) : "") +
                   "," + seconds + "," + production::CsvField(record.jobName) + "," +
                   production::CsvField(record.jobChecksum) + "," + production::CsvField(record.lot) + "," +
                   production::CsvField(record.operatorName));
  }
  return rows;
}

}  // namespace quorvel::cli
