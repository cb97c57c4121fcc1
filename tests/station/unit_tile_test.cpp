#include <cmath>

#include <QAccessible>
#include <QtTest>

#include "tile_grid.h"
#include "tile_layout.h"
#include "unit_label.h"
#include "unit_tile.h"

using namespace quorvel::station;
using State = UnitTile::State;

// QTest keeps row values in QVariant, so the State column needs this declaration. It has to stand
// at global scope and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(UnitTile::State)

namespace {

constexpr const char* kLongById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

// Renders the tile without showing it and takes the pixel 4 from the right edge at half height.
// The position comes from the picture's own size, since a grab on a scaled screen has more pixels
// than the tile's 240 by 180.
QColor BackgroundOf(UnitTile& tile) {
  tile.resize(240, 180);
  const QImage picture = tile.grab().toImage();
  return picture.pixelColor(picture.width() - 4, picture.height() / 2);
}

// WCAG 2's contrast ratio of two colours, from their relative luminance: 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& colour) {
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
  };
  const double lighter = std::max(luminance(a), luminance(b)), darker = std::min(luminance(a), luminance(b));
  return (lighter + 0.05) / (darker + 0.05);
}

int StateFontSize(UnitTile& tile) {
  for (const PlacedText& text : tile.Layout().texts)
    if (text.isState) return text.font.pixelSize();
  // No state word in the layout; the caller has to tell this from a real size.
  return -1;
}

// Every text in the tile, none over another, each no wider than its place.
QString Overlap(UnitTile& tile) {
  const TileLayout& layout = tile.Layout();
  // Grows by each text's place, so every text is held against all those before it and each pair is
  // compared once.
  QRegion covered;
  for (const PlacedText& text : layout.texts) {
    if (!tile.rect().contains(text.rect)) return "outside: " + text.text;
    if (covered.intersects(text.rect)) return "over another: " + text.text;
    // Measures the text as it was placed, so a shortened text counts at its shortened width.
    if (QFontMetrics(text.font).horizontalAdvance(text.text) > text.rect.width()) return "too wide: " + text.text;
    if (QFontMetrics(text.font).height() > text.rect.height()) return "too high: " + text.text;
    covered += text.rect;
  }
  // An empty rectangle means the tile has no bar. The bar is checked last, when the region holds
  // all the texts.
  if (!layout.progress.isEmpty() && (covered.intersects(layout.progress) || !tile.rect().contains(layout.progress)))
    return "the bar over a text";
  // An empty string means no problem; otherwise the first one found is returned with its text.
  return {};
}

// The tile in each state it has, with long texts everywhere they can be long.
void ShowState(UnitTile& tile, int step) {
  const QString reason = "Interrupted before write block 38 of 256, and a reason that goes on for a while";
  // There is no default case: a step outside 0 to 8 leaves the tile as it was.
  switch (step) {
    case 0: tile.ShowIdle(); break;
    case 1: tile.ShowWaiting("Insert a chip"); break;
    case 2:
      // The number comes separately through SetSerial here, whereas the result states take it as
      // an argument.
      tile.ShowProgramming("Operation: Write");
      tile.ShowProgress(100, 256);
      tile.SetSerial("26120001");
      break;
    case 3: tile.ShowPassed("26120002", "Take the chip out"); break;
    case 4: tile.ShowFailed("26120003", "Chip and file differ: verify found block 17 wrong", "Take the chip out"); break;
    case 5: tile.ShowStopped("26120004", reason); break;
    case 6:
      tile.ShowOffline("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0: No such file or directory.",
                       "No such device: check that the programmer unit is plugged in and that this is its port.");
      break;
    case 7: tile.ShowOff(); break;
    case 8:
      tile.ShowNotRecorded("26120005", "Passed, not recorded: the records and their journal refused the result",
                           "Put the chip aside and call the supervisor");
      break;
  }
}

}  // namespace

class UnitTileTest : public QObject {
  Q_OBJECT

