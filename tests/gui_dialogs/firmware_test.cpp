// The firmware upgrade from the window side: OpenDialog2, the handshake on the UI thread, the
// sender on its worker, the progress window, and the messages, against the simulator.
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include "core_state.h"
#include "dialog_panel.h"
#include "firmware.h"
#include "link/firmware_protocol.h"
#include "sim_server.h"
#include "temp_dir.h"
#include "test_support.h"

using namespace quorvel;
using namespace quorvel::testing;
using Kind = RecordingPanel::Kind;

namespace {

// One Intel HEX data record of `count` bytes, well formed, so the unit can tell where it ends.
std::string DataLine(int address, int count) {
  // The longest piece written here is eight characters (count, address, type 00) plus the
  // terminating null. That holds for a count up to 0xFF and an address up to 0xFFFF.
  char buffer[16];
  std::string line = ":";
  // The checksum covers the count, both address bytes and the data; the record type is 00 and adds
  // nothing. DataLine(0, 4) has data 00 07 0E 15, so the sum is 4 + 42 = 46 (0x2E), the checksum
  // is D2 and the line is ":0400000000070E15D2".
  int sum = count + (address >> 8) + (address & 0xFF);
  std::snprintf(buffer, sizeof buffer, "%02X%04X00", count, address);
  line += buffer;
  for (int i = 0; i < count; ++i) {
    const int byte = (address + i * 7) & 0xFF;
    sum += byte;
    std::snprintf(buffer, sizeof buffer, "%02X", byte);
    line += buffer;
  }
  std::snprintf(buffer, sizeof buffer, "%02X", (-sum) & 0xFF);
  return line + buffer;
}

const std::string kEndRecord = ":00000001FF";

// Puts `end` after every line, the last included. The same list thus gives both the file's content
// (with "\n" or "\r\n") and the bytes expected on the wire (with "" or "\r").
std::string Joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

std::string StartBytes() { return {FirmwareStart.begin(), FirmwareStart.end()}; }

// Messages() gives each box as "text / caption", and the tests compare the whole list, so a second
// box would fail them too.
const std::vector<std::string> kLetters{"Firmware Upgrade Succesfull / Firmware"};
const std::vector<std::string> kFailed{"Firmware Upgrade Failed / Error"};

// One upgrade's surroundings. The worker uses the core and the panel, and the panel's queued calls
// reach the progress window, so the thread has to be joined before any of these members is
// destroyed; the destructor body sees to that.
struct Rig {
  TempDir dir;
  sim::SimServer unit;
  CoreState core;
  DialogPanel panel;
  FirmwareProgressWindow progress;
  std::unique_ptr<QFileDialog> OpenDialog2{CreateOpenDialog2(nullptr)};
  std::thread worker;

  explicit Rig(sim::SimOptions options = {}) : unit(std::move(options)) {
    // Qt's own dialog is used so that selectFile() and accept() can play the user; a native dialog
    // would not be driven reliably this way.
    OpenDialog2->setOption(QFileDialog::DontUseNativeDialog, true);
    panel.Bind(nullptr, &progress);
    panel.timerRunning = true;
    // A QVERIFY here would only return from the constructor and let the test go on with a closed
    // port, so the run is aborted instead.
    if (core.link.Open(unit.DevicePath(), 57600) != 0) qFatal("cannot open the simulator");
  }
  ~Rig() {
    // The sender's last call enables the main window; after it the thread only returns.
    (void)QTest::qWaitFor([&] { return panel.windowEnabled; }, 30000);
    // A QVERIFY that fails in a test returns early with the sender still running, and destroying a
    // joinable std::thread ends the program.
    if (worker.joinable()) worker.join();
  }

  std::string File(const std::string& name, const std::string& content) {
    const std::string path = dir.File(name);
    WriteFile(path, content);
    return path;
  }

