#pragma once

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <QEvent>
#include <QFileDialog>
#include <QObject>
#include <QStringList>
#include <QWidget>

#include "desktop_app.h"
#include "gui_panel.h"
#include "prog.h"
#include "ui_prog.h"
#include "sim_server.h"
#include "temp_dir.h"

namespace quorvel::testing {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Logs into the rig's event log when the main window stops and starts taking input
// ("disabled", "enabled"), and when it is greyed out, which it never should be.
class EnabledWatcher : public QObject {
 public:
  EnabledWatcher(QWidget& window, GuiPanel& panel, QStringList& log) : window_(window), log_(log) {
    window.installEventFilter(this);
    QObject::connect(&panel, &GuiPanel::mainWindowInputChanged, this,
                     [this](bool takesInput) { log_ << (takesInput ? "enabled" : "disabled"); });
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::EnabledChange)
      log_ << (window_.isEnabled() ? "ungreyed" : "greyed");
    return false;
  }

 private:
  QWidget& window_;
  QStringList& log_;
};

// The real program (all five windows, the real serial code) against a simulated unit on a
// pty that every COM name opens, in a directory of its own. Message boxes and file dialogs
// are answered by the rig; everything the user would see in order goes into `log`.
class MainWindowRig {
 public:
  // `conf`: the settings file to start with; nothing: none at all.
  explicit MainWindowRig(std::optional<std::string> conf = std::string("0\n1\n3\n"),
                         sim::SimOptions unitOptions = {})
      : unit(std::move(unitOptions)) {
    for (int n = 1; n <= 8; ++n)
      ::setenv(("QUORVEL_COM" + std::to_string(n)).c_str(), unit.DevicePath().c_str(), 1);
    if (conf) WriteFile(ConfPath(), *conf);
    app = std::make_unique<DesktopApp>(ConfPath());
    MainWindow& w = Window();
    app->Panel().SetMessageBoxHook([this](const QString& text, const QString& caption) {
      messages << text + " / " + caption;
      log << "message " + text;
      if (onMessage) onMessage(text, caption);
    });
    QObject::connect(&app->Panel(), &GuiPanel::statusTextChanged,
                     [this](const QString& text) { log << "status " + text; });
    w.SetFileDialogHook([this](QFileDialog& dialog) -> std::optional<QString> {
      dialogsRun << &dialog;
      return chooseFile;
    });
    enabledWatcher = std::make_unique<EnabledWatcher>(w, app->Panel(), log);
  }

  void Show() { app->Show(); }
  MainWindow& Window() { return app->Window(); }
  std::string ConfPath() const { return dir.File("conf.inf"); }
  void ClearLogs() {
    log.clear();
    messages.clear();
  }

  TempDir dir;
  sim::SimServer unit;
  std::unique_ptr<DesktopApp> app;
  QStringList log;       // "status ...", "message ...", "enabled", "disabled", in order
  QStringList messages;  // "text / caption"
  std::function<void(const QString&, const QString&)> onMessage;  // runs inside the box
  std::optional<QString> chooseFile;  // what the file dialogs answer; nothing: cancel
  QList<QFileDialog*> dialogsRun;
  std::unique_ptr<EnabledWatcher> enabledWatcher;
};

}  // namespace quorvel::testing
