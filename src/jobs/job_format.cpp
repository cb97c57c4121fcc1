/*
 * Turns a job into the JSON text of its file and turns such text back into a job, or says why not.
 * Sealing puts into the job the checksum of its canonical form, so it has to follow the last
 * change and come before the text is made. Reading goes from the outside in: syntax, repeated
 * keys, format, version and checksum first, and only then the fields and their rules. The object
 * readers share one problem string, which keeps the first fault and becomes the refusal.
 */
#include "job_format.h"

#include <cstdio>
#include <set>

#include "duplicate_keys.h"
#include "file_digest.h"
#include "job_image.h"
#include "job_rules.h"

namespace quorvel::jobs {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string AddressText(int address) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", address);
  return text;
}

// The fields of one object of the document, taken one by one; the first problem is kept and
// the rest read as defaults, and a field nobody took is a problem too: a job holds nothing
// that this program would silently leave out.
class Fields {
 public:
  // Keeps references to `object` and `problem`, so both must outlive the reader. `where` goes
  // before the key in a message, as in "serial.step is missing".
  Fields(const json& object, std::string where, std::string& problem)
      : object_(object), where_(std::move(where)), problem_(problem) {}

  bool Fail(const std::string& key, const std::string& what) {
    if (problem_.empty()) problem_ = where_ + key + " " + what;
    return false;
  }

  // Marks the key as taken even when it is missing. The typed readers all come through here, so
  // Finish reports just the names no call asked for. The pointer leads into the object and is good
  // only while that lives.
  const json* Get(const std::string& key) {
    taken_.insert(key);
    const auto found = object_.find(key);
    if (found == object_.end()) {
      Fail(key, "is missing");
      return nullptr;
    }
    return &*found;
  }

  std::string String(const std::string& key) {
    const json* value = Get(key);
    if (!value) return {};
    // The comma records the problem and then yields the default, as in the readers below. An empty
    // result alone does not tell a bad field from an empty one.
    if (!value->is_string()) return Fail(key, "must be text"), std::string();
    return value->get<std::string>();
  }

  // A text field that may reach a terminal.
  std::string Text(const std::string& key) {
    std::string text = String(key);
    if (std::string problem = TextProblem(text); !problem.empty()) Fail(key, problem);
    return text;
  }

  bool Bool(const std::string& key) {
    const json* value = Get(key);
    if (!value) return false;
    if (!value->is_boolean()) return Fail(key, "must be true or false");
    return value->get<bool>();
  }

  std::optional<std::int64_t> Integer(const std::string& key, bool nullable = false) {
    const json* value = Get(key);
    if (!value || (nullable && value->is_null())) return std::nullopt;
    if (!value->is_number_integer()) return Fail(key, "must be a whole number"), std::nullopt;
    // The parser holds a whole number without a minus sign as unsigned. 9223372036854775808, one
    // past the largest signed value, would turn negative in the conversion below, so it is refused
    // first.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX)
      return Fail(key, "is larger than 2^63-1"), std::nullopt;
    return value->get<std::int64_t>();
  }

  // An object, or nothing for null.
  const json* Object(const std::string& key) {
    const json* value = Get(key);
    // Both cases give a null pointer, but a missing key has left a problem behind while a null has
    // not.
    if (!value || value->is_null()) return nullptr;
    if (!value->is_object()) return Fail(key, "must be an object or null"), nullptr;
    return value;
  }

  // Must come after the last field is read: a key read later would be reported as unknown.
  void Finish() {
    for (const auto& item : object_.items())
      // Quoted with its escapes: a name from the file may hold anything.
      if (!taken_.count(item.key())) Fail(json(item.key()).dump(), "is no field of a job");
  }

 private:
  const json& object_;
  std::string where_;
  std::string& problem_;
  std::set<std::string> taken_;
};

