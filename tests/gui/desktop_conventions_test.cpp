// What a desktop user expects of the main window beyond its form: menu shortcuts, message
// boxes whose caption can be read, a name the desktop shell matches to the installed entry.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QtTest>

#include "common/version.h"
#include "desktop_app.h"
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
    TForm1& w = rig.Window();
    const struct {
      QAction* item;
      const char* caption;
      const char* keys;
    } expected[] = {
        {w.Device1, "Load HEX...", "Ctrl+O"}, {w.SaveHEX1, "Save HEX...", "Ctrl+S"},
        {w.Reload1, "Reload HEX", "F5"},      {w.Exit1, "Exit", "Ctrl+Q"},
        {w.Identyfy1, "Identify", "Ctrl+I"},  {w.Read1, "Read", "Ctrl+R"},
        {w.ReadID1, "Read Checksum", "Ctrl+K"},
        {w.Serialport1, "Serial port", "Ctrl+,"},
    };
    for (const auto& e : expected) {
      QCOMPARE(e.item->text(), QString(e.caption));
      QCOMPARE(e.item->shortcut(), QKeySequence(e.keys));
    }
    // A slip of a key must not change a chip: the commands that write, erase or secure it
    // have none.
    for (QAction* item : {w.Write1, w.Erase1, w.SecureDevice1, w.verify1, w.Reset1})
      QVERIFY2(item->shortcut().isEmpty(), qPrintable(item->text()));
  }

  void aShortcutRunsItsCommand() {
    MainWindowRig rig;
    rig.Show();
    TForm1& w = rig.Window();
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

  void theWindowNamesItsDesktopEntry() {
    MainWindowRig rig;
    ApplyDesktopLook(*qApp);
    QCOMPARE(QGuiApplication::desktopFileName(), QString(QUORVEL_APP_ID));
    QCOMPARE(QCoreApplication::applicationVersion(), QString(kVersion));
  }
};

QTEST_MAIN(DesktopConventionsTest)
#include "desktop_conventions_test.moc"
