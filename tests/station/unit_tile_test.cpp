#include <QtTest>

#include <QLabel>
#include <QLayout>

#include "tile_grid.h"
#include "unit_tile.h"

using namespace quorvel::station;
using State = UnitTile::State;

Q_DECLARE_METATYPE(UnitTile::State)

namespace {

QColor BackgroundOf(UnitTile& tile) {
  tile.resize(240, 180);
  tile.ensurePolished();
  const QImage picture = tile.grab().toImage();
  return picture.pixelColor(picture.width() - 4, picture.height() / 2);
}

int StateFontSize(UnitTile& tile) {
  for (QLabel* label : tile.findChildren<QLabel*>())
    if (label->text() == tile.StateText()) return label->font().pixelSize();
  return -1;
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
    QTest::newRow("idle") << 0 << State::Idle << "IDLE" << "" << "" << false;
    QTest::newRow("waiting") << 1 << State::Waiting << "WAITING" << "" << "" << false;
    QTest::newRow("programming") << 2 << State::Programming << "PROGRAMMING" << "" << "" << true;
    QTest::newRow("passed") << 3 << State::Passed << "PASS" << "S/N 1007" << "" << false;
    QTest::newRow("failed") << 4 << State::Failed << "FAIL" << "S/N 1008" << "Could not write" << false;
  }

  void showsEachStateAsItIsTold() {
    QFETCH(int, step);
    QFETCH(State, state);
    UnitTile tile("COM3");
    // Each state is reached from a failed chip's tile, so nothing of the last result lingers.
    tile.ShowFailed("999", "Verify fail", "Take the chip out");
    switch (step) {
      case 0: tile.ShowIdle(); break;
      case 1: tile.ShowWaiting("Insert a chip"); break;
      case 2: tile.ShowProgramming("Operation: Write"); break;
      case 3: tile.ShowPassed("1007", "Take the chip out"); break;
      case 4: tile.ShowFailed("1008", "Could not write", "Take the chip out"); break;
    }
    QCOMPARE(tile.CurrentState(), state);
    QTEST(tile.StateText(), "word");
    QTEST(tile.MessageText(), "message");
    QTEST(tile.ProgressVisible(), "progress");
    if (step >= 1 && step != 2) QVERIFY(!tile.StepText().isEmpty());
    if (step == 1 || step == 2) QVERIFY(tile.SerialText().isEmpty());
    if (step >= 3) QTEST(tile.SerialText(), "serial");
  }

  // Green for PASS and red for FAIL, and the two never look alike or like a busy tile.
  void passIsGreenAndFailIsRed() {
    UnitTile tile("COM1");
    tile.ShowPassed("", "");
    const QColor pass = BackgroundOf(tile);
    tile.ShowFailed("", "Checksum error", "");
    const QColor fail = BackgroundOf(tile);
    tile.ShowProgramming("Operation: Erase");
    const QColor busy = BackgroundOf(tile);
    QVERIFY2(pass.green() > 2 * pass.red() && pass.green() > pass.blue(), qPrintable(pass.name()));
    QVERIFY2(fail.red() > 2 * fail.green() && fail.red() > 2 * fail.blue(), qPrintable(fail.name()));
    QVERIFY(busy != pass && busy != fail);
  }

  void progressFollowsTheBlocks() {
    UnitTile tile("COM1");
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

  void countsAndPortStayInView() {
    UnitTile tile("/dev/ttyUSB2");
    tile.SetChip("CY8C27243");
    tile.SetCounts(41, 3);
    QCOMPARE(tile.Port(), QString("/dev/ttyUSB2"));
    QCOMPARE(tile.Chip(), QString("CY8C27243"));
    QCOMPARE(tile.CountsText(), QString("Passed 41    Failed 3"));
  }

  // A message is the core's text, never markup of ours.
  void showsAMessageAsPlainText() {
    UnitTile tile("COM1");
    tile.ShowFailed("", "<b>Port is open</b>", "");
    for (QLabel* label : tile.findChildren<QLabel*>())
      QCOMPARE(label->textFormat(), Qt::PlainText);
  }

  // The word grows with the tile, so a large screen reads from across the room.
  void stateWordGrowsWithTheTile() {
    UnitTile tile("COM1");
    tile.ShowPassed("", "");
    tile.resize(160, 120);
    tile.show();
    const int small = StateFontSize(tile);
    tile.resize(480, 360);
    const int large = StateFontSize(tile);
    QVERIFY2(large >= 2 * small, qPrintable(QString("%1 -> %2").arg(small).arg(large)));
    QVERIFY(large >= 60);
  }

  void gridColumns_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("columns");
    for (const auto& [count, columns] :
         std::initializer_list<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 3}, {6, 3},
                                                    {9, 3}, {10, 4}, {12, 4}, {16, 4}})
      QTest::newRow(qPrintable(QString::number(count))) << count << columns;
  }

  void gridColumns() {
    QFETCH(int, count);
    QTEST(TileGrid::ColumnsFor(count), "columns");
  }

  // Every tile gets its own place, none overlaps another and all fit in the grid, also after
  // the grid has held more tiles.
  void gridFitsOneToSixteenTiles() {
    TileGrid grid;
    grid.resize(1024, 700);
    grid.show();
    for (int count : {16, 1, 2, 3, 5, 9, 16, 4}) {
      QStringList ports;
      for (int i = 1; i <= count; ++i) ports << QString("COM%1").arg(i);
      grid.SetPorts(ports);
      QCOMPARE(grid.Count(), count);
      QCoreApplication::processEvents();
      grid.layout()->activate();
      QRegion covered;
      for (int unit = 0; unit < count; ++unit) {
        const QRect place = grid.Tile(unit).geometry();
        QVERIFY2(grid.rect().contains(place), qPrintable(QString("%1 of %2").arg(unit).arg(count)));
        QVERIFY(!covered.intersects(place));
        QVERIFY(place.width() >= 160 && place.height() >= 120);
        QCOMPARE(grid.Tile(unit).Port(), ports[unit]);
        covered += place;
      }
    }
  }

  void gridTakesAtMostSixteen() {
    TileGrid grid;
    QStringList ports;
    for (int i = 1; i <= 17; ++i) ports << QString("/dev/ttyUSB%1").arg(i);
    grid.SetPorts(ports);
    QCOMPARE(grid.Count(), 16);
  }
};

QTEST_MAIN(UnitTileTest)
#include "unit_tile_test.moc"