std::optional<JobSerial> ReadSerial(const json& object, const std::string& chip,
                                    std::string& problem) {
  Fields fields(object, "serial.", problem);
  JobSerial serial;
  const std::string address = fields.String("address");
  const std::string format = fields.String("format");
  // The defaults stand in only for a field that has already recorded a problem, so they never end
  // up in a job.
  serial.start = fields.Integer("start").value_or(0);
  serial.step = fields.Integer("step").value_or(1);
  serial.last = fields.Integer("last", true);
  serial.sequence = fields.String("sequence");
  fields.Finish();
  if (!problem.empty()) return std::nullopt;
  const std::optional<int> at = production::ParseFlashAddress(address);
  if (!at) return fields.Fail("address", "must be a flash address such as 0x3ffc"), std::nullopt;
  const std::optional<production::SerialFormat> parsed = production::ParseSerialFormat(format);
  if (!parsed)
    return fields.Fail("format", "must be one of " + std::string(production::kSerialFormatNames)),
           std::nullopt;
  serial.stamp = {*at, *parsed};
  if (std::string rule = SerialProblem(serial, chip); !rule.empty()) {
    problem = "serial: " + rule;
    return std::nullopt;
  }
  return serial;
}

std::optional<PasswordHash> ReadPassword(const json& object, std::string& problem) {
  Fields fields(object, "supervisorPassword.", problem);
  const std::string algorithm = fields.String("algorithm");
  PasswordHash hash;
  // Clamped before it is narrowed to int. 4294968296, which is 2^32 + 1000, could otherwise come
  // out as an allowed 1000; clamped, it is 10000001, one above the most allowed, and the range
  // check below refuses it.
  hash.iterations = static_cast<int>(std::clamp<std::int64_t>(
      fields.Integer("iterations").value_or(0), 0, kMostPasswordIterations + 1));
  hash.salt = fields.String("salt");
  hash.hash = fields.String("hash");
  fields.Finish();
  if (!problem.empty()) return std::nullopt;
  if (algorithm != kPasswordAlgorithm)
    return fields.Fail("algorithm", "must be " + std::string(kPasswordAlgorithm)), std::nullopt;
  if (hash.iterations < kFewestPasswordIterations || hash.iterations > kMostPasswordIterations)
    return fields.Fail("iterations", "must be from " + std::to_string(kFewestPasswordIterations) +
                                         " to " + std::to_string(kMostPasswordIterations)),
           std::nullopt;
  const auto isHex = [](const std::string& text, std::size_t size) {
    return text.size() == size && text.find_first_not_of("0123456789abcdef") == std::string::npos;
  };
  if (!isHex(hash.salt, 32)) return fields.Fail("salt", "must be 32 lower-case hex digits"), std::nullopt;
  if (!isHex(hash.hash, 64)) return fields.Fail("hash", "must be 64 lower-case hex digits"), std::nullopt;
  return hash;
}

std::optional<JobImage> ReadImage(const json& object, std::string& problem) {
  Fields fields(object, "image.", problem);
  JobImage image;
  image.fileName = fields.Text("file");
  // Text, not String: the mismatch message below prints this value, so control characters must be
  // refused first.
  image.sha256 = fields.Text("sha256");
  const std::string lineEnd = fields.String("lineEnd");
  const json* lines = fields.Get("lines");
  fields.Finish();
  if (!problem.empty()) return std::nullopt;
  ImageLines stored;
  if (lineEnd == "crlf")
    stored.ending = LineEnding::CrLf;
  else if (lineEnd == "lf")
    stored.ending = LineEnding::Lf;
  else
    return fields.Fail("lineEnd", "must be crlf or lf"), std::nullopt;
  if (!lines->is_array()) return fields.Fail("lines", "must be an array of text lines"), std::nullopt;
  for (const json& line : *lines) {
    if (!line.is_string()) return fields.Fail("lines", "must be an array of text lines"), std::nullopt;
    stored.lines.push_back(line.get<std::string>());
  }
  image.text = JoinImageLines(stored);
  // Lines that split otherwise than they were stored held a line end or a byte no HEX file has.
  const auto split = SplitImageText(image.text);
  if (const auto* why = std::get_if<std::string>(&split))
    return fields.Fail("lines", "cannot be a HEX file's: " + *why), std::nullopt;
  // An entry with a line end inside it splits into two lines but joins to the same text, so the
  // SHA-256 alone would not notice it.
  if (std::get<ImageLines>(split).lines != stored.lines)
    return fields.Fail("lines", "cannot be a HEX file's: a line holds a line end"), std::nullopt;
  const std::string actual = production::Sha256Hex(image.text);
  if (actual != image.sha256) {
    problem = "its image does not match its SHA-256: the lines give " + actual + ", the job says " +
              image.sha256;
    return std::nullopt;
  }
  return image;
}

