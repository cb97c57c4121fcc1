// The Firmware Version window against the simulator: the three queries at show, the labels
// they fill, and the idle timer around the window.
#include <chrono>
#include <string>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core_state.h"
#include "dialog_panel.h"
#include "sim_server.h"
#include "test_support.h"
#include "version.h"

using namespace quorvel;
using namespace quorvel::testing;

namespace {

sim::SimOptions Answers(const std::string& deviceType, const std::string& software,
                        const std::string& hardware) {
  sim::SimOptions options;
  options.deviceType = deviceType;
  options.softwareVersion = software;
  options.hardwareVersion = hardware;
  return options;
}

const QColor kGreen(0x00, 0x80, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);

QColor Colour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

const std::string k40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";

// An answer counts only if it comes within the link's pause. The window's 10 ms is plenty for a
// unit, not for a simulator thread on a busy machine, so the tests that expect answers give it
// a pause no scheduling delay outlasts.
constexpr std::chrono::milliseconds kPatientPause{500};

}  // namespace

class VersionTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UseProgramFont(); }

  void windowAsCreated() {
    VersionDialog form;
    QCOMPARE(form.windowTitle(), QString("Firmware Version"));
    QCOMPARE(form.size(), QSize(282, 147));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.Label1->text(), QString("Device type: "));
    QCOMPARE(form.Label3->text(), QString("Software version:"));
    QCOMPARE(form.Label5->text(), QString("Hardware version:"));
    for (const QLabel* answer : {form.k1, form.k2, form.k3}) {
      QCOMPARE(answer->text(), QString("None"));
      QCOMPARE(Colour(answer), kRed);
      QCOMPARE(answer->x(), 112);
    }
    QCOMPARE(form.BitBtn1->text(), QString("OK"));
  }

  void answersFillTheLabels_data() {
    QTest::addColumn<QString>("deviceType");
    QTest::addColumn<QString>("software");
    QTest::addColumn<QString>("hardware");
    QTest::addColumn<QString>("k1");
    QTest::addColumn<QString>("k2");
    QTest::addColumn<QString>("k3");
    QTest::newRow("full") << "PSoC1 Programmer\r" << "12" << "21" << " PSoC1 Programmer" << "1.2"
                          << "2.1";
    QTest::newRow("text after the CR is dropped") << "AB\rCD" << "12" << "21" << " AB" << "1.2"
                                                  << "2.1";
    QTest::newRow("CR first") << "\rXYZ" << "12" << "21" << " " << "1.2" << "2.1";
    QTest::newRow("40 bytes, no CR") << QString::fromStdString(k40 + "EFGH") << "12" << "21"
                                     << QString::fromStdString(" " + k40) << "1.2" << "2.1";
    QTest::newRow("CR just past 40") << QString::fromStdString(k40 + "\r") << "12" << "21"
                                     << QString::fromStdString(" " + k40) << "1.2" << "2.1";
    QTest::newRow("short") << "AB" << "7" << "345" << " AB" << "7." << "3.4";
    QTest::newRow("missing") << "" << "" << "" << "None" << "None" << "None";
    QTest::newRow("only the device type") << "X\r" << "" << "" << " X" << "None" << "None";
  }
  void answersFillTheLabels() {
    QFETCH(QString, deviceType);
    QFETCH(QString, software);
    QFETCH(QString, hardware);
    QFETCH(QString, k1);
    QFETCH(QString, k2);
    QFETCH(QString, k3);
    sim::SimServer unit(
        Answers(deviceType.toStdString(), software.toStdString(), hardware.toStdString()));
    CoreState core;
    QCOMPARE(core.link.Open(unit.DevicePath(), 57600), 0);
    core.link.QueryPause = kPatientPause;
    DialogPanel panel;
    VersionDialog form;
    form.Bind(core, panel);
    form.show();
    // The answers are in place by the time the window is shown.
    QCOMPARE(form.k1->text(), k1);
    QCOMPARE(form.k2->text(), k2);
    QCOMPARE(form.k3->text(), k3);
    QCOMPARE(Colour(form.k1), k1 == "None" ? kRed : kGreen);
    QCOMPARE(Colour(form.k2), k2 == "None" ? kRed : kGreen);
    QCOMPARE(Colour(form.k3), k3 == "None" ? kRed : kGreen);
    QCOMPARE(unit.ReceivedBytes(), Bytes("isv"));
    // The labels grow to the right from their left edge.
    QCOMPARE(form.k1->x(), 112);
    QVERIFY(form.k1->width() >= form.k1->sizeHint().width());
    QCOMPARE(core.device.LinkFailed, std::uint8_t{0});
    form.close();
  }

  // Each showing asks again; a shorter reply shows nothing of the longer one before it.
  void secondShowingReplacesEveryLabel() {
    sim::SimServer talkative(Answers("PSoC1 Programmer\r", "12", "21"));
    sim::SimServer terse(Answers("Q", "3", ""));
    CoreState core;
    core.link.QueryPause = kPatientPause;
    DialogPanel panel;
    VersionDialog form;
    form.Bind(core, panel);
    QCOMPARE(core.link.Open(talkative.DevicePath(), 57600), 0);
    form.show();
    QCOMPARE(form.k1->text(), QString(" PSoC1 Programmer"));
    form.BitBtn1->click();
    core.link.Close();
    QCOMPARE(core.link.Open(terse.DevicePath(), 57600), 0);
    form.show();
    QCOMPARE(form.k1->text(), QString(" Q"));
    QCOMPARE(form.k2->text(), QString("3."));
    QCOMPARE(form.k3->text(), QString("None"));
    QCOMPARE(Colour(form.k3), kRed);
    form.BitBtn1->click();
    // The unit is gone: every label goes back to "None" in red.
    core.link.Close();
    form.show();
    for (const QLabel* answer : {form.k1, form.k2, form.k3}) {
      QCOMPARE(answer->text(), QString("None"));
      QCOMPARE(Colour(answer), kRed);
    }
    form.close();
  }

  // The window's own pause: a unit that answers later than that is not waited for.
  void lateAnswersShowNone() {
    sim::SimOptions options;
    options.replyLatencyMicros = 400'000;  // far past 10 ms, however busy the machine
    sim::SimServer unit(options);
    CoreState core;
    QCOMPARE(core.link.Open(unit.DevicePath(), 57600), 0);
    DialogPanel panel;
    VersionDialog form;
    form.Bind(core, panel);
    form.show();
    for (const QLabel* answer : {form.k1, form.k2, form.k3}) {
      QCOMPARE(answer->text(), QString("None"));
      QCOMPARE(Colour(answer), kRed);
    }
    form.close();
  }

  // Stopped while the window is open, started again however it closes.
  void idleTimerAroundTheWindow_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("OK") << 0;
    QTest::newRow("close box") << 1;
    QTest::newRow("Escape") << 2;
  }
  void idleTimerAroundTheWindow() {
    QFETCH(int, how);
    CoreState core;  // no port: every query fails, and OK still restarts the timer
    DialogPanel panel;
    panel.timerRunning = true;
    VersionDialog form;
    form.Bind(core, panel);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(!panel.timerRunning);
    QCOMPARE(form.k1->text(), QString("None"));
    if (how == 0) QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    if (how == 1) form.close();
    if (how == 2) QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    QVERIFY(panel.timerRunning);
    QCOMPARE(panel.EventsOf(RecordingPanel::Kind::TimerStarted).size(), std::size_t{1});
  }
};

QTEST_MAIN(VersionTest)
#include "version_test.moc"