 private slots:
  void showsEachStateAsItIsTold_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("progress");
    // QTest stores a plain string literal as a QString, so it fits the QString columns as it is.
    QTest::newRow("idle") << 0 << State::Idle << "IDLE" << "" << "" << false;
    QTest::newRow("waiting") << 1 << State::Waiting << "WAITING" << "" << "" << false;
    // The serial column holds the text as shown: ShowState passes 26120001 and the tile puts S/N
    // before it.
    QTest::newRow("programming") << 2 << State::Programming << "PROGRAMMING" << "S/N 26120001" << "" << true;
    QTest::newRow("passed") << 3 << State::Passed << "PASS" << "S/N 26120002" << "" << false;
    QTest::newRow("failed") << 4 << State::Failed << "FAIL" << "S/N 26120003"
                            << "Chip and file differ: verify found block 17 wrong" << false;
    QTest::newRow("stopped") << 5 << State::Stopped << "STOPPED" << "S/N 26120004"
                             << "Interrupted before write block 38 of 256, and a reason that goes on for a while"
                             << false;
    QTest::newRow("offline") << 6 << State::Offline << "OFFLINE" << ""
                             << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0: No such file or directory."
                             << false;
    QTest::newRow("off") << 7 << State::Off << "OFF" << "" << "" << false;
    QTest::newRow("not recorded") << 8 << State::NotRecorded << "NOT RECORDED" << "S/N 26120005"
                                  << "Passed, not recorded: the records and their journal refused the result" << false;
  }

  void showsEachStateAsItIsTold() {
    QFETCH(int, step);
    QFETCH(State, state);
    UnitTile tile("COM3", "COM3");
    // Each state is reached from a failed chip's tile, so nothing of the last result lingers.
    tile.ShowFailed("999", "Verify fail", "Take the chip out");
    ShowState(tile, step);
    QCOMPARE(tile.CurrentState(), state);
    // QTEST compares with the current row's value in the named column, so these columns need no
    // QFETCH.
    QTEST(tile.StateText(), "word");
    QTEST(tile.MessageText(), "message");
    QTEST(tile.ProgressVisible(), "progress");
    QTEST(tile.SerialText(), "serial");
    // Waiting, passed, failed and not recorded are the steps where ShowState passes an instruction
    // for the operator, which has to come out as the step text.
    if (step == 1 || step == 3 || step == 4 || step == 8) QVERIFY(!tile.StepText().isEmpty());
    // Checked in both directions: offline and off must have a hint, the other seven states none.
    // ShowOff takes no text, so its hint comes from the tile itself.
    QCOMPARE(!tile.HintText().isEmpty(), step == 6 || step == 7);
  }

  // Green for PASS, red for FAIL, and a stopped chip in neither: it did not pass or fail; a
  // result in no record in neither either.
  // A screen reader and a GUI test tool read a tile through Qt's accessibility interface as a
  // person reads it: its label, the state and the lines under it, in the name and, with the
  // chip and the counts, in the description; and again after each change.
  void assistiveTechnologyReadsTheTileAsShown_data() {
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("name");
    QTest::newRow("passed") << 0 << "SIM3: PASS, S/N 9, take the chip out";
    QTest::newRow("failed") << 1 << "SIM3: FAIL, S/N 9, verify failed at block 3, take the chip out";
    QTest::newRow("offline") << 2 << "SIM3: OFFLINE, /dev/ttyUSB0: No such file or directory., no such device: plug it in";
    QTest::newRow("waiting") << 3 << "SIM3: WAITING, insert a chip";
    QTest::newRow("programming") << 4 << "SIM3: PROGRAMMING, operation: Write";
    QTest::newRow("off") << 5 << "SIM3: OFF, switched off: right-click to switch it on";
  }
  void assistiveTechnologyReadsTheTileAsShown() {
    QFETCH(int, shown);
    QFETCH(QString, name);
    UnitTile tile("/dev/ttyUSB0", "SIM3");
    tile.resize(220, 160);
    tile.show();
    tile.SetChip("CY8C22213");
    quorvel::production::Tally tally;
    tally.passed = 1;
    tile.SetCounts(tally);
    switch (shown) {
      case 0: tile.ShowPassed("9", "Take the chip out"); break;
      case 1: tile.ShowFailed("9", "Verify failed at block 3", "Take the chip out"); break;
      case 2: tile.ShowOffline("/dev/ttyUSB0: No such file or directory.", "No such device: plug it in"); break;
      case 3: tile.ShowWaiting("Insert a chip"); break;
      case 4: tile.ShowProgramming("Operation: Write"); break;
      case 5: tile.ShowOff(); break;
    }
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&tile);
    QVERIFY(read);
    QCOMPARE(read->text(QAccessible::Name), name);
    const QString chip = shown == 5 ? QString() : QString("; chip CY8C22213");
    QCOMPARE(read->text(QAccessible::Description), name + chip + "; " + tile.CountsText());
    QVERIFY(!tile.CountsText().isEmpty());
    // It follows the tile: back to idle, the result's lines are gone from what it says too.
    tile.ShowIdle();
    QCOMPARE(read->text(QAccessible::Name), QString("SIM3: IDLE"));
  }

  // Green for PASS, red for FAIL, and a stopped chip in neither: it did not pass or fail; a
  // result in no record in neither either.
  void eachResultHasAColourOfItsOwn() {
    // One tile goes through all the states, so each colour has to be taken before the next call
    // changes it.
    UnitTile tile("COM1", "COM1");
    tile.ShowPassed("", "");
    const QColor pass = BackgroundOf(tile);
    tile.ShowFailed("", "Checksum error", "");
    const QColor fail = BackgroundOf(tile);
    tile.ShowStopped("", "Interrupted before write block 3 of 32");
    const QColor stopped = BackgroundOf(tile);
    tile.ShowProgramming("Operation: Erase");
    const QColor busy = BackgroundOf(tile);
    tile.ShowOffline("COM1: No such file or directory.");
    const QColor offline = BackgroundOf(tile);
    tile.ShowNotRecorded("", "Passed, not recorded", "");
    const QColor notRecorded = BackgroundOf(tile);
    // The bounds ask for a clearly green or red hue, not one exact colour, so a shade can be
    // adjusted without touching the test.
    QVERIFY2(pass.green() > 2 * pass.red() && pass.green() > pass.blue(), qPrintable(pass.name()));
    QVERIFY2(fail.red() > 2 * fail.green() && fail.red() > 2 * fail.blue(), qPrintable(fail.name()));
    // Six colours make 15 pairs, and no two may be equal. Idle, waiting and off are not compared.
    const QList<QColor> all{pass, fail, stopped, busy, offline, notRecorded};
    for (int i = 0; i < all.size(); ++i)
      for (int j = i + 1; j < all.size(); ++j) QVERIFY2(all[i] != all[j], qPrintable(all[i].name()));
    // Amber is far from red: its green is high.
    QVERIFY2(stopped.green() > fail.green() + 80, qPrintable(stopped.name()));
  }

  // Every state's lines read on its ground at the contrast WCAG AA asks of small text, the
  // reason and hint under OFFLINE too.
  void everyStateReadsAtAAContrast() {
    UnitTile tile("COM1", "COM1");
    for (int step = 0; step <= 8; ++step) {
      ShowState(tile, step);
      const double ratio = ContrastRatio(BackgroundOf(tile), UnitTile::LookOf(tile.CurrentState()).text);
      QVERIFY2(ratio >= 4.5, qPrintable(QString("%1: %2:1").arg(tile.StateText()).arg(ratio, 0, 'f', 2)));
    }
  }

  // On a tile of a 64-unit line at 1920x1080 the socket's label is no smaller than the line
  // under the state's word, in every state.
  void theLabelIsAsLargeAsTheLineUnderTheWord() {
    UnitTile tile("SIM12", "SIM12");
    tile.SetChip("CY8C27243");
    tile.resize(236, 118);
    for (int step = 0; step <= 8; ++step) {
      ShowState(tile, step);
      const std::vector<PlacedText>& texts = tile.Layout().texts;
      const auto word = std::find_if(texts.begin(), texts.end(), [](const PlacedText& text) { return text.isState; });
      QVERIFY(word != texts.end());
      if (word + 1 == texts.end() || texts.front().text != "SIM12") continue;
      QVERIFY2(texts.front().font.pixelSize() >= (word + 1)->font.pixelSize(),
               qPrintable(QString("%1: the label at %2 px, \"%3\" at %4 px").arg(tile.StateText())
                              .arg(texts.front().font.pixelSize()).arg((word + 1)->text).arg((word + 1)->font.pixelSize())));
    }
  }

  // ShowProgramming announces both a new step and a new chip. While the tile is already
  // programming, the bar keeps its 64; after a result, the same call puts it back to 0.
  void progressFollowsTheBlocks() {
    UnitTile tile("COM1", "COM1");
    tile.ShowProgramming("Operation: Write");
    tile.ShowProgress(64, 256);
    QCOMPARE(tile.ProgressValue(), 64);
    tile.ShowProgramming("Operation: Verify");  // the next step of the same chip
    QCOMPARE(tile.StepText(), QString("Operation: Verify"));
    QCOMPARE(tile.ProgressValue(), 64);
    tile.ShowPassed("", "");
    tile.ShowProgramming("Operation: Erase");  // the next chip starts from nothing
    QCOMPARE(tile.ProgressValue(), 0);
  }

  void countsLabelAndPortStayInView() {
    UnitTile tile("/dev/ttyUSB2", "Socket 2");
    tile.SetChip("CY8C27243");
    quorvel::production::Tally tally;
    tally.passed = 41;
    tally.failed = 3;
    tally.stopped = 1;
    tile.SetCounts(tally);
    QCOMPARE(tile.Port(), QString("/dev/ttyUSB2"));
    QCOMPARE(tile.Label(), QString("Socket 2"));
    QCOMPARE(tile.toolTip(), QString("/dev/ttyUSB2"));
    QCOMPARE(tile.Chip(), QString("CY8C27243"));
    // The yield leaves stopped chips out: 41 / (41 + 3) is 93.2 %, while counting the stopped one
    // would give 41 / 45, or 91.1 %.
    QCOMPARE(tile.CountsText(), QString("Passed 41   Failed 3   Stopped 1   93.2 %"));
  }

  // The word grows with the tile, so a large screen reads from across the room.
  void stateWordGrowsWithTheTile() {
    UnitTile tile("COM1", "COM1");
    tile.ShowPassed("", "");
    // Both sides are tripled between the two sizes, while the font only has to double, which
    // leaves room for rounding and margins.
    tile.resize(160, 120);
    const int small = StateFontSize(tile);
    tile.resize(480, 360);
    const int large = StateFontSize(tile);
    QVERIFY2(large >= 2 * small, qPrintable(QString("%1 -> %2").arg(small).arg(large)));
    // Also catches a missing state word: with -1 for both sizes the ratio check would hold, as -1
    // is not below -2.
    QVERIFY(large >= 60);
  }

  // A by-id name, a long reason and a long hint, from a big tile down to one of 64 on a small
  // screen: every text in a place of its own, none cut by another.
  void noTextRunsOverAnother_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QSize>("size");
    // Only the first two sizes are large enough for the label and reason check further down. The
    // last is wide but low, so height alone has to limit its texts.
    const QList<QSize> sizes{{480, 360}, {240, 117}, {160, 120}, {118, 70}, {96, 40}, {330, 80}};
    // The bound has to follow the cases in ShowState, or a new state stays out of this test. Nine
    // states at six sizes give 54 rows.
    for (int step = 0; step < 9; ++step)
      for (const QSize& size : sizes)
        QTest::newRow(qPrintable(QString("state %1 at %2x%3").arg(step).arg(size.width()).arg(size.height())))
            << step << size;
  }

  void noTextRunsOverAnother() {
    QFETCH(int, step);
    QFETCH(QSize, size);
    UnitTile tile(kLongById, kLongById);  // a label as long as a port name gets
    tile.SetChip("CY8C27243");
    quorvel::production::Tally tally;
    tally.passed = 1234;
    tally.failed = 56;
    tile.SetCounts(tally);
    ShowState(tile, step);
    // The size is set last, so the layout has to fit the texts already in the tile to a new size.
    tile.resize(size);
    const QString problem = Overlap(tile);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The state word is always there, and on a tile of a 64-unit grid at 1920x1080 so are the
    // label and the reason.
    bool word = false, label = false, reason = false;
    for (const PlacedText& text : tile.Layout().texts) {
      word = word || text.isState;
      label = label || text.text.startsWith("/dev/");
      // A reason may be wrapped or shortened, so its first six characters are enough: "Chip a"
      // stands for the whole verify message.
      reason = reason || (!tile.MessageText().isEmpty() && tile.MessageText().startsWith(text.text.left(6)) && !text.isState);
    }
    QVERIFY(word);
    if (size.width() >= 200 && size.height() >= 110) {
      QVERIFY(label);
      // Idle, waiting, programming, passed and off have no message, so there is no reason to look
      // for.
      if (!tile.MessageText().isEmpty()) QVERIFY(reason);
    }
  }

  // A label too wide for its tile keeps both ends: the adapter's serial is at the end.
  void aLongLabelIsElidedInTheMiddle() {
    UnitTile tile(kLongById, "usb-FTDI_FT232R_USB_UART_A50285BI");
    tile.resize(200, 110);
    for (const PlacedText& text : tile.Layout().texts) {
      // Only the label starts this way; other texts are passed over. The first match decides the
      // test, so reaching the end of the loop means the label was left out.
      if (!text.text.startsWith("usb-")) continue;
      QVERIFY2(text.text.endsWith("85BI") && text.text.contains(QChar(0x2026)), qPrintable(text.text));
      return;
    }
    QFAIL("no label on the tile");
  }

  void defaultLabels_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("label");
    // The usb- prefix and the interface suffix are dropped, then the first and last parts between
    // underscores are joined by an ellipsis.
    QTest::newRow("by-id FTDI") << kLongById << QString("FTDI") + QChar(0x2026) + "A50285BI";
    QTest::newRow("by-id CP210x")
        << "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0"
        << QString("Silicon") + QChar(0x2026) + "0001";
    // The name between prefix and suffix stays whole here: it has an underscore too, but its last
    // part is not taken for a serial.
    QTest::newRow("by-id without a serial") << "/dev/serial/by-id/usb-1a86_USB2.0-Serial-if00-port0"
                                            << "1a86_USB2.0-Serial";
    QTest::newRow("a tty") << "/dev/ttyUSB0" << "/dev/ttyUSB0";
    QTest::newRow("a COM name") << "COM3" << "COM3";
  }

  void defaultLabels() {
    QFETCH(QString, port);
    QTEST(DefaultUnitLabel(port), "label");
  }

  void gridColumnsFollowTheSpace_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QSize>("space");
    QTest::addColumn<int>("columns");
    QTest::newRow("one") << 1 << QSize(1900, 900) << 1;
    QTest::newRow("four, wide") << 4 << QSize(1900, 900) << 2;
    // Four in a row are 475 by 200 each; two columns would make them 950 by 100.
    QTest::newRow("four, a strip") << 4 << QSize(1900, 200) << 4;
    QTest::newRow("four, tall") << 4 << QSize(400, 1000) << 1;
    QTest::newRow("sixteen") << 16 << QSize(1900, 900) << 4;
    // Eight columns and eight rows give each tile about 237 by 112 pixels before any gaps.
    QTest::newRow("sixty-four at 1920x1080") << 64 << QSize(1900, 900) << 8;
  }

  void gridColumnsFollowTheSpace() {
    QFETCH(int, count);
    QFETCH(QSize, space);
    QTEST(TileGrid::ColumnsFor(count, space), "columns");
  }

  // Every tile gets its own place, none overlaps another and all fit in the grid, also after
  // the grid has held more tiles.
  void gridFitsOneToSixtyFourTiles() {
    TileGrid grid;
    grid.resize(1900, 900);
    grid.show();
    // The counts go up and down on the same grid, so tiles left from a larger count would show up
    // in the count or the places.
    for (int count : {16, 1, 2, 3, 5, 9, 64, 16, 4, 33}) {
      std::vector<TileGrid::Unit> units;
      for (int i = 1; i <= count; ++i) units.push_back({QString("/dev/ttyUSB%1").arg(i), QString("U%1").arg(i)});
      grid.SetUnits(units);
      QCOMPARE(grid.Count(), count);
      QRegion covered;
      for (int unit = 0; unit < count; ++unit) {
        // Read right after SetUnits with no event loop in between, so the grid has to place its
        // tiles within that call.
        const QRect place = grid.Tile(unit).geometry();
        QVERIFY2(grid.rect().contains(place), qPrintable(QString("%1 of %2").arg(unit).arg(count)));
        QVERIFY(!covered.intersects(place));
        // Tiles keep the order of the list: index 0 is the unit on /dev/ttyUSB1.
        QCOMPARE(grid.Tile(unit).Port(), units[static_cast<std::size_t>(unit)].port);
        QCOMPARE(grid.Tile(unit).Label(), units[static_cast<std::size_t>(unit)].label);
        covered += place;
      }
      // 64 tiles at 1920x1080 stay readable: a tile of about 230 by 110 pixels.
      if (count == 64) QVERIFY(grid.Tile(0).width() >= 200 && grid.Tile(0).height() >= 100);
    }
  }

  void gridTakesAtMostSixtyFour() {
    TileGrid grid;
    std::vector<TileGrid::Unit> units;
    for (int i = 1; i <= 65; ++i) units.push_back({QString("/dev/ttyUSB%1").arg(i), {}});
    grid.SetUnits(units);
    // The 65th unit is dropped; the list as a whole is still taken.
    QCOMPARE(grid.Count(), 64);
  }
};

QTEST_MAIN(UnitTileTest)
#include "unit_tile_test.moc"
