/*
 * Converts a StationSetup to JSON text and back, and reads and writes it as a file. Reading starts
 * from the defaults and overwrites a field only when its key is present and its value passes the
 * checks; the first bad value rejects the whole text. LoadSetup turns such a rejection into the
 * defaults plus an error text, so its caller gets a usable set-up either way.
 */
#include "station_setup.h"

#include <sys/stat.h>

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "files/atomic_file.h"
#include "settings/settings_folder.h"

namespace quorvel::station {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Reads `key` into `value` when the file has it; false when it has it with another type.
bool Take(const QJsonObject& object, const char* key, std::string& value) {
  if (!object.contains(key)) return true;
  if (!object[key].isString()) return false;
  value = object[key].toString().toStdString();
  return true;
}

bool Take(const QJsonObject& object, const char* key, bool& value) {
  if (!object.contains(key)) return true;
  if (!object[key].isBool()) return false;
  value = object[key].toBool();
  return true;
}

// Accepts whole numbers from low to high. For an int, 57600 passes, while 57600.5 fails because
// the cast gives 57600, which differs.
template <class Integer>
bool Take(const QJsonObject& object, const char* key, Integer& value, double low, double high) {
  if (!object.contains(key)) return true;
  const double number = object[key].toDouble(-1);
  // The range is tested before the cast, since converting a double that does not fit the integer
  // type is undefined.
  if (!object[key].isDouble() || number < low || number > high || number != static_cast<Integer>(number))
    return false;
  value = static_cast<Integer>(number);
  return true;
}

}  // namespace

std::string SetupToText(const StationSetup& setup) {
  QJsonArray units;
  for (const std::string& unit : setup.units) units.append(Q(unit));
  QJsonObject labels;
  for (const auto& [unit, label] : setup.unitLabels) labels[Q(unit)] = Q(label);
  QJsonArray off;
  for (const std::string& unit : setup.unitsOff) off.append(Q(unit));
  // The unsigned fields are cast to double, a type QJsonValue can hold. That is exact for a 32-bit
  // address, and for a first serial up to the limit SetupFromText accepts.
  QJsonObject object{
      {"hexFile", Q(setup.hexFile)},
      {"units", units},
      {"baud", setup.baud},
      {"protectionFromHex", setup.protectionFromHex},
      {"protectionLevel", setup.protectionLevel},
      {"autoVerify", setup.autoVerify},
      {"serialEnabled", setup.serialEnabled},
      {"serialAddress", static_cast<double>(setup.serialAddress)},
      {"serialFormat", Q(setup.serialFormat)},
      {"serialStart", static_cast<double>(setup.serialStart)},
      {"database", Q(setup.database)},
      {"unitLabels", labels},
      {"unitsOff", off},
      {"target", setup.target},
      {"failSound", setup.failSound},
      {"passSound", Q(setup.passSound)},
      {"windowGeometry", Q(setup.windowGeometry)},
  };
  return QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString();
}

