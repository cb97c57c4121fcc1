/*
 * Pins down how a job's text is checksummed, read back and refused. Most tests turn ExampleJob
 * into an ordered JSON document, edit it and give its text to ParseJob, then compare the refusal
 * word for word or by its opening. An edit left unsealed stops at the checksum, while the same
 * document passed through Resealed carries a matching checksum and so reaches the later checks on
 * fields, serial numbers and the image. Tests that change the Job itself seal it again with
 * SealJob before JobFileText writes it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <variant>

#include "job_fixture.h"

namespace quorvel::jobs {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::Document;
using testing::ExampleJob;
using testing::JobImageText;
using testing::Resealed;

// ParseJob answers with either a Job or the text of a refusal. A job that loads gives "(loaded)"
// here, so an unexpected success shows up as an ordinary string mismatch instead of an exception
// from std::get.
std::string Refusal(const std::string& text) {
  const auto parsed = ParseJob(text);
  if (const auto* why = std::get_if<std::string>(&parsed)) return *why;
  return "(loaded)";
}

TEST(CanonicalForm, SortsKeysDropsWhitespaceAndTheChecksumAndEscapesOnlyWhatItMust) {
  const json document = json::parse(R"(
    { "z": null, "jobChecksum": "00000000",
      "b": [1, -2, 9223372036854775807],
      "a": {"d": "x\n\u0001\u00e9", "c": true} })");
  // The newline and U+0001 stay escaped, but U+00E9 comes out as its two UTF-8 bytes, c3 a9. The
  // number 9223372036854775807 is 2^63-1, which a detour through a double would round.
  EXPECT_EQ(CanonicalForm(document),
            "{\"a\":{\"c\":true,\"d\":\"x\\n\\u0001\xc3\xa9\"},\"b\":[1,-2,9223372036854775807],\"z\":null}");
  // The SHA-256 of exactly those bytes, by another implementation.
  EXPECT_EQ(JobChecksumOf(document), "83a0cd2c");
}

TEST(CanonicalForm, AnySpellingOfTheSameJobHasTheSameChecksum) {
  const Job job = ExampleJob();
  const ordered_json document = Document(job);
  // Sorted keys, another indent, no indent, and a string spelled with escapes.
  std::string escaped = document.dump();
  // Spelled without a space after the colon because dump() with no indent writes none. The
  // assertion below keeps replace() from being called with npos, which would throw.
  const std::string chip = "\"chip\":\"CY8C22213\"";
  ASSERT_NE(escaped.find(chip), std::string::npos);
  escaped.replace(escaped.find(chip), chip.size(), "\"chip\":\"\\u0043Y8C22213\"");
  // Parsing into a plain json sorts the keys, since only ordered_json keeps the order of the file.
  // That makes the first text differ from the others in key order as well as in indent.
  for (const std::string& text :
       {json::parse(document.dump()).dump(4), document.dump(), escaped, JobFileText(job)}) {
    const auto parsed = ParseJob(text);
    ASSERT_TRUE(std::holds_alternative<Job>(parsed)) << Refusal(text);
    EXPECT_EQ(std::get<Job>(parsed).checksum, job.checksum);
  }
}

TEST(JobFormat, AJobReadsBackAsItWasWritten) {
  const Job job = ExampleJob();
  ASSERT_EQ(job.checksum.size(), 8u);
  const auto parsed = ParseJob(JobFileText(job));
  ASSERT_TRUE(std::holds_alternative<Job>(parsed)) << Refusal(JobFileText(job));
  const Job& read = std::get<Job>(parsed);
  EXPECT_EQ(read.chip, job.chip);
  EXPECT_EQ(read.protection, job.protection);
  EXPECT_EQ(read.autoVerify, job.autoVerify);
  EXPECT_EQ(read.description, job.description);
  EXPECT_EQ(read.createdAt, job.createdAt);
  EXPECT_EQ(read.createdBy, job.createdBy);
  ASSERT_TRUE(read.serial);
  EXPECT_EQ(read.serial->stamp.address, 0x7fc);
  EXPECT_EQ(read.serial->stamp.format.Name(), "bcd8");
  EXPECT_EQ(read.serial->start, 26120001);
  EXPECT_EQ(read.serial->step, 2);
  EXPECT_EQ(read.serial->last, 26120099);
  EXPECT_EQ(read.serial->sequence, "blink");
  // ExampleJob never sets confirmChecksum, requireOperator or supervisorPassword, so these three
  // lines check that fields left alone come back as false or absent.
  EXPECT_FALSE(read.confirmChecksum);
  EXPECT_TRUE(read.requireLot);
  EXPECT_FALSE(read.requireOperator);
  EXPECT_FALSE(read.supervisorPassword);
  EXPECT_EQ(read.image.fileName, job.image.fileName);
  EXPECT_EQ(read.image.text, job.image.text);  // byte for byte, CR LF and all
  EXPECT_EQ(read.image.sha256, job.image.sha256);
  EXPECT_EQ(read.checksum, job.checksum);
}

TEST(JobFormat, AJobWithoutSerialNumbersOrLastNumberReadsBackSo) {
  Job job = ExampleJob();
  // The checksum covers the serial settings, so each change to them is followed by SealJob. First
  // only the last number goes, leaving an open-ended series; then the whole serial block goes.
  job.serial->last.reset();
  SealJob(job);
  const auto withoutLast = ParseJob(JobFileText(job));
  ASSERT_TRUE(std::holds_alternative<Job>(withoutLast)) << Refusal(JobFileText(job));
  EXPECT_FALSE(std::get<Job>(withoutLast).serial->last);
  job.serial.reset();
  SealJob(job);
  const auto without = ParseJob(JobFileText(job));
  ASSERT_TRUE(std::holds_alternative<Job>(without)) << Refusal(JobFileText(job));
  EXPECT_FALSE(std::get<Job>(without).serial);
}

// Every field is covered by the checksum: any change of what a job says is refused.
TEST(JobFormat, AChangedFieldIsRefusedByItsChecksum) {
  // Several of these edits would also break a later rule, such as the unknown field "note" or the
  // SHA-256 of zeros. They must still be refused by the checksum, which shows that it is compared
  // before those rules are applied.
  const struct {
    const char* what;
    std::function<void(ordered_json&)> edit;
  } cases[] = {
      {"chip", [](ordered_json& d) { d["chip"] = "CY8C27243"; }},
      {"protection", [](ordered_json& d) { d["protection"] = "unprotected"; }},
      {"Auto Verify", [](ordered_json& d) { d["autoVerify"] = false; }},
      {"serial start", [](ordered_json& d) { d["serial"]["start"] = 26120002; }},
      {"serial last", [](ordered_json& d) { d["serial"]["last"] = nullptr; }},
      {"sequence", [](ordered_json& d) { d["serial"]["sequence"] = "other"; }},
      {"no serial", [](ordered_json& d) { d["serial"] = nullptr; }},
      {"lot required", [](ordered_json& d) { d["requireLot"] = false; }},
      {"checksum confirmed", [](ordered_json& d) { d["confirmChecksum"] = true; }},
      {"description", [](ordered_json& d) { d["description"] = "Blink, rev D"; }},
      {"a field added", [](ordered_json& d) { d["note"] = ""; }},
      {"image sha", [](ordered_json& d) { d["image"]["sha256"] = std::string(64, '0'); }},
      {"a line dropped", [](ordered_json& d) { d["image"]["lines"].erase(0); }},
  };
  const Job job = ExampleJob();
  for (const auto& c : cases) {
    // A fresh document for each case, so that no edit carries over into the next one.
    ordered_json document = Document(job);
    c.edit(document);
    // rfind with position 0 finds the text only at the very start, which makes this a starts-with
    // test. The message goes on with the computed checksum, which differs from case to case and is
    // left out.
    EXPECT_EQ(Refusal(document.dump(2)).rfind("has been changed since it was made: its contents give "
                                              "job checksum ", 0),
              0u)
        << c.what << ": " << Refusal(document.dump(2));
  }
}

TEST(JobFormat, AnImageEditedByOneByteIsRefusedByTheChecksumAndWhenResealedByItsSha256) {
  const Job job = ExampleJob();
  ordered_json document = Document(job);
  std::string line = document["image"]["lines"][3];
  // The character changes whatever it was: '0' becomes '1' and anything else becomes '0'.
  line[20] = line[20] == '0' ? '1' : '0';
  document["image"]["lines"][3] = line;
  const std::string edited = document.dump(2);
  EXPECT_NE(Refusal(edited).find("has been changed since it was made"), std::string::npos) << Refusal(edited);
  // Sealing again satisfies the job checksum but leaves image.sha256 as it was, so the hash of the
  // joined lines no longer agrees. The expected hash is computed here from the edited lines,
  // joined with CR LF as in the example image.
  EXPECT_EQ(Refusal(Resealed(document)),
            "its image does not match its SHA-256: the lines give " +
                production::Sha256Hex(JobImageText(document)) + ", the job says " + job.image.sha256);
}

// Someone who edits a job and seals it again by hand is held to the rules `job create` keeps.
TEST(JobFormat, AResealedJobIsStillHeldToTheRules) {
  // Each edit breaks one rule, just past its limit where there is one. bcd8 holds eight digits, so
  // 100000000 is one too many. Four bytes at 0x07fe would end at 2050, beyond the 2048 bytes of
  // flash, while the example's 0x7fc ends exactly at 2048. The start 9223372036854775808 is 2^63,
  // one more than a signed 64-bit number can hold.
  const struct {
    std::function<void(ordered_json&)> edit;
    std::string refusal;
  } cases[] = {
      {[](ordered_json& d) { d["chip"] = "CY8C99999"; }, "chip CY8C99999 is not a chip this program knows"},
      {[](ordered_json& d) { d["protection"] = "half"; },
       "protection must be unprotected, factory, field, full or hex, not half"},
      {[](ordered_json& d) { d["serial"]["start"] = 100000000; },
       "serial: serial number 100000000 does not fit bcd8 (at most 99999999)"},
      {[](ordered_json& d) { d["serial"]["last"] = 26120000; },
       "serial: the last serial number 26120000 comes before the first, 26120001"},
      {[](ordered_json& d) { d["serial"]["step"] = 0; }, "serial: the step must be at least 1 and at most 99999999"},
      {[](ordered_json& d) { d["serial"]["address"] = "0x07fe"; },
       "serial: the serial number at 0x07fe (4 bytes) does not fit this chip's 2048 bytes of flash"},
      {[](ordered_json& d) { d["serial"]["start"] = 9223372036854775808u; },
       "serial.start is larger than 2^63-1"},
      {[](ordered_json& d) { d["serial"]["start"] = -1; }, "serial: the first serial number must not be negative"},
      {[](ordered_json& d) { d["serial"]["format"] = "bcd6"; },
       "serial.format must be one of u32le, u32be, u16le, bcd8, asciiN (N = 1..20)"},
      {[](ordered_json& d) { d["serial"]["sequence"] = ""; }, "serial: the sequence has no name"},
      {[](ordered_json& d) { d["serial"].erase("step"); }, "serial.step is missing"},
      {[](ordered_json& d) { d["requireLot"] = "yes"; }, "requireLot must be true or false"},
      {[](ordered_json& d) { d["description"] = "\x1b[2J"; }, "description holds a control character"},
      {[](ordered_json& d) { d["extra\x1b"] = 1; }, "\"extra\\u001b\" is no field of a job"},
      {[](ordered_json& d) { d.erase("image"); }, "image is missing"},
      {[](ordered_json& d) { d["image"]["lineEnd"] = "cr"; }, "image.lineEnd must be crlf or lf"},
      {[](ordered_json& d) { d["image"]["lines"][0] = ":00\r\n:00"; },
       "image.lines cannot be a HEX file's: a line holds a line end"},
      {[](ordered_json& d) { d["image"]["lines"][1] = ":00\x01"; },
       "image.lines cannot be a HEX file's: line 2 holds a byte that is no printable ASCII"},
      {[](ordered_json& d) {
         // A braced list of pairs that each begin with a string becomes a JSON object. Salt and
         // hash have the lengths HashPassword produces, 32 and 64, so the iteration count is the
         // only thing wrong.
         d["supervisorPassword"] = {{"algorithm", "pbkdf2-sha256"}, {"iterations", 1},
                                    {"salt", std::string(32, 'a')}, {"hash", std::string(64, 'b')}};
       },
       "supervisorPassword.iterations must be from 1000 to 10000000"},
      {[](ordered_json& d) {
         // The iteration count is the lowest one accepted, which leaves the algorithm as the only
         // fault.
         d["supervisorPassword"] = {{"algorithm", "md5"}, {"iterations", 1000},
                                    {"salt", std::string(32, 'a')}, {"hash", std::string(64, 'b')}};
       },
       "supervisorPassword.algorithm must be pbkdf2-sha256"},
  };
  for (const auto& c : cases) {
    ordered_json document = Document(ExampleJob());
    c.edit(document);
    // Resealing comes after the edit, otherwise every case would stop at the checksum and none
    // would reach its rule.
    EXPECT_EQ(Refusal(Resealed(document)), c.refusal);
  }
}

// The parser would keep one of the two values and the checksum would hold, while a reviewer
// may have gone by the other: a key given twice is refused, wherever and however it is spelled.
TEST(JobFormat, AKeyGivenTwiceIsRefusedWithItsLines) {
  const std::string file = JobFileText(ExampleJob());
  // Turns an offset into a line number counted from 1, by counting the line ends before it.
  const auto lineOf = [](const std::string& text, std::size_t at) {
    return std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  };
  // `file` with `line` put before its line that begins with `before`.
  const auto inserted = [&file](const std::string& before, const std::string& line) {
    std::string text = file;
    const std::size_t at = text.find("\n" + before);
    // An EXPECT, because ASSERT macros return void and cannot be used in a lambda that returns a
    // string. If the line is not found, at + 1 wraps round to 0 and the new line lands in front of
    // the whole text.
    EXPECT_NE(at, std::string::npos) << before;
    return text.insert(at + 1, line + "\n");
  };
  const struct {
    std::string text;
    std::string key;      // as the refusal names it
    std::string first;    // the spelling given first, to find its line
    std::string second;   // the spelling given again
  } cases[] = {
      {inserted("  \"description\"", "  \"requireLot\": false,"), "requireLot", "\"requireLot\": false",
       "\"requireLot\": true"},
      {inserted("    \"sequence\"", "    \"step\": 1,"), "serial.step", "\"step\": 2", "\"step\": 1"},
      {inserted("  \"description\"", "  \"\\u0063hip\": \"CY8C27243\","), "chip", "\"\\u0063hip\"",
       "\"chip\""},
      {"{\"a\": [{\"k\": 1}, {\"k\": 1,\n \"k\": 2}]}", "a[1].k", "{\"k\": 1,", "\"k\": 2"},
  };
  for (const auto& c : cases) {
    const std::size_t first = c.text.find(c.first);
    // Searching from first + 1 finds the later spelling even where both spellings could match at
    // the same place.
    const std::size_t second = c.text.find(c.second, first + 1);
    ASSERT_NE(second, std::string::npos) << c.text;
    EXPECT_EQ(Refusal(c.text), "gives \"" + c.key + "\" twice, on lines " + lineOf(c.text, first) + " and " +
                                   lineOf(c.text, second));
  }
  // The same key in two objects is no key given twice.
  EXPECT_EQ(Refusal(inserted("  \"description\"", "  \"a\": {\"format\": 1},")).rfind("has been changed", 0), 0u);
}

TEST(JobFormat, WhatIsNoJobOrANewerOneIsRefusedForWhatItIs) {
  // None of these three documents is sealed again. The refusals for a wrong format or version
  // therefore have to come before the checksum is compared, or both would be reported as changed
  // jobs.
  ordered_json newer = Document(ExampleJob());
  newer["version"] = 2;
  ordered_json other = Document(ExampleJob());
  other["format"] = "something-else";
  ordered_json unsealed = Document(ExampleJob());
  unsealed.erase(std::string(kJobChecksumField));
  // The end of the first refusal is the JSON library's own wording, so a change in its messages
  // would show up here. "[1]" is valid JSON but an array, which has no "format" key to look up.
  const struct {
    std::string text;
    std::string refusal;
  } cases[] = {
      {"", "is not a job file: parse error at line 1, column 1: syntax error while parsing value - "
           "unexpected end of input; expected "
           "'[', '{', or a literal"},
      {"[1]", "is not a Quorvel job file (it has no \"format\": \"quorvel-job\")"},
      {other.dump(), "is not a Quorvel job file (it has no \"format\": \"quorvel-job\")"},
      {newer.dump(), "is a job of format version 2; this Quorvel reads version 1"},
      {unsealed.dump(), "has no job checksum of 8 lower-case hex digits"},
  };
  for (const auto& c : cases) EXPECT_EQ(Refusal(c.text), c.refusal);
}

}  // namespace
}  // namespace quorvel::jobs
