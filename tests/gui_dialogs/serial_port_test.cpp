// The Serial Port dialog against the simulator: what OK stores, sends and reopens, and what
// the close box leaves alone.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include "core_state.h"
#include "device/identification.h"
#include "link/serial_devices.h"
#include "port_devices.h"
#include "dialog_panel.h"
#include "link/programmer_port.h"
#include "serial_port.h"
#include "settings/settings_file.h"
#include "sim_server.h"
#include "temp_dir.h"
#include "test_support.h"

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// What went out on the wire, with the pty's speed at the moment of each send.
struct SentBytes {
  std::vector<std::uint8_t> bytes;
  int baud = 0;
};

// The program as the dialog sees it: two simulated units on COM1 and COM3, conf.inf in a
// directory of its own, the port opened as at start-up, and the dialog bound to all of it.
struct Rig {
  TempDir dir;
  sim::SimServer com1;
  sim::SimServer com3;
  SettingsFile settings{dir.File("conf.inf")};
  CoreState core;
  DialogPanel panel;
  SerialPortDialog form;
  std::vector<SentBytes> sent;

  explicit Rig(const std::string& confInf = "0\n1\n3\n") {
    MapPort(1, com1);
    MapPort(3, com3);
    WriteFile(settings.Path(), confInf);
    panel.Bind(&form, nullptr);
    form.Bind(core, settings, panel, panel);
    // As the main window's show event opens it.
    settings.ReadPortSelection(panel);
    OpenSelectedPort(core.link, panel, panel);
    core.link.SetTraceSink([this](SerialLink::Direction direction, const std::uint8_t* bytes,
                                  std::size_t count) {
      if (direction != SerialLink::Direction::Sent) return;
      const sim::SimServer& unit = core.link.PortName == "COM3" ? com3 : com1;
      sent.push_back({{bytes, bytes + count}, unit.CurrentBaud()});
    });
    panel.Clear();
  }

  void Show() {
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
  }
  void PressOk() { QTest::mouseClick(form.BitBtn1, Qt::LeftButton); }
  std::string Stored() { return ReadFile(settings.Path()); }
  // Waits until the unit has parsed `count` commands (it reads on a thread of its own).
  static std::vector<std::vector<std::uint8_t>> Commands(const sim::SimServer& unit, std::size_t count) {
    (void)QTest::qWaitFor([&] { return unit.ReceivedCommands().size() >= count; }, 2000);
    return unit.ReceivedCommands();
  }
};

using Kind = RecordingPanel::Kind;

void TypeInto(QComboBox* combo, const QString& text) {
  combo->lineEdit()->selectAll();
  QTest::keyClick(combo->lineEdit(), Qt::Key_Delete);
  if (!text.isEmpty()) QTest::keyClicks(combo->lineEdit(), text);
}

}  // namespace

class SerialPortTest : public QObject {
  Q_OBJECT

 TempDir configHome_;

 private slots:
  void initTestCase() {
    UseProgramFont();
    // The port map lives in a config home of this test's own, never the user's.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(configHome_.Path().string()));
  }

  // Each COM entry says which device it opens, and why; a choice made in the dialog goes into
  // the port map and is what OK opens.
  void eachComEntryShowsTheDeviceItOpens() {
    Rig rig;
    const QString adapter = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZP1T-if00-port0";
    QVERIFY(rig.form.Devices().Choose(4, adapter.toStdString()));
    QCOMPARE(ReadFile(configHome_.File("quorvel/ports")), "COM4=" + adapter.toStdString() + "\n");
    rig.Show();

    const auto tip = [&](int item) { return rig.form.Port_s->itemData(item, Qt::ToolTipRole).toString(); };
    QCOMPARE(tip(3), "COM4 opens " + adapter + " (chosen here)");
    QCOMPARE(tip(4), QString("COM5 opens /dev/ttyS4 (the default)"));
    QVERIFY2(tip(2).startsWith(QString("COM3 opens %1 (from $QUORVEL_COM3")
                                   .arg(QString::fromStdString(rig.com3.DevicePath()))),
             qPrintable(tip(2)));
    rig.form.Port_s->setCurrentIndex(3);
    QVERIFY2(rig.form.Port_s->toolTip().startsWith(tip(3) + "\n"), qPrintable(rig.form.Port_s->toolTip()));
    TypeInto(rig.form.Port_s, "COM4x");  // no entry selected: no device to name
    QCOMPARE(rig.form.Port_s->toolTip(), QString());
    rig.form.Port_s->setCurrentIndex(3);

    QVERIFY(rig.form.Devices().Choose(4, ""));  // back to the default
    QCOMPARE(tip(3), QString("COM4 opens /dev/ttyS3 (the default)"));
    QCOMPARE(ReadFile(configHome_.File("quorvel/ports")), std::string());
  }

