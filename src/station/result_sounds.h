#pragma once

#include <memory>
#include <string>

#include <QObject>
#include <QStringList>

#include "records_store.h"

class QSoundEffect;

namespace quorvel::station {

// The sounds of a result, so an operator who looks away still hears a FAIL: one sound for
// FAIL (or none), and the PASS sound chosen in the set-up. A station without a sound device
// stays silent and goes on; the effects are made the first time one is played.
class ResultSounds : public QObject {
  Q_OBJECT

 public:
  explicit ResultSounds(QObject* parent = nullptr);
  ~ResultSounds() override;

  // `passSound`: one of kPassSounds.
  void Choose(bool failSound, const std::string& passSound);
  void Passed();
  void Failed();
  // A result's sound: FAIL for a failed chip and for any result in no record (`recorded`
  // false), the PASS sound for a passed chip kept.
  void Announce(production::ChipResultState state, bool recorded);

  // The sound devices of this machine, by name; with none, every sound is silent.
  static QStringList OutputDevices();

  // How many results asked for a sound so far (a station without a device counts too).
  int Played() const { return played_; }

 private:
  void Play(std::unique_ptr<QSoundEffect>& effect, const QString& source);

  bool failSound_ = true;
  std::string passSound_ = "none";
  std::unique_ptr<QSoundEffect> fail_;
  std::unique_ptr<QSoundEffect> pass_;
  QString passSource_;
  int played_ = 0;
};

}  // namespace quorvel::station
