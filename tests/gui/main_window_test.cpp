/*
 * Drives the real main window with clicks, menu triggers and keys, and checks what the user sees
 * and what the simulated unit receives. Each test that needs a window builds its own
 * MainWindowRig, whose log keeps status texts, boxes and input changes in order. Program, Read and
 * Write run on a worker, so tests of them call WaitForWorker before they look at results, while
 * the menu-only commands are done when their handler returns. Code set as the rig's onMessage runs
 * while a box would be up; it stores what it finds in local variables, which are checked
 * afterwards.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <array>
#include <vector>

#include "core_state.h"
#include "hexfile/hex_writer.h"
#include "main_window_rig.h"

using quorvel::MainWindow;
using quorvel::testing::MainWindowRig;
using quorvel::testing::ReadFile;
using quorvel::testing::WriteFile;
namespace sim = quorvel::sim;

namespace {

// Milliseconds. This is a limit and not a fixed delay, as the waiting macro returns once its
// condition holds.
constexpr int kWorkerTimeout = 20000;

// Byte i is i * 7 + seed, cut to 8 bits. With seed 3 the bytes run 3, 10, 17 and on to 255 at i =
// 36, then 6 at i = 37. Two patterns whose seeds differ by less than 256 differ in every byte, so
// stale data cannot pass for new.
std::vector<std::uint8_t> Pattern(std::size_t size, int seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return bytes;
}

// A HEX file of the image `data` (256 blocks) with protection bytes `protection`.
std::string HexFileOf(const std::vector<std::uint8_t>& data, std::uint8_t protection) {
  // The copy checks no size, so `data` must not be longer than FlashImage. Where it is shorter,
  // the rest keeps the values a new ImageState has.
  quorvel::ImageState image;
  std::copy(data.begin(), data.end(), image.FlashImage.begin());
  return quorvel::BuildHexFile(image, quorvel::kMaxBlocks, [=](int) { return protection; });
}

// Takes the first byte of each command the unit has received, in order, and passes over empty
// ones, which have no first byte. Call ClearReceived on the unit first when start-up traffic must
// not count.
QStringList CommandLetters(const sim::SimServer& unit) {
  QStringList letters;
  for (const auto& command : unit.ReceivedCommands())
    if (!command.empty()) letters << QString(QChar(command[0]));
  return letters;
}

// A caption as it reads: without the marker of the letter Alt reaches it by.
QString Caption(const QAction* item) { return QString(item->text()).remove('&'); }

// Separators become "-", so a comparison covers the grouping of a menu as well as its entries and
// their order.
QStringList MenuCaptions(QMenu* menu) {
  QStringList captions;
  for (QAction* item : menu->actions()) captions << (item->isSeparator() ? "-" : Caption(item));
  return captions;
}

// The letters Alt reaches a menu's entries by, one each.
QString Mnemonics(const QList<QAction*>& items) {
  QString letters;
  for (const QAction* item : items) {
    if (item->isSeparator()) continue;
    const qsizetype marker = item->text().indexOf('&');
    // "&File" has its marker at 0 and gives 'f'. A text without a marker, or with one as its last
    // character, gives '?', and the bounds test keeps the index inside the text. Lower case makes
    // "F" and "f" count as the same letter.
    letters += marker >= 0 && marker + 1 < item->text().size() ? item->text()[marker + 1].toLower() : QChar('?');
  }
  return letters;
}

QColor TextColour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

// While a worker runs the window refuses input without being disabled (greyed out).
bool TakesInput(MainWindow& w) { return w.WindowPanel().MainWindowTakesInput(); }

// Both conditions are needed, since the end of the worker and the return of input are separate
// events. Waiting here also runs the event loop, which delivers what the worker sends to the UI
// thread. A timeout fails the test but leaves only this helper; the caller's next lines still run.
void WaitForWorker(MainWindow& w) {
  QTRY_VERIFY_WITH_TIMEOUT(!w.WorkerRunning() && TakesInput(w), kWorkerTimeout);
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this once before the other slots, so every window here is built and measured
  // under the same look.
  void initTestCase() { quorvel::ApplyDesktopLook(*qApp); }

  // ---- Start-up ----------------------------------------------------------------------------

  void idleTextsAreThereAtShow() {
    // The rig's constructor builds the window without showing it, which is why the texts still
    // read "none" and the timer is at rest.
    MainWindowRig rig;
    MainWindow& w = rig.Window();
    QCOMPARE(w.Stat_b_Panels[0]->text(), QString("Operation: none"));
    QCOMPARE(w.Stat_b_Panels[1]->text(), QString("Mode: none"));
    QCOMPARE(w.Stat_b_Panels[2]->text(), QString("Voltage: none"));
    QVERIFY(!w.Timer1->isActive());

    rig.Show();  // no event is processed before the checks
    // The timer's first tick would come only after 1000 ms, so these texts must be set within Show
    // itself.
    QCOMPARE(w.Stat_b_Panels[0]->text(), QString("Operation: Idle"));
    QCOMPARE(w.Stat_b_Panels[1]->text(), QString("Mode: Reset"));
    QCOMPARE(w.Stat_b_Panels[2]->text(), QString("Voltage: 5V"));
    QVERIFY(w.Timer1->isActive());
    QCOMPARE(w.Timer1->interval(), 1000);
    QVERIFY(rig.app->Core().link.IsOpen());
    QCOMPARE(rig.unit.CurrentBaud(), 57600);
    QVERIFY(rig.messages.isEmpty());
  }

  void windowAndControlsAsTheFormHasThem() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    QCOMPARE(w.windowTitle(), QString("Quorvel DEMO"));
    QCOMPARE(QApplication::applicationName(), QString("Quorvel"));
    QCOMPARE(w.centralWidget()->size(), QSize(432, 300));
    QCOMPARE(w.ui.Stat_b->height(), 19);
    // The 319 is the client area's 300 plus the status bar's 19. The menu's height depends on the
    // font and is therefore read from the control.
    QCOMPARE(w.size(), QSize(432, w.ui.Menu_T->height() + 319));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));

    struct Placed {
      QWidget* control;
      QRect geometry;
    };
    // Geometry is relative to a control's parent, which is how Prot_1 and res can both sit at (8,
    // 16) without overlapping.
    const Placed placed[] = {
        {w.ui.GroupBox1, {8, 0, 137, 121}},      {w.ui.Prot_1, {8, 16, 113, 17}},
        {w.ui.Prot_2, {8, 32, 113, 17}},         {w.ui.Prot_3, {8, 48, 113, 17}},
        {w.ui.Prot_4, {8, 64, 113, 17}},         {w.ui.Prot_box, {8, 96, 121, 17}},
        {w.ui.GroupBox4, {160, 0, 137, 121}},    {w.ui.Dev, {160, 152, 129, 21}},
        {w.ui.GroupBox3, {16, 144, 129, 57}},    {w.ui.res, {8, 16, 65, 17}},
        {w.ui.pow, {8, 32, 73, 17}},             {w.ui.BitBtn1, {168, 184, 105, 41}},
        {w.ui.ProgressBar1, {16, 248, 273, 25}}, {w.ui.BitBtn5, {312, 16, 105, 41}},
        {w.ui.BitBtn6, {312, 72, 105, 41}},      {w.ui.BitBtn4, {312, 128, 105, 41}},
        {w.ui.BitBtn7, {312, 184, 105, 41}},     {w.ui.BitBtn2, {312, 240, 105, 41}},
    };
    for (const auto& [control, geometry] : placed) {
      // QCOMPARE shows the two rectangles but not whose they are, so the control's name is printed
      // first.
      if (control->geometry() != geometry) qWarning() << control->objectName();
      QCOMPARE(control->geometry(), geometry);
    }
    // Labels size themselves to their text from their left edge.
    const std::pair<QLabel*, QPoint> labels[] = {
        {w.ui.Label4, {8, 24}},    {w.ui.Label3, {8, 56}},    {w.ui.Label2, {8, 88}},
        {w.ui.Prot_l1, {88, 24}},  {w.ui.Prot_l2, {88, 56}},  {w.ui.Prot_l3, {88, 88}},
        {w.ui.Label1, {160, 136}}, {w.ui.Label8, {16, 232}},
    };
    // Only the corner is compared, because the width follows from the text and the font.
    for (const auto& [label, position] : labels) QCOMPARE(label->pos(), position);

    QCOMPARE(w.ui.Prot_1->text(), QString("Unprotected"));
    QCOMPARE(w.ui.Prot_2->text(), QString("Factory Upgrade"));
    QCOMPARE(w.ui.Prot_3->text(), QString("Field Upgrade"));
    QCOMPARE(w.ui.Prot_4->text(), QString("Full Protection"));
    QVERIFY(w.ui.Prot_1->isChecked());
    QCOMPARE(w.ui.Prot_box->text(), QString("Protection from HEX"));
    QVERIFY(!w.ui.Prot_box->isChecked());
    // The box stays disabled until a HEX file has brought protection bytes; protectionFromHex
    // shows it becoming enabled.
    QVERIFY(!w.ui.Prot_box->isEnabled());
    QCOMPARE(w.ui.GroupBox1->title(), QString("Protection:"));
    QCOMPARE(w.ui.GroupBox4->title(), QString("Description:"));
    QCOMPARE(w.ui.GroupBox3->title(), QString("Program Mode:"));
    QCOMPARE(w.ui.Label4->text(), QString("Internal Write:"));
    QCOMPARE(w.ui.Label3->text(), QString("External Write:"));
    QCOMPARE(w.ui.Label2->text(), QString("External Read:"));
    // All three read "Enabled" in green because the level checked at start is Unprotected.
    for (QLabel* value : {w.ui.Prot_l1, w.ui.Prot_l2, w.ui.Prot_l3}) {
      QCOMPARE(value->text(), QString("Enabled"));
      QCOMPARE(TextColour(value), QColor(0, 128, 0));
    }
    QCOMPARE(w.ui.Label1->text(), QString("Device:"));
    QCOMPARE(w.ui.Label8->text(), QString("Progress:"));
    QVERIFY(w.ui.res->isChecked());
    QVERIFY(!w.ui.res->isEnabled());
    QVERIFY(!w.ui.pow->isEnabled());
    QCOMPARE(w.ui.pow->text(), QString("PowerOn"));
    QCOMPARE(w.ui.ProgressBar1->value(), 0);

    QCOMPARE(w.ui.BitBtn1->text(), QString("Identify"));
    QCOMPARE(w.ui.BitBtn5->text(), QString("Load HEX"));
    QCOMPARE(w.ui.BitBtn6->text(), QString("Save HEX"));
    QCOMPARE(w.ui.BitBtn4->text(), QString("Reload HEX"));
    QCOMPARE(w.ui.BitBtn7->text(), QString("Reset"));
    QCOMPARE(w.ui.BitBtn2->text(), QString("Program"));
    for (QPushButton* button :
         {w.ui.BitBtn1, w.ui.BitBtn5, w.ui.BitBtn6, w.ui.BitBtn4, w.ui.BitBtn7, w.ui.BitBtn2}) {
      QVERIFY(!button->icon().isNull());
      QCOMPARE(button->iconSize(), QSize(32, 32));
    }

    // The device list: four chips and an empty entry, none selected, reading the largest.
    QCOMPARE(w.ui.Dev->count(), 5);
    const QStringList chips{"CY8C22213", "CY8C24223", "CY8C26233", "CY8C27243", ""};
    for (int i = 0; i < 5; ++i) QCOMPARE(w.ui.Dev->itemText(i), chips[i]);
    QCOMPARE(w.ui.Dev->currentIndex(), -1);
    // The list is editable, so its text is independent of the selection: no entry is current, yet
    // the field reads CY8C27243.
    QCOMPARE(w.ui.Dev->currentText(), QString("CY8C27243"));
    QCOMPARE(w.ui.Dev->maxVisibleItems(), 5);
    QVERIFY(w.ui.Dev->isEditable());

    QCOMPARE(w.Stat_b_Panels[0]->width(), 150);
    QCOMPARE(w.Stat_b_Panels[1]->width(), 150);
    // The third panel takes the rest of the bar. right() is the last pixel inside a rectangle,
    // hence the minus one: a bar 432 wide ends at 431.
    QCOMPARE(w.Stat_b_Panels[2]->geometry().right(), w.ui.Stat_b->width() - 1);
    QVERIFY(!w.ui.Stat_b->isSizeGripEnabled());
  }

  void menuAsTheFormHasIt() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    QStringList titles;
    for (QAction* top : w.ui.Menu_T->actions()) titles << Caption(top);
    QCOMPARE(titles, QStringList({"File", "Device", "Options", "Help"}));
    // The whole list is compared, so an entry added, moved or regrouped in the form has to be
    // changed here too.
    QCOMPARE(MenuCaptions(w.ui.File1),
             QStringList({"Load HEX...", "Save HEX...", "Reload HEX", "-", "Exit"}));
    QCOMPARE(MenuCaptions(w.ui.Device2),
             QStringList({"Reset", "Identify", "-", "Write", "Read", "-", "Verify", "Erase", "-",
                          "Read Checksum", "Secure Device"}));
    QCOMPARE(MenuCaptions(w.ui.Options1),
             QStringList({"Serial port", "-", "Auto Verify", "Auto Reload", "-",
                          "Upgrade Firmware"}));
    QCOMPARE(MenuCaptions(w.ui.About1), QStringList({"Firmware Version", "-", "About"}));
    // Both marks agree with the digit 3 in the rig's default settings file.
    QVERIFY(w.ui.AutoVerify1->isCheckable() && w.ui.AutoVerify1->isChecked());
    QVERIFY(w.ui.AutoReload1->isCheckable() && w.ui.AutoReload1->isChecked());
    QVERIFY(!w.ui.UpgradeFirmware1->isEnabled());
  }

  // Every menu and every entry has a letter of its own that Alt (or the open menu) reaches it
  // by, and F10 opens the menu.
  void menusAreReachedFromTheKeyboard() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    for (const QList<QAction*>& items :
         {w.ui.Menu_T->actions(), w.ui.File1->actions(), w.ui.Device2->actions(), w.ui.Options1->actions(),
          w.ui.About1->actions()}) {
      const QString letters = Mnemonics(items);
      QVERIFY2(!letters.contains('?'), qPrintable(letters));
      // A letter has to be unique within one menu only; another menu may use it again. Missing
      // letters were ruled out just above, so a repeated '?' cannot be mistaken for a clash.
      for (QChar letter : letters) QVERIFY2(letters.count(letter) == 1, qPrintable(letters));
    }
    QCOMPARE(Mnemonics(w.ui.Menu_T->actions()), QString("fdoh"));
    w.activateWindow();
    // Key handling and popups depend on the window being active, which the window system grants
    // some time after the request.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_F10);
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(w.ui.File1));
    // The popup is closed and its end awaited, so that the rig is not torn down with a menu still
    // open.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
  }

  // Tab goes through the controls as they read: top to bottom, left to right.
  void tabOrderFollowsReadingOrder() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    const QStringList expected{"Prot_1", "Prot_2", "Prot_3", "Prot_4", "Prot_box", "BitBtn5", "BitBtn6",
                               "BitBtn4", "res", "pow", "Dev", "BitBtn1", "BitBtn7", "BitBtn2"};
    QStringList chain;
    // The focus chain is a ring that also holds containers and other helper widgets, so only the
    // names in `expected` are collected, each once. The loop ends when all have been seen; each
    // listed name must therefore belong to a widget in this window.
    for (QWidget* next = w.ui.Prot_1; chain.size() < expected.size();
         next = next->nextInFocusChain())
      if (expected.contains(next->objectName()) && !chain.contains(next->objectName()))
        chain << next->objectName();
    QCOMPARE(chain, expected);
  }

  // Every caption fits its control in the program's font, so none is clipped.
  void everyCaptionFits() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    for (QPushButton* button : w.findChildren<QPushButton*>())
      QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(button->objectName()));
    // A check or radio caption has the room right of its indicator.
    const auto fitsBesideIndicator = [](QAbstractButton* button, QStyle::SubElement contents) {
      // The style works out the room from an option that describes the button, so its state and
      // text are filled in before the rectangle is asked for.
      QStyleOptionButton option;
      option.initFrom(button);
      option.text = button->text();
      const QRect room = button->style()->subElementRect(contents, &option, button);
      return button->fontMetrics().horizontalAdvance(button->text()) <= room.width();
    };
    for (QRadioButton* radio : w.findChildren<QRadioButton*>())
      QVERIFY2(fitsBesideIndicator(radio, QStyle::SE_RadioButtonContents),
               qPrintable(radio->objectName()));
    QVERIFY(fitsBesideIndicator(w.ui.Prot_box, QStyle::SE_CheckBoxContents));
    for (QGroupBox* group : {w.ui.GroupBox1, w.ui.GroupBox3, w.ui.GroupBox4})
      QVERIFY(group->fontMetrics().horizontalAdvance(group->title()) + 16 <= group->width());
    // The row captions end before their values, which end inside their group, in both states.
    for (QRadioButton* level : {w.ui.Prot_4, w.ui.Prot_1}) {
      // Full Protection turns all three values to "Disabled" and Unprotected turns them to
      // "Enabled", so the labels are measured with both words.
      QTest::mouseClick(level, Qt::LeftButton);
      for (QLabel* label :
           {w.ui.Label4, w.ui.Label3, w.ui.Label2, w.ui.Prot_l1, w.ui.Prot_l2, w.ui.Prot_l3}) {
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
        QVERIFY(label->geometry().right() < w.ui.GroupBox4->width() - 2);
      }
      for (QLabel* caption : {w.ui.Label4, w.ui.Label3, w.ui.Label2})
        QVERIFY(caption->geometry().right() < w.ui.Prot_l1->x());
    }
    for (const char* text : {"Operation: Checksum", "Voltage: none"}) {
      w.Stat_b_Panels[0]->setText(text);
      // contentsRect leaves out the panel's frame, so a text is held against the room it is really
      // drawn in.
      for (QLabel* panel : w.Stat_b_Panels)
        QVERIFY(panel->fontMetrics().horizontalAdvance(panel->text()) <=
                panel->contentsRect().width());
    }
  }

  // ---- Settings at start-up ------------------------------------------------------------------

  void firstStartCreatesTheSettingsFile() {
    // With nullopt the rig writes no settings file, so whatever is found there was made by the
    // program.
    MainWindowRig rig(std::nullopt);
    // Created by the create event, before the window shows.
    QCOMPARE(ReadFile(rig.ConfPath()), std::string("0\n1\n3\n"));
    MainWindow& w = rig.Window();
    // Clearing both marks by hand shows that the ones seen after Show come from the settings and
    // are not left over from the form.
    w.ui.AutoVerify1->setChecked(false);  // the form's checks are replaced at show
    w.ui.AutoReload1->setChecked(false);
    rig.Show();
    QVERIFY(w.ui.AutoVerify1->isChecked());
    QVERIFY(w.ui.AutoReload1->isChecked());
    QVERIFY(rig.app->Core().link.IsOpen());
    QCOMPARE(rig.app->Core().link.PortName, std::string("COM1"));
    QCOMPARE(rig.unit.CurrentBaud(), 57600);
    QVERIFY(rig.messages.isEmpty());
  }

  void optionFlagsAtShow_data() {
    QTest::addColumn<QString>("digit");
    QTest::addColumn<bool>("reload");
    QTest::addColumn<bool>("verify");
    QTest::newRow("0") << "0" << false << false;
    QTest::newRow("1") << "1" << true << false;
    QTest::newRow("2") << "2" << false << true;
    QTest::newRow("3") << "3" << true << true;
    // The digit is a set of bits: 1 is reload and 2 is verify. 7 is 4 + 2 + 1, so both are on and
    // the extra 4 changes nothing.
    QTest::newRow("7") << "7" << true << true;
  }

  void optionFlagsAtShow() {
    QFETCH(QString, digit);
    QFETCH(bool, reload);
    QFETCH(bool, verify);
    // The first line counts ports from 0, so 2 means COM3. The second picks the speed: 1 gives
    // 57600 in the other tests and 2 gives 115200 here. The third carries the flags.
    MainWindowRig rig("2\n2\n" + digit.toStdString() + "\n");
    rig.Show();
    QCOMPARE(rig.Window().ui.AutoReload1->isChecked(), reload);
    QCOMPARE(rig.Window().ui.AutoVerify1->isChecked(), verify);
    QCOMPARE(rig.app->Core().link.PortName, std::string("COM3"));
    QCOMPARE(rig.unit.CurrentBaud(), 115200);
  }

  void malformedSettingsStopTheShow_data() {
    QTest::addColumn<QString>("conf");
    QTest::newRow("letter as flags") << "0\n1\nx\n";
    QTest::newRow("file too short") << "0\n1\n";
    QTest::newRow("letter as port") << "p\n1\n3\n";
  }

  void malformedSettingsStopTheShow() {
    QFETCH(QString, conf);
    MainWindowRig rig(conf.toStdString());
    rig.Show();
    MainWindow& w = rig.Window();
    QCOMPARE(rig.messages.size(), 1);
    // The message leads with the settings file's path and an offset, so the user can find the
    // place. Only the beginning and the caption are pinned here.
    QVERIFY(rig.messages[0].startsWith(QString::fromStdString(rig.ConfPath()) + ": offset"));
    QVERIFY(rig.messages[0].endsWith(" / Quorvel"));
    QVERIFY(w.isVisible());
    // The window does appear, but start-up ends before the port, the timer and the idle texts,
    // which is why the panels keep "none".
    QVERIFY(!rig.app->Core().link.IsOpen());
    QVERIFY(!w.Timer1->isActive());
    QCOMPARE(w.Stat_b_Panels[0]->text(), QString("Operation: none"));
    QCOMPARE(w.Stat_b_Panels[1]->text(), QString("Mode: none"));
    QCOMPARE(w.Stat_b_Panels[2]->text(), QString("Voltage: none"));
    QCOMPARE(ReadFile(rig.ConfPath()), conf.toStdString());  // never repaired
  }

  void portThatWillNotOpenStillIdles() {
    MainWindowRig rig("4\n1\n3\n");
    ::setenv("QUORVEL_COM5", (rig.dir.File("no-such-tty")).c_str(), 1);
    rig.Show();
    MainWindow& w = rig.Window();
    QCOMPARE(rig.messages, QStringList({"Port is open / Error!"}));
    // Unlike a malformed settings file, a port that fails to open does not end start-up: the timer
    // runs and the idle texts appear.
    QVERIFY(w.Timer1->isActive());
    QCOMPARE(w.Stat_b_Panels[0]->text(), QString("Operation: Idle"));
  }

  void optionItemsStoreTheirFlags() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    // Each trigger flips one bit and rewrites the file: 3 without verify is 1, that without reload
    // is 0, and verify back on gives 2. The port and speed lines keep their values.
    w.ui.AutoVerify1->trigger();
    QCOMPARE(ReadFile(rig.ConfPath()), std::string("0\n1\n1\n"));
    w.ui.AutoReload1->trigger();
    QCOMPARE(ReadFile(rig.ConfPath()), std::string("0\n1\n0\n"));
    w.ui.AutoVerify1->trigger();
    QCOMPARE(ReadFile(rig.ConfPath()), std::string("0\n1\n2\n"));
  }

  // ---- Program, Read and Write on the worker ---------------------------------------------------

  void programRunsOnTheWorkerInOrder() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    const auto data = Pattern(quorvel::kFlashSize, 3);
    const std::string hex = rig.dir.File("prog.hex");
    // The file carries 0xFF protection while the panel stays on Unprotected. The zeros found in
    // the unit at the end thus prove that the panel's level was used.
    WriteFile(hex, HexFileOf(data, 0xFF));
    rig.chooseFile = QString::fromStdString(hex);
    QTest::mouseClick(w.ui.BitBtn5, Qt::LeftButton);
    QVERIFY(rig.messages.isEmpty());

    // What the user can reach while the last box is up: nothing, and the window stays.
    bool enabledInBox = true, greyedInBox = true, inputTakenInBox = true, closedInBox = true,
         busyInBox = false;
    // Each variable starts with the value that would fail its check below, so the test also fails
    // if this function is never called. It runs in place of the box, while the worker is still
    // waiting for the answer.
    rig.onMessage = [&](const QString&, const QString&) {
      enabledInBox = TakesInput(w);
      greyedInBox = !w.isEnabled() || !w.ui.BitBtn1->isEnabled() || !w.ui.Menu_T->isEnabled();
      // A click, a menu shortcut and a key on a button: none of them reaches the window.
      const qsizetype dialogs = rig.dialogsRun.size();
      // Counts are taken before the input is sent. Any new dialog or command afterwards means that
      // a click or key got through.
      const auto commands = rig.unit.ReceivedCommands().size();
      QTest::mouseClick(w.ui.BitBtn1, Qt::LeftButton);
      QTest::keyClick(w.ui.BitBtn5, Qt::Key_O, Qt::ControlModifier);
      QTest::keyClick(w.ui.BitBtn5, Qt::Key_Space);
      inputTakenInBox = rig.dialogsRun.size() != dialogs ||
                        rig.unit.ReceivedCommands().size() != commands;
      busyInBox = w.WorkerRunning();
      // close() returns false when the window refuses, which it must do as long as the worker is
      // running.
      closedInBox = w.close();
    };
    rig.ClearLogs();
    QTest::mouseClick(w.ui.BitBtn2, Qt::LeftButton);
    QVERIFY(!TakesInput(w));  // at once, before the worker is under way
    WaitForWorker(w);

    // Only the first eight entries are compared, because the idle timer may already have added its
    // own status text after them.
    QCOMPARE(rig.log.mid(0, 8),
             QStringList({"disabled", "status Operation: Erase", "status Operation: Write",
                          "status Operation: Verify", "status Operation: Secure",
                          "status Operation: Checksum", "message Program succesfull",
                          "enabled"}));
    QCOMPARE(rig.messages, QStringList({"Program succesfull / Program"}));
    QVERIFY(!enabledInBox);
    QVERIFY(!greyedInBox);
    QVERIFY(!inputTakenInBox);
    QVERIFY(busyInBox);
    QVERIFY(!closedInBox);
    QVERIFY(w.isVisible());
    QCOMPARE(rig.unit.Flash(), data);
    // Value initialisation makes all 64 bytes zero. They cover 256 blocks at two bits each, and 0
    // stands for Unprotected.
    const std::array<std::uint8_t, 64> unprotected{};  // the panel's level
    QCOMPARE(rig.unit.Protection(), unprotected);
    // Programming identified the chip on its way: entry 3 of the list is CY8C27243.
    QCOMPARE(w.ui.Dev->currentIndex(), 3);
    // The last range set came from the secure step (64 bytes); each step ends at 0.
    QCOMPARE(w.ui.ProgressBar1->maximum(), 64);
    QCOMPARE(w.ui.ProgressBar1->value(), 0);
    // Panel 0 keeps the last step until the idle timer's next tick.
    QCOMPARE(w.Stat_b_Panels[0]->text(), QString("Operation: Checksum"));
    QVERIFY(w.Timer1->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(w.Stat_b_Panels[0]->text(), QString("Operation: Idle"), 10000);
    // The same call that was refused during the box succeeds now that the worker has ended.
    QVERIFY(w.close());
  }

  void programWithoutAutoVerifyReadsNothingBack() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    w.ui.AutoVerify1->trigger();
    w.ui.AutoReload1->trigger();  // nothing loaded: no reload message either
    rig.ClearLogs();
    // Start-up has already talked to the unit, so the record is emptied to leave only what Program
    // sends.
    rig.unit.ClearReceived();
    QTest::mouseClick(w.ui.BitBtn2, Qt::LeftButton);
    WaitForWorker(w);
    QCOMPARE(rig.log.filter("status "),
             QStringList({"status Operation: Erase", "status Operation: Write",
                          "status Operation: Secure", "status Operation: Checksum"}));
    // X is the letter that the Verify menu command sends, so its absence means that no data was
    // read back.
    QVERIFY(!CommandLetters(rig.unit).contains("X"));
    // A blank chip written with a blank image sums to what no file gave: 0.
    QCOMPARE(rig.messages, QStringList({"Program succesfull / Program"}));
  }

  void programWithAutoReloadReportsTheReloadFirst() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    rig.ClearLogs();
    // Automatic reload is on by default and no file was chosen, so Program runs into the missing
    // file before it starts the worker.
    QTest::mouseClick(w.ui.BitBtn2, Qt::LeftButton);
    WaitForWorker(w);
    // The reload's box comes on the UI thread before the worker starts; Program goes on.
    QCOMPARE(rig.log.mid(0, 3),
             QStringList({"message File Is Not Selected", "disabled", "status Operation: Erase"}));
    QCOMPARE(rig.messages,
             QStringList({"File Is Not Selected / Error!", "Program succesfull / Program"}));
  }

  void programWithTheUnitGoneSaysOnlyErrorCommunication() {
    sim::SimOptions options;
    // The fault is tied to 'c', the letter Identify sends first, so the link is lost while Program
    // is still finding out which chip it has.
    options.faults = {{'c', std::nullopt, sim::FaultKind::Disconnect, 1}};
    // Flag digit 2 keeps verify on and turns reload off. With reload on, a box about the missing
    // file would come ahead of the one expected here.
    MainWindowRig rig(std::string("0\n1\n2\n"), options);
    rig.Show();
    MainWindow& w = rig.Window();
    QTest::mouseClick(w.ui.BitBtn2, Qt::LeftButton);
    WaitForWorker(w);
    QCOMPARE(rig.messages, QStringList({"Error communication / Error!"}));
    // The failing path must give input back and restart the timer just as success does, or the
    // window would stay locked.
    QVERIFY(TakesInput(w));
    QVERIFY(w.Timer1->isActive());
  }

  void readAndWriteRunOnTheWorker() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    const auto data = Pattern(quorvel::kFlashSize, 11);
    rig.unit.SetFlash(data);
    bool enabledInBox = true;
    rig.onMessage = [&](const QString&, const QString&) { enabledInBox = TakesInput(w); };

    rig.ClearLogs();
    w.ui.Read1->trigger();
    WaitForWorker(w);
    // The whole log is compared, so the order after the box counts: Read gives input back first
    // and then shows Idle.
    QCOMPARE(rig.log, QStringList({"disabled", "status Operation: Read", "message Read succesfull",
                                   "enabled", "status Operation: Idle"}));
    QVERIFY(!enabledInBox);
    const auto& image = rig.app->Core().image.FlashImage;
    QVERIFY(std::equal(data.begin(), data.end(), image.begin()));

    // The new chip is blank, but the image read a moment ago is still in memory. Finding `data` in
    // flash again therefore proves that Write sent that image.
    rig.unit.SetChip(sim::Chip::CY8C27243);  // a blank chip again
    rig.ClearLogs();
    enabledInBox = true;
    w.ui.Write1->trigger();
    WaitForWorker(w);
    // Write ends the other way round from Read: the Idle text comes first and input returns after
    // it.
    QCOMPARE(rig.log, QStringList({"disabled", "status Operation: Write",
                                   "message Write succesfull", "status Operation: Idle",
                                   "enabled"}));
    QVERIFY(!enabledInBox);
    QCOMPARE(rig.unit.Flash(), data);
  }

  // ---- The device list and the protection panel ----------------------------------------------

  void deviceListFollowsTheIdentifiedChip_data() {
    // The chip travels as an int, which QTest can store without a meta type declaration for the
    // enum. The test casts it back.
    QTest::addColumn<int>("chip");
    QTest::addColumn<int>("item");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("CY8C22213") << int(sim::Chip::CY8C22213) << 0 << QStringList();
    QTest::newRow("CY8C24223") << int(sim::Chip::CY8C24223) << 1 << QStringList();
    QTest::newRow("CY8C26233") << int(sim::Chip::CY8C26233) << 2 << QStringList();
    QTest::newRow("CY8C27243") << int(sim::Chip::CY8C27243) << 3 << QStringList();
    // Without a chip the list still goes to entry 3, CY8C27243, and an error box is shown.
    QTest::newRow("no chip") << int(sim::Chip::None) << 3
                             << QStringList({"Could not identify chip / Error!"});
  }

  void deviceListFollowsTheIdentifiedChip() {
    QFETCH(int, chip);
    QFETCH(int, item);
    QFETCH(QStringList, messages);
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    rig.unit.SetChip(static_cast<sim::Chip>(chip));
    QTest::mouseClick(w.ui.BitBtn1, Qt::LeftButton);
    QCOMPARE(w.ui.Dev->currentIndex(), item);
    QCOMPARE(w.ui.Dev->currentText(), w.ui.Dev->itemText(item));
    QCOMPARE(rig.messages, messages);
    QVERIFY(w.Timer1->isActive());
  }

  void typingIntoTheDeviceListLeavesNoEntrySelected() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    // Identifying first gives the list a current entry, so that its loss can be seen. Changing the
    // editor's text does not by itself move a QComboBox's current index; the -1 comes from the
    // program's own handling.
    QTest::mouseClick(w.ui.BitBtn1, Qt::LeftButton);
    QCOMPARE(w.ui.Dev->currentIndex(), 3);
    w.ui.Dev->lineEdit()->setText("CY8C2");
    QCOMPARE(w.ui.Dev->currentIndex(), -1);
    QCOMPARE(w.ui.Dev->currentText(), QString("CY8C2"));
  }

  void protectionLabelsFollowTheLevel_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QList<bool>>("enabled");
    // The three flags are internal write, external write and external read, in the order of the
    // labels. Each level further down takes one more away, from the last to the first.
    QTest::newRow("Unprotected") << 0 << QList<bool>{true, true, true};
    QTest::newRow("Factory Upgrade") << 1 << QList<bool>{true, true, false};
    QTest::newRow("Field Upgrade") << 2 << QList<bool>{true, false, false};
    QTest::newRow("Full Protection") << 3 << QList<bool>{false, false, false};
  }

  void protectionLabelsFollowTheLevel() {
    QFETCH(int, level);
    QFETCH(QList<bool>, enabled);
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    QRadioButton* levels[] = {w.ui.Prot_1, w.ui.Prot_2, w.ui.Prot_3, w.ui.Prot_4};
    // Unprotected is already checked at start, so clicking it alone would change nothing. Going
    // through the next level makes the handler run each time; for level 3 the remainder leads back
    // to level 0.
    QTest::mouseClick(levels[(level + 1) % 4], Qt::LeftButton);  // start from another level
    QTest::mouseClick(levels[level], Qt::LeftButton);
    QVERIFY(levels[level]->isChecked());
    const QLabel* values[] = {w.ui.Prot_l1, w.ui.Prot_l2, w.ui.Prot_l3};
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(values[i]->text(), QString(enabled[i] ? "Enabled" : "Disabled"));
      QCOMPARE(TextColour(values[i]), enabled[i] ? QColor(0, 128, 0) : QColor(255, 0, 0));
    }
    QCOMPARE(rig.app->Panel().CheckedProtectionLevel(), level);
  }

  void protectionFromHex() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    const std::string hex = rig.dir.File("p.hex");
    // 0xAA in all protection bytes differs from both 0x00 and 0xFF, so the file's protection
    // cannot be confused with Unprotected or Full Protection.
    WriteFile(hex, HexFileOf(Pattern(quorvel::kFlashSize, 1), 0xAA));
    rig.chooseFile = QString::fromStdString(hex);
    QTest::mouseClick(w.ui.BitBtn5, Qt::LeftButton);
    QVERIFY(w.ui.Prot_box->isEnabled());
    // A level other than the one at start is chosen, so that it can be recognised when the box is
    // cleared again.
    QTest::mouseClick(w.ui.Prot_2, Qt::LeftButton);

    QTest::mouseClick(w.ui.Prot_box, Qt::LeftButton);
    QVERIFY(w.ui.Prot_box->isChecked());
    for (QRadioButton* level : {w.ui.Prot_1, w.ui.Prot_2, w.ui.Prot_3, w.ui.Prot_4})
      QVERIFY(!level->isEnabled());
    // The values would describe the panel's level, which does not apply while the file's bytes do,
    // so they are hidden and only the row captions stay.
    for (QLabel* value : {w.ui.Prot_l1, w.ui.Prot_l2, w.ui.Prot_l3}) QVERIFY(value->isHidden());
    for (QLabel* caption : {w.ui.Label4, w.ui.Label3, w.ui.Label2}) QVERIFY(caption->isVisible());

    // Saved with the file's protection bytes, not the level.
    const std::string saved = rig.dir.File("saved.hex");
    rig.chooseFile = QString::fromStdString(saved);
    QTest::mouseClick(w.ui.BitBtn6, Qt::LeftButton);
    // The two files agree byte for byte, which covers the protection records along with the data.
    QCOMPARE(ReadFile(saved), ReadFile(hex));

    QTest::mouseClick(w.ui.Prot_box, Qt::LeftButton);
    for (QRadioButton* level : {w.ui.Prot_1, w.ui.Prot_2, w.ui.Prot_3, w.ui.Prot_4})
      QVERIFY(level->isEnabled());
    // The level chosen before was kept. Factory Upgrade disables external reading, the third
    // label, so that one tells it from Unprotected.
    QVERIFY(w.ui.Prot_2->isChecked());
    QCOMPARE(w.ui.Prot_l3->text(), QString("Disabled"));
    for (QLabel* value : {w.ui.Prot_l1, w.ui.Prot_l2, w.ui.Prot_l3}) QVERIFY(value->isVisible());
    QVERIFY(rig.messages.isEmpty());
  }

  // ---- HEX files -------------------------------------------------------------------------------

  void loadHexShowsTheFileInTheCaption() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    const std::string hex = rig.dir.File("image one.hex");
    WriteFile(hex, HexFileOf(Pattern(quorvel::kFlashSize, 5), 0x00));

    rig.chooseFile = std::nullopt;  // cancelled: nothing changes
    QTest::mouseClick(w.ui.BitBtn5, Qt::LeftButton);
    QCOMPARE(w.windowTitle(), QString("Quorvel DEMO"));
    QVERIFY(rig.messages.isEmpty());
    QVERIFY(w.Timer1->isActive());

    rig.chooseFile = QString::fromStdString(hex);
    QTest::mouseClick(w.ui.BitBtn5, Qt::LeftButton);
    // The caption gets four spaces and the bare file name, while the core keeps the full path. The
    // space inside the name shows that it is not cut there.
    QCOMPARE(w.windowTitle(), QString("Quorvel DEMO    image one.hex"));
    QCOMPARE(rig.app->Core().image.HexFilePath, hex);
    QVERIFY(rig.messages.isEmpty());
    QVERIFY(w.Timer1->isActive());

    // The dialog as configured for HEX files.
    QCOMPARE(rig.dialogsRun.size(), 2);
    QFileDialog* open = rig.dialogsRun[0];
    QCOMPARE(open, w.OpenDialog1);
    QCOMPARE(open->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(open->nameFilters(), QStringList({"Intel HEX file (*.hex)"}));
    QCOMPARE(open->defaultSuffix(), QString("hex"));

    // A broken file: the caption already names it, and the box says why.
    const std::string broken = rig.dir.File("broken.hex");
    // An empty file has no records at all, and that is enough to count as a broken structure.
    WriteFile(broken, "");
    rig.chooseFile = QString::fromStdString(broken);
    QTest::mouseClick(w.ui.BitBtn5, Qt::LeftButton);
    QCOMPARE(w.windowTitle(), QString("Quorvel DEMO    broken.hex"));
    QCOMPARE(rig.messages, QStringList({"File Sructure Is Incorrect / Error!"}));
  }

  void reloadReadsTheCurrentFileAgain() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    QTest::mouseClick(w.ui.BitBtn4, Qt::LeftButton);
    QCOMPARE(rig.messages, QStringList({"File Is Not Selected / Error!"}));
    QVERIFY(w.Timer1->isActive());

    const std::string hex = rig.dir.File("r.hex");
    WriteFile(hex, HexFileOf(Pattern(quorvel::kFlashSize, 1), 0x00));
    rig.chooseFile = QString::fromStdString(hex);
    QTest::mouseClick(w.ui.BitBtn5, Qt::LeftButton);
    // The file is rewritten under the same path with another seed. All its bytes differ from the
    // first version, so the comparison below fails if the old image is still in memory.
    const auto second = Pattern(quorvel::kFlashSize, 2);
    WriteFile(hex, HexFileOf(second, 0x00));
    rig.ClearLogs();
    QTest::mouseClick(w.ui.BitBtn4, Qt::LeftButton);
    QVERIFY(rig.messages.isEmpty());
    QCOMPARE(w.windowTitle(), QString("Quorvel DEMO    r.hex"));
    const auto& image = rig.app->Core().image.FlashImage;
    QVERIFY(std::equal(second.begin(), second.end(), image.begin()));
  }

  void saveHexWritesTheImageWithTheChosenProtection() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    // 2048 bytes are 32 blocks of 64, the whole flash of the CY8C22213 used here.
    const auto data = Pattern(2048, 9);
    std::vector<std::uint8_t> chip(2048);
    std::copy(data.begin(), data.end(), chip.begin());
    rig.unit.SetChip(sim::Chip::CY8C22213);
    rig.unit.SetFlash(chip);
    // Reading fills the image and also identifies the chip, so that Save writes the 32 blocks of
    // this chip and not all 256.
    w.ui.Read1->trigger();
    WaitForWorker(w);
    QCOMPARE(w.ui.Dev->currentIndex(), 0);
    QTest::mouseClick(w.ui.Prot_4, Qt::LeftButton);

    const std::string saved = rig.dir.File("chip.hex");
    rig.chooseFile = QString::fromStdString(saved);
    rig.ClearLogs();
    w.ui.SaveHEX1->trigger();
    quorvel::ImageState expected;
    std::copy(data.begin(), data.end(), expected.FlashImage.begin());
    // Full Protection writes 0xFF for each block, whatever its number, so the function ignores its
    // argument.
    QCOMPARE(ReadFile(saved), quorvel::BuildHexFile(expected, 32, [](int) { return 0xFF; }));
    // The expected text above comes from the same writer the program uses. This fixed size is a
    // check that does not depend on it.
    QCOMPARE(ReadFile(saved).size(), std::size_t(4717));
    QCOMPARE(w.windowTitle(), QString("Quorvel DEMO    chip.hex"));
    QCOMPARE(rig.app->Core().image.HexFilePath, saved);
    QVERIFY(rig.messages.isEmpty());
    QVERIFY(w.Timer1->isActive());

    QFileDialog* save = rig.dialogsRun.last();
    QCOMPARE(save, w.SaveDialog1);
    QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(save->nameFilters(), QStringList({"Intel HEX file (*.hex)"}));
    QCOMPARE(save->defaultSuffix(), QString("hex"));
    // The dialog must go on asking before it replaces a file, so the option that turns the
    // question off has to be unset.
    QVERIFY(!save->testOption(QFileDialog::DontConfirmOverwrite));

    // Cancelled: nothing written, nothing changed.
    rig.chooseFile = std::nullopt;
    // The file from the first save is deleted, so if it exists afterwards, the cancelled dialog
    // has written it.
    QFile::remove(QString::fromStdString(saved));
    w.ui.SaveHEX1->trigger();
    QVERIFY(!QFile::exists(QString::fromStdString(saved)));
    QCOMPARE(w.windowTitle(), QString("Quorvel DEMO    chip.hex"));
  }

  // ---- Wiring ----------------------------------------------------------------------------------

  // A menu item that duplicates a button does exactly what the button does.
  void menuItemsRunTheirButtonsHandlers_data() {
    // Items and buttons are given by object name and looked up with findChild, so a renamed
    // control must be renamed in these rows too.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("sign");  // one thing the handler must have done
    QTest::newRow("Load HEX") << "Device1" << "BitBtn5" << "OpenDialog1";
    QTest::newRow("Save HEX") << "SaveHEX1" << "BitBtn6" << "SaveDialog1";
    QTest::newRow("Reload HEX") << "Reload1" << "BitBtn4" << "File Is Not Selected / Error!";
    QTest::newRow("Reset") << "Reset1" << "BitBtn7" << "sent K";
    // Reset sends K alone, while Identify sends c and then K, so the two signs tell the commands
    // apart.
    QTest::newRow("Identify") << "Identyfy1" << "BitBtn1" << "sent cK";
  }

  void menuItemsRunTheirButtonsHandlers() {
    QFETCH(QString, item);
    QFETCH(QString, button);
    QFETCH(QString, sign);
    // What the user and the unit see: the boxes, the commands sent, the dialogs run, the
    // caption and the device list.
    const auto run = [&](bool viaMenu) {
      // Both runs start from a new rig, so the first leaves nothing for the second. Their
      // directories differ, but the caption shows only the file name and the lists can still be
      // equal.
      MainWindowRig rig(std::string("0\n1\n3\n"));
      rig.Show();
      MainWindow& w = rig.Window();
      // This chip is entry 1, which is neither the -1 of an untouched list nor the 3 shown when no
      // chip is found, so an identification is plain to see.
      rig.unit.SetChip(sim::Chip::CY8C24223);
      rig.chooseFile = QString::fromStdString(rig.dir.File("menu.hex"));
      rig.unit.ClearReceived();
      if (viaMenu)
        w.findChild<QAction*>(item)->trigger();
      else
        QTest::mouseClick(w.findChild<QPushButton*>(button), Qt::LeftButton);
      QStringList seen = rig.messages;
      seen << "sent " + CommandLetters(rig.unit).join("");
      for (QFileDialog* dialog : rig.dialogsRun)
        seen << (dialog == w.OpenDialog1 ? "OpenDialog1" : dialog == w.SaveDialog1 ? "SaveDialog1" : "?");
      seen << w.windowTitle() << QString::number(w.ui.Dev->currentIndex());
      return seen;
    };
    const QStringList byButton = run(false);
    QCOMPARE(run(true), byButton);
    // Equal lists alone would also come from two handlers that do nothing, so the row's sign must
    // be among what was seen.
    QVERIFY2(byButton.contains(sign), qPrintable(byButton.join(" | ")));
  }

  // The commands that live in the menu alone, on the UI thread.
  void menuOnlyCommands_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("command");
    QTest::newRow("Verify") << "verify1" << "Operation: Verify"
                            << QStringList({"Verify succesfull / Verify"}) << "X";
    QTest::newRow("Erase") << "Erase1" << "Operation: Erase" << QStringList() << "z";
    // The chip in the unit is blank, and its checksum is 0000.
    QTest::newRow("Read Checksum") << "ReadID1" << "Operation: Checksum"
                                   << QStringList({"Checksum = 0000 / Checksum"}) << "W";
    QTest::newRow("Secure Device") << "SecureDevice1" << "Operation: Secure"
                                   << QStringList({"Secure succesfull / Secure"}) << "w";
  }

  void menuOnlyCommands() {
    QFETCH(QString, item);
    QFETCH(QString, status);
    QFETCH(QStringList, messages);
    QFETCH(QString, command);
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    rig.ClearLogs();
    rig.unit.ClearReceived();
    w.findChild<QAction*>(item)->trigger();
    // Done by the time the handler returns: the UI thread ran it all.
    QCOMPARE(rig.messages, messages);
    // The command's own text comes first and Idle last. No waiting happens in between, so the
    // handler sets Idle itself and does not leave it to the timer.
    QCOMPARE(rig.log.first(), "status " + status);
    QCOMPARE(rig.log.last(), QString("status Operation: Idle"));
    // No worker is started for these commands, so the window never stops taking input.
    QVERIFY(!rig.log.contains("disabled"));
    QVERIFY(CommandLetters(rig.unit).contains(command));
    QVERIFY(w.Timer1->isActive());
  }

  // The real box: no owner, OK only, and modal for the whole application, so nothing else
  // starts while it is up.
  void messageBoxesAreOwnerlessAndApplicationModal() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    // Without the hook the panel shows its real box, which the other tests never see.
    rig.app->Panel().SetMessageBoxHook(nullptr);
    QString title, text;
    bool ownerless = false, applicationModal = false, okOnly = false;
    // The real box runs its own event loop and blocks the trigger below, so this must be queued
    // beforehand. It fires inside that loop, records the box and clicks OK, which lets the trigger
    // return.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // If no message box is up, the variables keep their starting values and the checks below
      // fail.
      if (!box) return;
      title = box->windowTitle();
      text = box->text();
      ownerless = box->parentWidget() == nullptr;
      applicationModal = box->windowModality() == Qt::ApplicationModal;
      okOnly = box->standardButtons() == QMessageBox::Ok;
      box->button(QMessageBox::Ok)->click();
    });
    w.ui.Reload1->trigger();
    QCOMPARE(title, QString("Error!"));
    QCOMPARE(text, QString("File Is Not Selected"));
    QVERIFY(ownerless);
    QVERIFY(applicationModal);
    QVERIFY(okOnly);
  }

  // The firmware sender is started by the upgrade's own code; the window still waits for it.
  void firmwareSenderIsAWorkerTheWindowWaitsFor() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    const std::string firmware = rig.dir.File("unit.frm");
    // One data record of four bytes and the end record. The first one's bytes add up to 04 + 01 +
    // 02 + 03 + 04 = 0E, and its checksum F2 brings the sum to 100, so the low byte is zero.
    WriteFile(firmware, ":0400000001020304F2\r\n:00000001FF\r\n");
    bool enabledInBox = true, closedInBox = true, busyInBox = false;
    rig.onMessage = [&](const QString&, const QString&) {
      enabledInBox = TakesInput(w);
      busyInBox = w.WorkerRunning();
      closedInBox = w.close();
    };
    // This dialog is answered directly and not by the rig's hook, so the answer is queued to fire
    // once the dialog is running. accept() is protected in QFileDialog but public in QDialog,
    // hence the cast.
    QTimer::singleShot(0, w.OpenDialog2, [&] {
      w.OpenDialog2->selectFile(QString::fromStdString(firmware));
      static_cast<QDialog*>(w.OpenDialog2)->accept();
    });
    // The slot is called directly because triggering a disabled action does nothing.
    w.UpgradeFirmware1Click();  // the menu item itself stays disabled
    WaitForWorker(w);
    QCOMPARE(rig.messages, QStringList({"Firmware Upgrade Succesfull / Firmware"}));
    QVERIFY(!enabledInBox);
    QVERIFY(busyInBox);
    QVERIFY(!closedInBox);
    QVERIFY(w.Timer1->isActive());
    QVERIFY(w.close());
  }

  // ---- Closing ---------------------------------------------------------------------------------

  void closingStopsTheTimerAndClosesThePort() {
    MainWindowRig rig;
    rig.Show();
    MainWindow& w = rig.Window();
    // Checked beforehand, so that the closed port at the end is known to be the work of closing
    // the window.
    QVERIFY(rig.app->Core().link.IsOpen());
    QVERIFY(w.close());
    QVERIFY(!w.Timer1->isActive());
    QVERIFY(!rig.app->Core().link.IsOpen());
  }
};

// Widgets need a QApplication, which this main creates before the tests run. The moc include after
// it is required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