  void enterOnTheFocusedOkPressesIt() {
    Rig rig("0\n1\n3\n");
    rig.Show();
    rig.form.Port_b->setCurrentIndex(2);
    rig.form.Port_s->lineEdit()->setFocus();
    QTest::keyClick(rig.form.Port_s->lineEdit(), Qt::Key_Return);  // not on the button: nothing
    QVERIFY(rig.form.isVisible());
    QCOMPARE(rig.Stored(), std::string("0\n1\n3\n"));

    rig.form.BitBtn1->setFocus();
    QTest::keyClick(rig.form.BitBtn1, Qt::Key_Return);
    QCOMPARE(rig.Stored(), std::string("0\n2\n3\n"));
    QVERIFY(!rig.form.isVisible());
  }

  // At the centre of the desktop at every showing, the first included.
  void opensWhereItIsPlacedEveryTime() {
    Rig rig;
    rig.Show();
    const QRect first = rig.form.geometry();
    QCOMPARE(first.center(), QGuiApplication::primaryScreen()->availableGeometry().center());
    rig.form.hide();
    rig.form.move(10, 10);  // the user dragged it away last time
    rig.Show();
    QCOMPARE(rig.form.geometry(), first);
  }

  void aDevicePickedFromTheMenuIsWhatOkOpens() {
    Rig rig;
    sim::SimServer adapter;
    adapter.SetChip(sim::Chip::CY8C24223);
    SerialDevice found;
    found.node = adapter.DevicePath();
    found.vendor = "FTDI";
    found.model = "FT232R USB UART";
    found.serial = "A10KZP1T";
    rig.form.Devices().SetDeviceFinder([found] { return std::vector<SerialDevice>{found}; });
    rig.Show();
    rig.form.Port_s->setCurrentIndex(5);  // COM6

    QMenu menu;
    rig.form.Devices().AddChoices(menu);
    QCOMPARE(menu.actions().size(), 1);
    QMenu* choices = menu.actions().first()->menu();
    QVERIFY(choices);
    QCOMPARE(choices->title(), QString("Device for COM6"));
    QCOMPARE(choices->actions().size(), 2);
    QCOMPARE(choices->actions()[0]->text(), QString("/dev/ttyS5 (the default)"));
    QVERIFY(choices->actions()[0]->isChecked());
    QCOMPARE(choices->actions()[1]->text(),
             QString::fromStdString(adapter.DevicePath() + " (FTDI FT232R USB UART, serial A10KZP1T)"));
    choices->actions()[1]->trigger();

    rig.PressOk();
    QCOMPARE(rig.core.link.PortName, std::string("COM6"));
    QVERIFY(rig.core.link.IsOpen());
    IdentifyChip(rig.core);
    QCOMPARE(rig.core.device.ChipId, sim::ChipIdOf(sim::Chip::CY8C24223));
    QVERIFY(rig.form.Devices().Choose(6, ""));
  }

  void aPortMapThatCannotBeSavedIsReported() {
    Rig rig;
    const std::string folder = configHome_.File("quorvel");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory_symlink(rig.dir.Path(), folder);
    QVERIFY(!rig.form.Devices().Choose(2, "/dev/ttyUSB0"));
    const auto messages = rig.panel.Messages();
    QCOMPARE(messages.size(), 1u);
    QVERIFY2(QString::fromStdString(messages[0]).contains("The port map cannot be"), messages[0].c_str());
    QVERIFY2(QString::fromStdString(messages[0]).endsWith(" / Quorvel"), messages[0].c_str());
    std::filesystem::remove(folder);
  }

