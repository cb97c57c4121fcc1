#pragma once

#include <memory>
#include <string>

#include "core_state.h"
#include "settings/settings_file.h"

class QApplication;

namespace quorvel {

class GuiPanel;
class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;

// The application's look: its title, the Fusion style, a sans font at 8 point that fits
// every caption of the fixed-size windows, and the window icon.
void ApplyDesktopLook(QApplication& app);

// The desktop program's state and its five windows, created in the order Form1..Form5 and
// kept until it ends. Form1's create event runs while it is built; its show event runs in
// Show(), once all five exist.
class DesktopApp {
 public:
  explicit DesktopApp(std::string settingsPath = "conf.inf");
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  void Show();

  CoreState& Core() { return core_; }
  SettingsFile& Settings() { return settings_; }
  TForm1& Form1() { return *form1_; }
  TForm2& Form2() { return *form2_; }
  TForm3& Form3() { return *form3_; }
  TForm4& Form4() { return *form4_; }
  TForm5& Form5() { return *form5_; }
  GuiPanel& Panel();

 private:
  CoreState core_;
  SettingsFile settings_;
  std::unique_ptr<TForm1> form1_;
  std::unique_ptr<TForm2> form2_;
  std::unique_ptr<TForm3> form3_;
  std::unique_ptr<TForm4> form4_;
  std::unique_ptr<TForm5> form5_;
};

}  // namespace quorvel