std::optional<StationSetup> SetupFromText(const std::string& text, std::string& error) {
  QJsonParseError parseError{};
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray::fromStdString(text), &parseError);
  // Broken JSON gets the parser's own text. Valid JSON of another shape, such as "[]", has no
  // parse error and gets the fixed sentence.
  if (document.isNull() || !document.isObject()) {
    error = parseError.error != QJsonParseError::NoError ? parseError.errorString().toStdString()
                                                         : "not a set-up (no object)";
    return std::nullopt;
  }
  const QJsonObject object = document.object();
  StationSetup setup;
  // Sets the error and returns nullopt, so each check below can report and leave in one statement.
  const auto wrong = [&](const char* key) {
    error = std::string("wrong value for \"") + key + "\"";
    return std::nullopt;
  };
  if (!Take(object, "hexFile", setup.hexFile)) return wrong("hexFile");
  if (object.contains("units")) {
    if (!object["units"].isArray()) return wrong("units");
    for (const QJsonValue& unit : object["units"].toArray()) {
      // An empty name is refused, since a unit is addressed by it.
      if (!unit.isString() || unit.toString().isEmpty()) return wrong("units");
      // Entries beyond the 64th are dropped without an error, and the station starts with the
      // first 64.
      if (setup.units.size() == kMostUnits) break;
      setup.units.push_back(unit.toString().toStdString());
    }
  }
  if (!Take(object, "baud", setup.baud, 1, 4000000)) return wrong("baud");
  if (!Take(object, "protectionFromHex", setup.protectionFromHex)) return wrong("protectionFromHex");
  if (!Take(object, "protectionLevel", setup.protectionLevel, 0, 3)) return wrong("protectionLevel");
  if (!Take(object, "autoVerify", setup.autoVerify)) return wrong("autoVerify");
  if (!Take(object, "serialEnabled", setup.serialEnabled)) return wrong("serialEnabled");
  if (!Take(object, "serialAddress", setup.serialAddress, 0, 0xFFFFFFFF)) return wrong("serialAddress");
  if (!Take(object, "serialFormat", setup.serialFormat)) return wrong("serialFormat");
  // Doubles hold integers exactly up to 2^53; more serial numbers than that no line makes.
  if (!Take(object, "serialStart", setup.serialStart, 0, 9007199254740992.0)) return wrong("serialStart");
  if (!Take(object, "database", setup.database)) return wrong("database");
  if (object.contains("unitLabels")) {
    if (!object["unitLabels"].isObject()) return wrong("unitLabels");
    const QJsonObject labels = object["unitLabels"].toObject();
    // Labels are not matched against the list of units, so a label for a unit that is not listed
    // is kept too.
    for (auto it = labels.begin(); it != labels.end(); ++it) {
      if (!it.value().isString()) return wrong("unitLabels");
      setup.unitLabels[it.key().toStdString()] = it.value().toString().toStdString();
    }
  }
  if (object.contains("unitsOff")) {
    if (!object["unitsOff"].isArray()) return wrong("unitsOff");
    for (const QJsonValue& unit : object["unitsOff"].toArray()) {
      if (!unit.isString()) return wrong("unitsOff");
      // A set, so a unit named twice is held once.
      setup.unitsOff.insert(unit.toString().toStdString());
    }
  }
  if (!Take(object, "target", setup.target, 0, 9999999)) return wrong("target");
  if (!Take(object, "failSound", setup.failSound)) return wrong("failSound");
  // A missing key leaves "none", which is in the list, so only a value that was given can fail
  // here. The search compares text, not pointers.
  if (!Take(object, "passSound", setup.passSound) ||
      std::find(std::begin(kPassSounds), std::end(kPassSounds), setup.passSound) == std::end(kPassSounds))
    return wrong("passSound");
  if (!Take(object, "windowGeometry", setup.windowGeometry)) return wrong("windowGeometry");
  return setup;
}

std::filesystem::path SetupFilePath(std::string& error) {
  const std::filesystem::path folder = PrivateSettingsFolder(error);
  // An empty folder is handed on as it is; appending to it would give a relative path in the
  // current directory.
  return folder.empty() ? folder : folder / "station.json";
}

StationSetup LoadSetup(const std::filesystem::path& file, std::string& error) {
  std::string text;
  if (const std::error_code failure = ReadPrivateFile(file, text)) {
    // A missing file is the normal first start and leaves the error alone. ELOOP is what opening a
    // symbolic link gives when links are not followed, so it is worded like other things that are
    // no regular file.
    if (failure != std::errc::no_such_file_or_directory)
      error = file.string() + ": " +
              (failure == std::errc::invalid_argument || failure.value() == ELOOP
                   ? std::string("not a regular file")
                   : failure.message());
    return {};
  }
  std::string why;
  // The error is not cleared on success, so the caller passes in an empty string. A file with one
  // bad value gives the defaults for all fields, not a mixture.
  if (auto setup = SetupFromText(text, why)) return *setup;
  error = file.string() + ": " + why;
  return {};
}

bool SaveSetup(const std::filesystem::path& file, const StationSetup& setup, std::string& error) {
  // The folder is private; a symlink in it was not made by this program, so it is refused
  // rather than followed.
  struct stat info {};
  // lstat looks at the link itself where stat would look at its target. It fails when there is no
  // file yet, and the first save then goes on.
  if (lstat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error = file.string() + ": not a regular file";
    return false;
  }
  if (const std::error_code failure = WriteFileAtomically(file.string(), SetupToText(setup))) {
    error = file.string() + ": " + failure.message();
    return false;
  }
  return true;
}

}  // namespace quorvel::station
