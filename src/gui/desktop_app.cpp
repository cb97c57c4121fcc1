#include "desktop_app.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

#include "about.h"
#include "common/version.h"
#include "firmware.h"
#include "gui_panel.h"
#include "pictures.h"
#include "prog.h"
#include "serial_port.h"
#include "version.h"

namespace quorvel {
void ApplyDesktopLook(QApplication& app) {
  QApplication::setApplicationName("Quorvel");
  QApplication::setApplicationVersion(kVersion);
  // The shell matches the window to the installed desktop entry by this name.
  QGuiApplication::setDesktopFileName(QUORVEL_APP_ID);
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  // The condensed face keeps every caption inside the form's fixed control sizes.
  QFont font("DejaVu Sans Condensed", 8);
  font.setStyleHint(QFont::SansSerif);
  QApplication::setFont(font);
  app.setWindowIcon(ProgramIcon());
}

DesktopApp::DesktopApp(std::string settingsPath) : settings_(std::move(settingsPath)) {
  form1_ = std::make_unique<TForm1>(core_, settings_);
  form2_ = std::make_unique<TForm2>();
  form3_ = std::make_unique<TForm3>();
  form4_ = std::make_unique<TForm4>();
  form5_ = std::make_unique<TForm5>();
  GuiPanel& panel = form1_->WindowPanel();
  form1_->Bind(*form2_, *form3_, *form4_, *form5_);
  form2_->Bind(core_, settings_, panel, panel);
  form3_->Bind(core_, panel);
}

DesktopApp::~DesktopApp() {
  // The worker uses every window and the state; it ends before any of them goes.
  form1_->JoinWorker();
}

void DesktopApp::Show() { form1_->show(); }

GuiPanel& DesktopApp::Panel() { return form1_->WindowPanel(); }

}  // namespace quorvel