  // Runs the menu handler with the user choosing `path` (or cancelling when it is empty) and
  // waits until the upgrade has ended.
  void Upgrade(const std::string& path) {
    // Queued before the handler is called, because the handler does not return until the dialog
    // has ended; the shot fires from the dialog's own event loop.
    QTimer::singleShot(0, OpenDialog2.get(), [this, path] {
      if (path.empty()) {
        OpenDialog2->reject();
      } else {
        OpenDialog2->selectFile(QString::fromStdString(path));
        // accept() is protected in QFileDialog but public in QDialog. The cast gives access, and
        // the virtual call still runs QFileDialog's version.
        static_cast<QDialog*>(OpenDialog2.get())->accept();
      }
    });
    // An empty sender means that no upgrade started, after a cancel or a failed handshake, and no
    // thread is made.
    if (auto sender = UpgradeFirmware1Click(core, panel, *OpenDialog2))
      worker = std::thread(std::move(sender));
    // Waiting must process events: the sender's message blocks until the UI thread has handled it,
    // so joining straight away would deadlock. The handler has already shut the main window when
    // it returns a sender, so the wait cannot end too early.
    QVERIFY(QTest::qWaitFor([&] { return panel.windowEnabled; }, 30000));
    if (worker.joinable()) worker.join();
  }

  // What reached the unit after the entry sequence (which must have come first).
  std::string Lines() {
    const std::vector<std::uint8_t> wire = unit.ReceivedBytes();
    const std::string bytes(wire.begin(), wire.end());
    // rfind with position 0 matches only at the very beginning. On a mismatch the received bytes
    // are returned inside a marker, so the failing comparison prints them.
    if (bytes.rfind(StartBytes(), 0) != 0) return "<no start: " + bytes + ">";
    return bytes.substr(FirmwareStart.size());
  }

  // The positions asked for, in order, not what the bar made of them; those values are in
  // panel.firmwareBarValues.
  std::vector<int> Progress() {
    std::vector<int> positions;
    for (const auto& e : panel.EventsOf(Kind::FirmwareProgress)) positions.push_back(e.value);
    return positions;
  }
};

// Both ends are included: Counting(0, 3) gives 0, 1, 2, 3.
std::vector<int> Counting(int from, int to) {
  std::vector<int> values;
  for (int i = from; i <= to; ++i) values.push_back(i);
  return values;
}

}  // namespace

class FirmwareTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UseProgramFont(); }

  void windowAndDialogAsCreated() {
    FirmwareProgressWindow form;
    QCOMPARE(form.windowTitle(), QString("Firmware"));
    QCOMPARE(form.size(), QSize(258, 89));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!form.isModal() && !form.isVisible());
    QCOMPARE(form.Label1->text(), QString("Firmware Upgrade:"));
    QCOMPARE(form.ProgressBar1->minimum(), 0);
    QCOMPARE(form.ProgressBar1->maximum(), 500);
    QCOMPARE(form.ProgressBar1->geometry(), QRect(16, 32, 225, 33));

    std::unique_ptr<QFileDialog> dialog(CreateOpenDialog2(nullptr));
    QCOMPARE(dialog->nameFilters(), QStringList{"Firmware (*.frm)"});
    QCOMPARE(dialog->defaultSuffix(), QString("frm"));
    QVERIFY(dialog->testOption(QFileDialog::ReadOnly));
    // AnyFile also accepts a name that does not exist, which is how a missing file gets as far as
    // the upgrade itself.
    QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
  }

  void successSendsEveryLineOnTheWorker() {
    Rig rig;
    const std::vector<std::string> lines{DataLine(0, 16), DataLine(16, 16), DataLine(32, 4),
                                         kEndRecord};
    rig.Upgrade(rig.File("new.frm", Joined(lines, "\n")));
    // The line feeds separate lines in the file but are not sent.
    QCOMPARE(rig.Lines(), Joined(lines, ""));
    QCOMPARE(rig.panel.Messages(), kLetters);
    QVERIFY(!rig.progress.isVisible());
    // The handshake shows the window and sets the bar on the UI thread; then the main window
    // is shut for the sender, which moves the bar line by line and ends the upgrade.
    const std::vector<Kind> expected{
        Kind::TimerStopped,     Kind::FirmwareShown,    Kind::FirmwareProgress,
        Kind::WindowEnabled,    Kind::FirmwareProgress, Kind::FirmwareProgress,
        Kind::FirmwareProgress, Kind::FirmwareProgress, Kind::FirmwareClosed,
        Kind::Message,          Kind::TimerStarted,     Kind::WindowEnabled};
    std::vector<Kind> kinds;
    for (const auto& e : rig.panel.Events()) kinds.push_back(e.kind);
    QCOMPARE(kinds, expected);
    // The first 0 comes from the handshake. Each line then reports how many went before it, so
    // four lines give 0, 1, 2, 3.
    QCOMPARE(rig.Progress(), (std::vector<int>{0, 0, 1, 2, 3}));
    // The first of the two window events is the shutting (0); the flag checked next shows that the
    // second opened it again.
    QCOMPARE(rig.panel.EventsOf(Kind::WindowEnabled).front().value, 0);
    QVERIFY(rig.panel.windowEnabled);
    QVERIFY(rig.panel.timerRunning);
    // Four progress updates, the close, the message, the timer and the window.
    QCOMPARE(rig.panel.WorkerCalls(), 8);
    QCOMPARE(rig.core.device.LinkFailed, std::uint8_t{0});
  }

  void crLfLinesGoOutWithTheirCr() {
    Rig rig;
    const std::vector<std::string> lines{DataLine(0, 16), DataLine(16, 8), kEndRecord};
    rig.Upgrade(rig.File("crlf.frm", Joined(lines, "\r\n")));
    // Lines are split at the line feed alone, so the carriage return stays part of the line and
    // reaches the unit.
    QCOMPARE(rig.Lines(), Joined(lines, "\r"));
    QCOMPARE(rig.panel.Messages(), kLetters);
  }

  void anEarlyEndRecordEndsTheUpgradeThere() {
    Rig rig;
    rig.Upgrade(rig.File("early.frm", Joined({DataLine(0, 16), kEndRecord, DataLine(16, 16),
                                              kEndRecord},
                                             "\n")));
    // The two records after the first end record never go out, and the upgrade still counts as a
    // success.
    QCOMPARE(rig.Lines(), DataLine(0, 16) + kEndRecord);
    QCOMPARE(rig.panel.Messages(), kLetters);
    QCOMPARE(rig.Progress(), (std::vector<int>{0, 0, 1}));
  }

  void aRefusedStartSendsNoLine() {
    sim::SimOptions options;
    options.faults = {{sim::kFirmwareStartCommand, std::nullopt, sim::FaultKind::WrongReply}};
    Rig rig(options);
    rig.Upgrade(rig.File("new.frm", Joined({DataLine(0, 16), kEndRecord}, "\n")));
    // Lines() being empty, rather than its marker text, shows that the entry sequence did go out
    // before the refusal.
    QCOMPARE(rig.Lines(), std::string());
    QCOMPARE(rig.panel.Messages(), kFailed);
    QVERIFY(!rig.progress.isVisible());
    QVERIFY(rig.panel.timerRunning);
    QVERIFY(rig.panel.EventsOf(Kind::WindowEnabled).empty());  // no sender, nothing shut
    QVERIFY(!rig.worker.joinable());
    QCOMPARE(rig.panel.WorkerCalls(), 0);
    QCOMPARE(rig.core.device.LinkFailed, std::uint8_t{1});
    // The box comes first; the window closes and the timer starts once it is dismissed.
    std::vector<Kind> tail;
    for (const auto& e : rig.panel.Events()) tail.push_back(e.kind);
    // Keeps the last three events only; at least three must have been recorded for the iterator to
    // be valid.
    tail.erase(tail.begin(), tail.end() - 3);
    QCOMPARE(tail, (std::vector<Kind>{Kind::Message, Kind::FirmwareClosed, Kind::TimerStarted}));
  }

  void aMissingPromptMidFileStopsThere() {
    sim::SimOptions options;
    options.faults = {{sim::kFirmwareLineCommand, std::nullopt, sim::FaultKind::NoReply, 2}};
    Rig rig(options);
    const std::vector<std::string> lines{DataLine(0, 16), DataLine(16, 16), DataLine(32, 16),
                                         kEndRecord};
    rig.Upgrade(rig.File("new.frm", Joined(lines, "\n")));
    // The second line reaches the unit but gets no prompt, so the third is not sent and the
    // progress ends at 1.
    QCOMPARE(rig.Lines(), lines[0] + lines[1]);
    QCOMPARE(rig.panel.Messages(), kFailed);
    QCOMPARE(rig.Progress(), (std::vector<int>{0, 0, 1}));
    QVERIFY(!rig.progress.isVisible());
    QVERIFY(rig.panel.timerRunning);
    QVERIFY(rig.panel.windowEnabled);
  }

  void aFileThatEndsBeforeItsEndRecordFails() {
    Rig rig;
    rig.Upgrade(rig.File("cut.frm", Joined({DataLine(0, 16), DataLine(16, 16)}, "\n")));
    // Every line was sent and answered; the missing end record alone makes this a failure.
    QCOMPARE(rig.Lines(), DataLine(0, 16) + DataLine(16, 16));
    QCOMPARE(rig.panel.Messages(), kFailed);
  }

  void aFileThatCannotBeOpenedFailsTheStart() {
    Rig rig;
    rig.Upgrade(rig.dir.File("missing.frm"));  // the dialog lets a new name through
    // The bytes are checked directly because not even the entry sequence is sent, and Lines()
    // would return its marker text.
    QVERIFY(rig.unit.ReceivedBytes().empty());
    QCOMPARE(rig.panel.Messages(), kFailed);
    QVERIFY(!rig.progress.isVisible());
    QVERIFY(rig.panel.timerRunning);
  }

  // During line n the bar shows n; from line 500 on it stays full.
  void sixHundredLinesFillTheBarAt500() {
    Rig rig;
    std::vector<std::string> lines;
    // The highest address is 598 * 16 = 9568, which fits the record's four hex digits.
    for (int i = 0; i < 599; ++i) lines.push_back(DataLine(i * 16 & 0xFFFF, 16));
    lines.push_back(kEndRecord);
    rig.Upgrade(rig.File("long.frm", Joined(lines, "\n")));
    QCOMPARE(rig.panel.Messages(), kLetters);
    // One 0 for the handshake and then 0 to 599 for the 600 lines, 601 positions in all.
    std::vector<int> expected{0};
    for (int n : Counting(0, 599)) expected.push_back(n);
    QCOMPARE(rig.Progress(), expected);
    QCOMPARE(rig.panel.firmwareBarValues.size(), std::size_t{601});
    for (int n = 0; n < 600; ++n) QCOMPARE(rig.panel.firmwareBarValues[n + 1], std::min(n, 500));
    QCOMPARE(rig.progress.ProgressBar1->value(), 500);
  }

  void aCancelledDialogSendsNothingAndIdlesAgain() {
    Rig rig;
    rig.Upgrade("");
    QVERIFY(rig.unit.ReceivedBytes().empty());
    QVERIFY(rig.panel.Messages().empty());
    QVERIFY(!rig.progress.isVisible());
    std::vector<Kind> kinds;
    for (const auto& e : rig.panel.Events()) kinds.push_back(e.kind);
    // The timer is stopped before the dialog opens and started again after the cancel; the
    // progress window and the main window are not touched.
    QCOMPARE(kinds, (std::vector<Kind>{Kind::TimerStopped, Kind::TimerStarted}));
    QVERIFY(!rig.worker.joinable());
  }

  // Closing the progress window by hand does not stop the sender; its own close then changes
  // nothing.
  void closingTheProgressWindowLeavesTheSenderRunning() {
    Rig rig;
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) lines.push_back(DataLine(i * 16, 16));
    lines.push_back(kEndRecord);
    const std::string path = rig.File("new.frm", Joined(lines, "\n"));
    // Upgrade() is not used here because it returns only after the sender has ended, and this test
    // has to act while it runs.
    QTimer::singleShot(0, rig.OpenDialog2.get(), [&] {
      rig.OpenDialog2->selectFile(QString::fromStdString(path));
      static_cast<QDialog*>(rig.OpenDialog2.get())->accept();
    });
    if (auto sender = UpgradeFirmware1Click(rig.core, rig.panel, *rig.OpenDialog2))
      rig.worker = std::thread(std::move(sender));
    // Visible however fast the worker is: its close call is queued to the UI thread, which has not
    // processed events since the handler returned.
    QVERIFY(rig.progress.isVisible());
    rig.progress.close();
    QVERIFY(QTest::qWaitFor([&] { return rig.panel.windowEnabled; }, 30000));
    rig.worker.join();
    QCOMPARE(rig.Lines(), Joined(lines, ""));
    QCOMPARE(rig.panel.Messages(), kLetters);
    QVERIFY(!rig.progress.isVisible());
  }
};

// Supplies the application object, which DialogPanel needs to tell the UI thread from the worker.
QTEST_MAIN(FirmwareTest)
#include "firmware_test.moc"