// The rest of a document whose format, version and checksum are right.
std::variant<Job, std::string> ReadJob(const json& document) {
  std::string problem;
  Fields fields(document, "", problem);
  Job job;
  // ParseJob has checked these three; taking them here only keeps Finish from reporting them as
  // unknown.
  fields.Get(std::string(kJobChecksumField));
  fields.Get("format");
  fields.Get("version");
  // Reading a missing key from a const document is undefined behaviour in nlohmann, so this relies
  // on ParseJob having found a checksum string.
  job.checksum = document[std::string(kJobChecksumField)].get<std::string>();
  job.description = fields.Text("description");
  job.createdAt = fields.Text("createdAt");
  job.createdBy = fields.Text("createdBy");
  job.chip = fields.Text("chip");
  job.protection = fields.Text("protection");
  job.autoVerify = fields.Bool("autoVerify");
  // Only the pointer is fetched now. The object is read once the chip is known, because the serial
  // rules depend on it.
  const json* serial = fields.Object("serial");
  job.confirmChecksum = fields.Bool("confirmChecksum");
  job.requireLot = fields.Bool("requireLot");
  job.requireOperator = fields.Bool("requireOperator");
  const json* password = fields.Object("supervisorPassword");
  const json* image = fields.Object("image");
  fields.Finish();
  if (!problem.empty()) return problem;
  if (!ChipBlocks(job.chip)) return "chip " + job.chip + " is not a chip this program knows";
  if (!IsProtectionChoice(job.protection))
    return "protection must be unprotected, factory, field, full or hex, not " + job.protection;
  // Object lets null pass without a problem, which suits serial and supervisorPassword but not the
  // image.
  if (!image) return std::string("image is missing");
  if (serial) job.serial = ReadSerial(*serial, job.chip, problem);
  if (password && problem.empty()) job.supervisorPassword = ReadPassword(*password, problem);
  if (problem.empty())
    if (auto read = ReadImage(*image, problem)) job.image = std::move(*read);
  if (!problem.empty()) return problem;
  return job;
}

// What nlohmann says about text that is no JSON, without its exception's name.
std::string ParseErrorText(const json::parse_error& error) {
  std::string text = error.what();
  if (const std::size_t end = text.find("] "); text.rfind("[json.exception", 0) == 0 &&
                                               end != std::string::npos)
    text = text.substr(end + 2);
  return text;
}

}  // namespace