  void windowAsCreated() {
    SerialPortDialog form;
    QCOMPARE(form.windowTitle(), QString("Serial Port"));
    QCOMPARE(form.size(), QSize(211, 161));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.Port_s->isEditable() && form.Port_b->isEditable());
    QCOMPARE(form.Port_s->count(), 8);
    QCOMPARE(form.Port_s->itemText(7), QString("COM8"));
    QCOMPARE(form.Port_s->maxVisibleItems(), 4);
    QCOMPARE(form.PortSelection(), 0);
    QCOMPARE(form.Port_b->itemText(2), QString("115200"));
    QCOMPARE(form.SpeedSelection(), 1);
    QCOMPARE(form.BitBtn1->text(), QString("OK"));
    QVERIFY(form.BitBtn1->icon().isNull());
  }

  void tabOrderIsOkThenPortThenSpeed() {
    SerialPortDialog form;
    DialogPanel panel;
    CoreState core;
    SettingsFile settings("unused-conf.inf");
    form.Bind(core, settings, panel, panel);
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.BitBtn1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.Port_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.Port_b);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.BitBtn1);
    form.close();
  }

  // Typing over an entry, or clearing it, leaves no entry selected; picking one selects it.
  void typingLeavesNoEntrySelected() {
    SerialPortDialog form;
    DialogPanel panel;
    CoreState core;
    SettingsFile settings("unused-conf.inf");
    form.Bind(core, settings, panel, panel);
    form.show();
    TypeInto(form.Port_s, "COM3");
    QCOMPARE(form.PortSelection(), LiveSettings::kNoSelection);
    // Neither Return nor leaving the field turns the typed text into a selection.
    QTest::keyClick(form.Port_s->lineEdit(), Qt::Key_Return);
    QTest::keyClick(form.Port_s->lineEdit(), Qt::Key_Tab);
    QCOMPARE(form.PortSelection(), LiveSettings::kNoSelection);
    QCOMPARE(form.Port_s->currentText(), QString("COM3"));
    QVERIFY(form.isVisible());
    TypeInto(form.Port_b, "");
    QCOMPARE(form.SpeedSelection(), LiveSettings::kNoSelection);
    form.Port_b->setCurrentIndex(2);
    QCOMPARE(form.SpeedSelection(), 2);
    QCOMPARE(form.Port_b->currentText(), QString("115200"));
    form.SetPortSelection(8);  // an item the list does not have
    QCOMPARE(form.PortSelection(), LiveSettings::kNoSelection);
  }

  void showStopsTheIdleTimerAndNothingElse() {
    Rig rig;
    rig.panel.timerRunning = true;
    rig.Show();
    QVERIFY(!rig.panel.timerRunning);
    QCOMPARE(rig.panel.Events().size(), std::size_t{1});
    QVERIFY(rig.sent.empty());
  }

  void okWithoutChangeAnnouncesTheSpeedAndReopensTheSamePort() {
    Rig rig;
    rig.Show();
    rig.PressOk();
    QVERIFY(!rig.form.isVisible());
    QCOMPARE(rig.sent.size(), std::size_t{1});
    QCOMPARE(rig.sent[0].bytes, Bytes("O\x01"));
    QCOMPARE(rig.sent[0].baud, 57600);
    QCOMPARE(Rig::Commands(rig.com1, 1), std::vector<std::vector<std::uint8_t>>{Bytes("O\x01")});
    QVERIFY(rig.core.link.IsOpen());
    QCOMPARE(rig.core.link.PortName, std::string("COM1"));
    QCOMPARE(rig.com1.CurrentBaud(), 57600);
    QCOMPARE(rig.Stored(), std::string("0\n1\n3\n"));
    QVERIFY(rig.panel.timerRunning);
    QVERIFY(rig.panel.Messages().empty());
  }

  void changingTheSpeedAnnouncesItAtTheOldSpeedThenReopensAtTheNew() {
    Rig rig("0\n1\n2\n");
    rig.Show();
    QTest::keyClick(rig.form.Port_b, Qt::Key_Down);  // 57600 -> 115200
    QCOMPARE(rig.form.SpeedSelection(), 2);
    rig.PressOk();
    QCOMPARE(rig.sent.size(), std::size_t{1});
    QCOMPARE(rig.sent[0].bytes, Bytes(std::string("O\x02")));
    QCOMPARE(rig.sent[0].baud, 57600);
    QCOMPARE(Rig::Commands(rig.com1, 1).back(), Bytes("O\x02"));
    QCOMPARE(rig.com1.CurrentBaud(), 115200);
    QCOMPARE(rig.Stored(), std::string("0\n2\n2\n"));  // the option flags stay
    QCOMPARE(rig.form.SpeedSelection(), 2);
  }

  void changingThePortAnnouncesOnTheOldOneAndOpensTheNew() {
    Rig rig;
    rig.Show();
    rig.form.Port_s->setCurrentIndex(2);  // COM3, picked from the list
    rig.PressOk();
    QCOMPARE(Rig::Commands(rig.com1, 1).back(), Bytes("O\x01"));
    QCOMPARE(rig.core.link.PortName, std::string("COM3"));
    QVERIFY(rig.core.link.IsOpen());
    QCOMPARE(rig.Stored(), std::string("2\n1\n3\n"));
    QVERIFY(rig.com3.ReceivedBytes().empty());
    // The reopened port is the new unit's: what goes out now reaches COM3 only.
    rig.core.link.TxBuffer[0] = 'K';
    rig.core.link.SendBytes(1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.com3.ReceivedBytes(), Bytes("K"), 10000);
    QCOMPARE(rig.com1.ReceivedBytes(), Bytes("O\x01"));
  }

  // A list left without a selection stores and uses its default entry.
  void okWithAListWithoutSelection_data() {
    QTest::addColumn<bool>("speedList");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("announced");
    QTest::addColumn<int>("baudAfter");
    QTest::addColumn<QString>("portAfter");
    QTest::newRow("speed emptied") << true << "" << QByteArray("3\n1\n3\n") << QByteArray("O\x01")
                                   << 57600 << "COM4";
    QTest::newRow("speed typed") << true << "9600" << QByteArray("3\n1\n3\n")
                                 << QByteArray("O\x01") << 57600 << "COM4";
    QTest::newRow("port typed") << false << "COM3" << QByteArray("0\n2\n3\n")
                                << QByteArray("O\x02") << 115200 << "COM1";
  }
  void okWithAListWithoutSelection() {
    QFETCH(bool, speedList);
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, announced);
    QFETCH(int, baudAfter);
    QFETCH(QString, portAfter);
    sim::SimServer com4;
    MapPort(4, com4);
    // Start on COM4 at 115200 so that either default is a visible change.
    Rig rig("3\n2\n3\n");
    const sim::SimServer& before = com4;
    rig.Show();
    TypeInto(speedList ? rig.form.Port_b : rig.form.Port_s, typed);
    rig.PressOk();
    QCOMPARE(Rig::Commands(before, 1).back(), Bytes(announced.toStdString()));
    QCOMPARE(QByteArray::fromStdString(rig.Stored()), stored);
    QCOMPARE(rig.core.link.PortName, portAfter.toStdString());
    const sim::SimServer& after = portAfter == "COM4" ? com4 : rig.com1;
    QCOMPARE(after.CurrentBaud(), baudAfter);
    // The lists show what was stored and opened.
    QCOMPARE(speedList ? rig.form.SpeedSelection() : rig.form.PortSelection(), speedList ? 1 : 0);
  }

  void closeBoxStoresAndSendsNothing() {
    Rig rig;
    rig.Show();
    QTest::keyClick(rig.form.Port_b, Qt::Key_Down);
    rig.form.Port_s->setCurrentIndex(2);
    rig.form.close();
    QVERIFY(!rig.form.isVisible());
    QTest::qWait(50);
    QVERIFY(rig.sent.empty());
    QVERIFY(rig.com1.ReceivedBytes().empty());
    QCOMPARE(rig.Stored(), std::string("0\n1\n3\n"));
    QCOMPARE(rig.core.link.PortName, std::string("COM1"));
    QVERIFY(rig.core.link.IsOpen());
    QCOMPARE(rig.com1.CurrentBaud(), 57600);
    QVERIFY(!rig.panel.timerRunning);
    QVERIFY(rig.panel.EventsOf(Kind::TimerStarted).empty());
    // The changed selections show again at the next opening, without having taken effect.
    rig.Show();
    QCOMPARE(rig.form.SpeedSelection(), 2);
    QCOMPARE(rig.form.PortSelection(), 2);
  }

  void reopenFailureIsReportedAndTheDialogStillCloses() {
    Rig rig;
    ::setenv("QUORVEL_COM5", rig.dir.File("no-such-tty").c_str(), 1);
    rig.Show();
    rig.form.Port_s->setCurrentIndex(4);
    rig.PressOk();
    QCOMPARE(rig.panel.Messages(), std::vector<std::string>{"Port is open / Error!"});
    QVERIFY(!rig.core.link.IsOpen());
    QVERIFY(!rig.form.isVisible());
    QVERIFY(rig.panel.timerRunning);
  }

  // conf.inf gone during the run: the reopen cannot read it back, so the error is shown, the
  // port stays closed, the idle timer stays stopped and the dialog stays open.
  void unreadableSettingsKeepTheDialogOpen() {
    Rig rig;
    rig.Show();
    std::remove(rig.settings.Path().c_str());
    rig.PressOk();
    const auto messages = rig.panel.EventsOf(Kind::Message);
    QCOMPARE(messages.size(), std::size_t{1});
    QCOMPARE(messages[0].caption, std::string("Quorvel"));
    QVERIFY(!messages[0].text.empty());
    QVERIFY(!rig.core.link.IsOpen());
    QVERIFY(rig.form.isVisible());
    QVERIFY(!rig.panel.timerRunning);
    rig.form.close();
  }
};

QTEST_MAIN(SerialPortTest)
#include "serial_port_test.moc"
