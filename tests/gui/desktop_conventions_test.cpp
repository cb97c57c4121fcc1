// What a desktop user expects of the main window beyond its form: menu shortcuts, message
// boxes whose caption can be read, a name the desktop shell matches to the installed entry.
#include <filesystem>
#include <optional>
#include <string>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QtTest>

#include "common/version.h"
#include "desktop_app.h"
#include "launch_options.h"
#include "main_window_rig.h"
#include "message_box.h"

using namespace quorvel;
using namespace quorvel::testing;

class DesktopConventionsTest : public QObject {
  Q_OBJECT

 private slots:
  void menuCommandsHaveShortcutsAndKeepTheirCaptions() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    const struct {
      QAction* item;
      const char* caption;
      const char* keys;
    } expected[] = {
        {w.ui.Device1, "Load HEX...", "Ctrl+O"}, {w.ui.SaveHEX1, "Save HEX...", "Ctrl+S"},
        {w.ui.Reload1, "Reload HEX", "F5"},      {w.ui.Exit1, "Exit", "Ctrl+Q"},
        {w.ui.Identyfy1, "Identify", "Ctrl+I"},  {w.ui.Read1, "Read", "Ctrl+R"},
        {w.ui.ReadID1, "Read Checksum", "Ctrl+K"},
        {w.ui.Serialport1, "Serial port", "Ctrl+,"},
    };
    for (const auto& e : expected) {
      QCOMPARE(QString(e.item->text()).remove('&'), QString(e.caption));  // the marker of its letter aside
      QCOMPARE(e.item->shortcut(), QKeySequence(e.keys));
    }
    // A slip of a key must not change a chip: the commands that write, erase or secure it
    // have none.
    for (QAction* item : {w.ui.Write1, w.ui.Erase1, w.ui.SecureDevice1, w.ui.verify1, w.ui.Reset1})
      QVERIFY2(item->shortcut().isEmpty(), qPrintable(item->text()));
  }

  void aShortcutRunsItsCommand() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(rig.dialogsRun, QList<QFileDialog*>({w.OpenDialog1, w.SaveDialog1}));
    rig.ClearLogs();
    QTest::keyClick(&w, Qt::Key_F5);
    QCOMPARE(rig.messages, QStringList({"File Is Not Selected / Error!"}));
  }

  void messageBoxesAreWideEnoughForTheirCaption_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::newRow("port") << QString("Error!") << QString("Port is open");
    QTest::newRow("erase") << QString("Erase") << QString("OK");
    QTest::newRow("read") << QString("Read") << QString("Read succesfull");
  }

  void messageBoxesAreWideEnoughForTheirCaption() {
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFont title = QApplication::font();
    title.setBold(true);
    const int captionWidth = QFontMetrics(title).horizontalAdvance(caption);
    // Title bars draw a menu button and a close button beside the caption.
    const int needed = captionWidth + 2 * 32;

    QMessageBox plain(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    QMessageBox fitted(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    FitCaption(fitted);
    QVERIFY2(fitted.sizeHint().width() >= needed,
             qPrintable(QString("%1 < %2").arg(fitted.sizeHint().width()).arg(needed)));
    QVERIFY(fitted.sizeHint().width() > plain.sizeHint().width());
  }

  // The shell finds the entry by the window's desktop file name (Wayland) or by its class
  // (X11), and shows the entry's icon for it.
  void theWindowAndItsDesktopEntryNameEachOther() {
    ApplyDesktopLook(*qApp);
    QCOMPARE(QGuiApplication::desktopFileName(), QString(QUORVEL_APP_ID));
    QCOMPARE(QCoreApplication::applicationVersion(), QString(kVersion));

    QSettings entry(QUORVEL_DESKTOP_ENTRY, QSettings::IniFormat);
    entry.beginGroup("Desktop Entry");
    QCOMPARE(QFileInfo(QUORVEL_DESKTOP_ENTRY).completeBaseName(), QString(QUORVEL_APP_ID));
    QCOMPARE(entry.value("StartupWMClass").toString(), QCoreApplication::applicationName());
    QCOMPARE(entry.value("Icon").toString(), QString(QUORVEL_APP_ID));
    QVERIFY2(entry.value("Exec").toString().startsWith("quorvel --user-settings"),
             qPrintable(entry.value("Exec").toString()));
  }

  void userSettingsKeepConfInfInAPrivateSettingsFolder() {
    TempDir home;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.Path().string()));
    LaunchOptions fromTerminal;
    QCOMPARE(SettingsFileFor(fromTerminal), std::optional<std::string>("conf.inf"));
    QVERIFY(!std::filesystem::exists(home.Path() / "quorvel"));

    LaunchOptions fromMenu;
    fromMenu.userSettings = true;
    QCOMPARE(SettingsFileFor(fromMenu),
             std::optional<std::string>((home.Path() / "quorvel" / "conf.inf").string()));
    QCOMPARE(std::filesystem::status(home.Path() / "quorvel").permissions(),
             std::filesystem::perms::owner_all);
    qunsetenv("XDG_CONFIG_HOME");
  }
};

QTEST_MAIN(DesktopConventionsTest)
#include "desktop_conventions_test.moc"