// The order of insertion is the order in the file but does not affect the checksum, whose form
// sorts the keys. A field added, renamed or dropped here must be matched in ReadJob, which refuses
// unknown and missing ones.
nlohmann::ordered_json JobDocument(const Job& job) {
  ordered_json document;
  document["format"] = kJobFormatName;
  document["version"] = kJobFormatVersion;
  document[std::string(kJobChecksumField)] = job.checksum;
  document["description"] = job.description;
  document["createdAt"] = job.createdAt;
  document["createdBy"] = job.createdBy;
  document["chip"] = job.chip;
  document["protection"] = job.protection;
  document["autoVerify"] = job.autoVerify;
  if (job.serial) {
    const JobSerial& serial = *job.serial;
    document["serial"] = {{"address", AddressText(serial.stamp.address)},
                          {"format", serial.stamp.format.Name()},
                          {"start", serial.start},
                          {"step", serial.step},
                          {"last", serial.last ? ordered_json(*serial.last) : ordered_json(nullptr)},
                          {"sequence", serial.sequence}};
  } else {
    document["serial"] = nullptr;
  }
  document["confirmChecksum"] = job.confirmChecksum;
  document["requireLot"] = job.requireLot;
  document["requireOperator"] = job.requireOperator;
  if (job.supervisorPassword)
    document["supervisorPassword"] = {{"algorithm", kPasswordAlgorithm},
                                      {"iterations", job.supervisorPassword->iterations},
                                      {"salt", job.supervisorPassword->salt},
                                      {"hash", job.supervisorPassword->hash}};
  else
    document["supervisorPassword"] = nullptr;
  // A text that cannot be split into lines is never sealed: job create refuses it first.
  const auto split = SplitImageText(job.image.text);
  const ImageLines* lines = std::get_if<ImageLines>(&split);
  document["image"] = {{"file", job.image.fileName},
                       {"sha256", job.image.sha256},
                       {"lineEnd", lines && lines->ending == LineEnding::Lf ? "lf" : "crlf"},
                       {"lines", lines ? lines->lines : std::vector<std::string>{}}};
  return document;
}

// dump throws on text that is not valid UTF-8, so the job's texts must have passed TextProblem
// before.
std::string JobFileText(const Job& job) { return JobDocument(job).dump(2) + "\n"; }

// The checksum cannot cover itself, so its field is erased from a copy. json keeps its keys
// sorted, unlike the ordered_json the file is written from.
std::string CanonicalForm(const json& document) {
  json copy = document;
  if (copy.is_object()) copy.erase(std::string(kJobChecksumField));
  return copy.dump();
}

std::string JobChecksumOf(const json& document) {
  return production::Sha256Hex(CanonicalForm(document)).substr(0, 8);
}

// Going through text and back turns the ordered document into the sorted kind, with its numbers
// typed as ParseJob will see them. An old checksum in the job does not matter, since the canonical
// form leaves it out.
void SealJob(Job& job) {
  job.checksum = JobChecksumOf(json::parse(JobDocument(job).dump()));
}

std::variant<Job, std::string> ParseJob(std::string_view text) {
  json document;
  try {
    // Must come first: FindDuplicateKey needs valid JSON, and it reads the text again because the
    // parsed document no longer shows a repeated key.
    document = json::parse(text);
  } catch (const json::parse_error& error) {
    return "is not a job file: " + ParseErrorText(error);
  }
  // The parser keeps the last of two values silently; a reviewer may have read the first.
  if (const std::optional<DuplicateKey> twice = FindDuplicateKey(text))
    return "gives " + json(twice->path).dump() + " twice, on lines " +
           std::to_string(twice->firstLine) + " and " + std::to_string(twice->line);
  if (!document.is_object() || !document.contains("format") ||
      document["format"] != kJobFormatName)
    return "is not a Quorvel job file (it has no \"format\": \"" + std::string(kJobFormatName) + "\")";
  const json& version = document.value("version", json());
  if (!version.is_number_integer())
    return std::string("has no format version");
  if (version != kJobFormatVersion)
    return "is a job of format version " + version.dump() + "; this Quorvel reads version " +
           std::to_string(kJobFormatVersion);
  const json& stated = document.value(std::string(kJobChecksumField), json());
  // ReadJob takes this field as a string without asking again. Upper-case digits are refused, as
  // the comparison below is by exact text.
  if (!stated.is_string() || stated.get<std::string>().size() != 8 ||
      stated.get<std::string>().find_first_not_of("0123456789abcdef") != std::string::npos)
    return std::string("has no job checksum of 8 lower-case hex digits");
  // Taken over the whole document, unknown fields included: new indents leave the checksum as it
  // was, while an added field shows up as a change.
  const std::string actual = JobChecksumOf(document);
  if (stated.get<std::string>() != actual)
    return "has been changed since it was made: its contents give job checksum " + actual +
           ", not the " + stated.get<std::string>() + " it was sealed with";
  return ReadJob(document);
}

}  // namespace quorvel::jobs
