/*
 * Plays a sound for a chip result according to the choice last given to Choose. Announce maps a
 * result to Passed or Failed, and both end in Play, which makes an effect on first use and keeps
 * it for later results.
 */
#include "result_sounds.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace quorvel::station {

ResultSounds::ResultSounds(QObject* parent) : QObject(parent) {}

// Defined here because deleting through unique_ptr needs the complete QSoundEffect, which the
// header only declares.
ResultSounds::~ResultSounds() = default;

void ResultSounds::Choose(bool failSound, const std::string& passSound) {
  failSound_ = failSound;
  if (passSound != passSound_) pass_.reset();  // another sound: made afresh when next played
  passSound_ = passSound;
}

void ResultSounds::Passed() {
  if (passSound_ == "none") return;
  Play(pass_, "qrc:/station/sounds/" + QString::fromStdString(passSound_) + ".wav");
}

void ResultSounds::Failed() {
  if (failSound_) Play(fail_, "qrc:/station/sounds/fail.wav");
}

// At most one sound plays: a passed chip that was not recorded sounds FAIL, and a recorded stopped
// or taken one is silent.
void ResultSounds::Announce(production::ChipResultState state, bool recorded) {
  if (!recorded || state == production::ChipResultState::Failed) Failed();
  if (recorded && state == production::ChipResultState::Passed) Passed();
}

QStringList ResultSounds::OutputDevices() {
  QStringList names;
  for (const QAudioDevice& device : QMediaDevices::audioOutputs()) names << device.description();
  return names;
}

void ResultSounds::Play(std::unique_ptr<QSoundEffect>& effect, const QString& source) {
  ++played_;
  if (!effect) {
    effect = std::make_unique<QSoundEffect>();
    effect->setSource(QUrl(source));
  }
  // Without a device the effect reports an error and plays nothing; that is all.
  effect->play();
}

}  // namespace quorvel::station
