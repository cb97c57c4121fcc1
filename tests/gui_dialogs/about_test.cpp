// The About window: its texts, the blinking mark, and what a click closes.
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "about.h"
#include "test_support.h"

using namespace quorvel;
using namespace quorvel::testing;

class AboutTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { UseProgramFont(); }

  void windowAsCreated() {
    AboutDialog form;
    QCOMPARE(form.windowTitle(), QString("About"));
    QCOMPARE(form.size(), QSize(218, 182));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.Label3->text(), QString("Quorvel"));
    QVERIFY(form.Label3->font().italic());
    QCOMPARE(form.Label3->font().pixelSize(), 19);
    QCOMPARE(form.Label5->text(), QString("DEMO"));
    QCOMPARE(form.Label5->font().pixelSize(), 19);
    QCOMPARE(form.Label5->palette().color(QPalette::WindowText), QColor(0xFF, 0x00, 0x00));
    QVERIFY(form.Label1->font().bold());
    QCOMPARE(form.Label1->font().pixelSize(), 16);
    QCOMPARE(form.Label4->text(), QString("Software version: 1.0"));
    for (const QLabel* credit : {form.Label1, form.Label2, form.Label6})
      QVERIFY(!credit->text().isEmpty());
    QVERIFY(form.Timer1->isActive());
    QCOMPARE(form.Timer1->interval(), 300);
    QVERIFY(!form.BlinkPhase);
    QVERIFY(!form.Label5->isHidden());
  }

  // The first tick changes nothing on screen; then the mark is hidden and shown in turn.
  void ticksToggleTheMark() {
    AboutDialog form;
    form.Timer1->stop();
    const struct {
      bool phaseAfter;
      bool hiddenAfter;
    } ticks[] = {{true, false}, {false, true}, {true, false}, {false, true}};
    for (const auto& tick : ticks) {
      form.Timer1Timer();
      QCOMPARE(form.BlinkPhase, tick.phaseAfter);
      QCOMPARE(form.Label5->isHidden(), tick.hiddenAfter);
    }
  }

  // The timer runs from creation, shown or hidden, and an opening takes the phase as it is.
  void blinkPhaseCarriesAcrossOpenings() {
    AboutDialog form;
    QSignalSpy ticks(form.Timer1, &QTimer::timeout);
    // After k ticks the next one shows the mark when k is even, and the mark is hidden when
    // k is even and not 0.
    const auto matchesTicks = [&] {
      const int k = ticks.count();
      return form.BlinkPhase == (k % 2 == 1) && form.Label5->isHidden() == (k > 0 && k % 2 == 0);
    };
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, 10000);
    QVERIFY(matchesTicks());
    form.close();
    const int atClose = ticks.count();
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() > atClose, 10000);  // it goes on while hidden
    QVERIFY(matchesTicks());
    const bool phase = form.BlinkPhase;
    const bool hidden = form.Label5->isHidden();
    form.show();  // within a second of closing
    QCOMPARE(form.BlinkPhase, phase);
    QCOMPARE(form.Label5->isHidden(), hidden);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() > atClose + 2, 10000);
    QVERIFY(matchesTicks());
    form.close();
  }

  void clickOnALabelDoesNotClose() {
    AboutDialog form;
    form.Timer1->stop();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (QLabel* label : {form.Label3, form.Label5, form.Label1, form.Label2, form.Label4,
                          form.Label6}) {
      QTest::mouseClick(label, Qt::LeftButton);
      QVERIFY2(form.isVisible(), qPrintable(label->text()));
    }
  }

  void clickOnTheSurfaceCloses_data() {
    QTest::addColumn<QPoint>("where");
    QTest::addColumn<bool>("markHidden");
    QTest::newRow("beside Quorvel") << QPoint(10, 25) << false;
    QTest::newRow("bottom corner") << QPoint(210, 175) << false;
    QTest::newRow("where DEMO is hidden") << QPoint(100, 58) << true;
  }
  void clickOnTheSurfaceCloses() {
    QFETCH(QPoint, where);
    QFETCH(bool, markHidden);
    AboutDialog form;
    form.Timer1->stop();
    if (markHidden) {
      form.Timer1Timer();
      form.Timer1Timer();
    }
    QCOMPARE(form.Label5->isHidden(), markHidden);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.childAt(where), nullptr);
    QTest::mouseClick(&form, Qt::LeftButton, {}, where);
    QVERIFY(!form.isVisible());
  }

  void modalShowingEndsOnAClick() {
    AboutDialog form;
    QTimer::singleShot(50, &form, [&] { QTest::mouseClick(&form, Qt::LeftButton, {}, QPoint(5, 5)); });
    form.exec();
    QVERIFY(!form.isVisible());
  }
};

QTEST_MAIN(AboutTest)
#include "about_test.moc"
