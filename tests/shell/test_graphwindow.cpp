/*
 * Draws one small picture into a temporary directory, then loads it into a new GraphWindow in the
 * tests that need a picture. The window is driven from outside: helpers find its actions by their
 * exact text, the tests trigger them, and results are read from the zoom factor, the scroll bars
 * and the size of the label holding the picture. A dialog or popup menu has to be dealt with while
 * it is open, so its handler is put in place before the action or click that brings it up.
 */
#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "answers.h"
#include "modal.h"
#include "viewer_checks.h"
#include "viewers/graphwindow.h"
#include "widget_texts.h"

// Drives the graph window: loading, zoom steps and limits, fit to window,
// the right-click menu and printing.
class TestGraphWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Set once in initTestCase(). The file lies in dir, so it disappears together with the test
    // object.
    QString chartPath;
    // Pixel size of the test picture, and the base of the expected label sizes: a factor of 1.25
    // gives 500 x 375.
    const QSize natural{400, 300};

    // Searches all descendants of the window and returns the first exact match, ampersands
    // included. A missing text ends the whole program through qFatal(), so callers need no null
    // check.
    static QAction *action(GraphWindow &window, const QString &text)
    {
        for (QAction *a : window.findChildren<QAction *>())
            if (a->text() == text)
                return a;
        qFatal("no action %s", qPrintable(text));
    }

    static QLabel *imageLabel(GraphWindow &window) { return qobject_cast<QLabel *>(window.widget()); }

    // The pointers belong to the window they were looked up in and must not be used after it is
    // gone.
    struct Actions
    {
        QAction *print, *close, *zoomIn, *zoomOut, *normalSize, *fitToWindow;
    };

    static Actions actionsOf(GraphWindow &window)
    {
        // Aggregate initialisation goes by position, so this order has to match the member order
        // in Actions.
        return {action(window, "&Print..."),       action(window, "&Close"),
                action(window, "Zoom &In (25%)"),  action(window, "Zoom &Out (25%)"),
                action(window, "&Normal Size"),    action(window, "&Fit to Window")};
    }

private slots:
    void initTestCase()
    {
        QImage image(natural, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::red);
        painter.drawLine(0, 0, natural.width() - 1, natural.height() - 1);
        // The painter must let go of the image before it is saved.
        painter.end();
        chartPath = dir.filePath("dataLH.png");
        // A failure in initTestCase() makes Qt Test skip the test functions, so none runs without
        // its picture.
        QVERIFY(image.save(chartPath));
    }

    void emptyWindowOffersOnlyClose()
    {
        GraphWindow window(nullptr);
        const Actions a = actionsOf(window);
        QVERIFY(a.close->isEnabled());
        for (QAction *off : {a.print, a.zoomIn, a.zoomOut, a.normalSize, a.fitToWindow})
            QVERIFY2(!off->isEnabled(), qPrintable(off->text()));
        QVERIFY(a.fitToWindow->isCheckable());
        QVERIFY(!a.fitToWindow->isChecked());
        for (QAction *any : {a.print, a.close, a.zoomIn, a.zoomOut, a.normalSize, a.fitToWindow})
            QVERIFY(any->shortcut().isEmpty());
    }

    void loadingShowsThePictureAtNaturalSize()
    {
        GraphWindow window(nullptr);
        QVERIFY(window.loadFile(chartPath));
        const Actions a = actionsOf(window);
        for (QAction *on : {a.print, a.close, a.zoomIn, a.zoomOut, a.normalSize, a.fitToWindow})
            QVERIFY2(on->isEnabled(), qPrintable(on->text()));
        QCOMPARE(imageLabel(window)->size(), natural);
        QCOMPARE(window.zoomFactor(), 1.0);
    }

    void zoomStepsStopAtTheLimits_data()
    {
        QTest::addColumn<QString>("actionText");
        QTest::addColumn<double>("factor");
        // 0.8 is 1 / 1.25, so a step out undoes a step in.
        QTest::newRow("zoom in") << "Zoom &In (25%)" << 1.25;
        QTest::newRow("zoom out") << "Zoom &Out (25%)" << 0.8;
    }

    void zoomStepsStopAtTheLimits()
    {
        QFETCH(QString, actionText);
        QFETCH(double, factor);

        GraphWindow window(nullptr);
        QVERIFY(window.loadFile(chartPath));
        QAction *step = action(window, actionText);
        double expected = 1.0;
        // Eight steps are allowed in either direction: the action must be enabled before each one
        // and disabled after the eighth.
        for (int i = 1; i <= 8; ++i) {
            QVERIFY2(step->isEnabled(), qPrintable(QString("before step %1").arg(i)));
            step->trigger();
            expected *= factor;
            QCOMPARE(window.zoomFactor(), expected);
            // Sizes are rounded for each side from the total factor, not from the previous size.
            // After three steps in, 1.953125 gives 781.25 x 585.9375, hence 781 x 586.
            QCOMPARE(imageLabel(window)->size(),
                     QSize(qRound(natural.width() * expected), qRound(natural.height() * expected)));
        }
        QVERIFY(!step->isEnabled());
        // 1.25 to the eighth power is exact in binary floating point. 0.8 is not, so its product
        // is compared with a tolerance.
        if (factor > 1)
            QCOMPARE(window.zoomFactor(), 5.9604644775390625);
        else
            QVERIFY(std::abs(window.zoomFactor() - 0.16777216) < 1e-12);
        // The other direction stays open.
        QVERIFY(action(window, factor > 1 ? "Zoom &Out (25%)" : "Zoom &In (25%)")->isEnabled());
    }

    void zoomInThenOutReturnsToExactlyOne()
    {
        GraphWindow window(nullptr);
        QVERIFY(window.loadFile(chartPath));
        const Actions a = actionsOf(window);
        a.zoomIn->trigger();
        a.zoomOut->trigger();
        // A plain == is used on purpose, because QCOMPARE on doubles accepts nearly equal values.
        QVERIFY(window.zoomFactor() == 1.0);
        QCOMPARE(imageLabel(window)->size(), natural);
    }

    void zoomKeepsTheCentreOfTheView()
    {
        GraphWindow window(nullptr);
        QVERIFY(window.loadFile(chartPath));
        window.resize(200, 150);
        window.show();
        // The window must be laid out before its scroll bars have the ranges and page steps used
        // below.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const Actions a = actionsOf(window);
        a.zoomIn->trigger();

        QScrollBar *h = window.horizontalScrollBar();
        QScrollBar *v = window.verticalScrollBar();
        h->setValue(60);
        v->setValue(45);
        // Scaling the offset alone would hold the left edge still; the second term shifts by half
        // the growth of one page and so holds the centre. With a page step of 180, 75 + 22.5 =
        // 97.5 is cut to 97.
        const int expectedH = int(1.25 * 60 + (1.25 - 1) * h->pageStep() * 0.5);
        const int expectedV = int(1.25 * 45 + (1.25 - 1) * v->pageStep() * 0.5);
        a.zoomIn->trigger();
        QCOMPARE(h->value(), expectedH);
        QCOMPARE(v->value(), expectedV);

        // Computed before the trigger, which changes the value it starts from. From 97 and a page
        // step of 180 it gives 77.6 - 18 = 59.6, cut to 59, so the round trip need not end at 60.
        const int expectedOutH = int(0.8 * h->value() + (0.8 - 1) * h->pageStep() * 0.5);
        a.zoomOut->trigger();
        QCOMPARE(h->value(), expectedOutH);
    }

    void fitToWindowStretchesAndTurnsZoomOff()
    {
        GraphWindow window(nullptr);
        QVERIFY(window.loadFile(chartPath));
        window.resize(250, 180);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const Actions a = actionsOf(window);
        // Two steps bring the factor to 1.5625, so the later check for 1.0 shows that leaving the
        // fit mode resets the zoom.
        a.zoomIn->trigger();
        a.zoomIn->trigger();

        a.fitToWindow->trigger();
        QVERIFY(a.fitToWindow->isChecked());
        QVERIFY(window.widgetResizable());
        for (QAction *off : {a.zoomIn, a.zoomOut, a.normalSize})
            QVERIFY2(!off->isEnabled(), qPrintable(off->text()));
        // The label may get its new size only once events are processed, so this comparison
        // retries.
        QTRY_COMPARE(imageLabel(window)->size(), window.viewport()->size());

        a.fitToWindow->trigger();
        QVERIFY(!a.fitToWindow->isChecked());
        QVERIFY(!window.widgetResizable());
        QCOMPARE(window.zoomFactor(), 1.0);
        QCOMPARE(imageLabel(window)->size(), natural);
        for (QAction *on : {a.zoomIn, a.zoomOut, a.normalSize})
            QVERIFY2(on->isEnabled(), qPrintable(on->text()));
    }

    // Zooming to the limit disables Zoom In; back at natural size it is
    // offered again.
    void normalSizeReopensBothZoomDirections()
    {
        GraphWindow window(nullptr);
        QVERIFY(window.loadFile(chartPath));
        const Actions a = actionsOf(window);
        for (int i = 0; i < 8; ++i)
            a.zoomIn->trigger();
        QVERIFY(!a.zoomIn->isEnabled());
        a.normalSize->trigger();
        QCOMPARE(window.zoomFactor(), 1.0);
        QCOMPARE(imageLabel(window)->size(), natural);
        QVERIFY(a.zoomIn->isEnabled());
        QVERIFY(a.zoomOut->isEnabled());
    }

    void rightClickShowsTheViewMenuAndLeftClickNothing()
    {
        GraphWindow window(nullptr);
        QVERIFY(window.loadFile(chartPath));
        window.resize(250, 180);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const PopupRecord right =
            closePopupDuring([&] { QTest::mousePress(window.viewport(), Qt::RightButton, {}, QPoint(40, 40)); });
        QVERIFY(right.shown);
        QCOMPARE(right.title, QString("&View"));
        // Separators are listed as empty strings, and the File submenu appears under its title.
        QCOMPARE(right.entries, (QStringList{"Zoom &In (25%)", "Zoom &Out (25%)", "&Normal Size", "",
                                             "&Fit to Window", "", "&File"}));

        const PopupRecord left =
            closePopupDuring([&] { QTest::mousePress(window.viewport(), Qt::LeftButton, {}, QPoint(40, 40)); });
        QVERIFY(!left.shown);
        QVERIFY(!QApplication::activePopupWidget());
    }

    void fileMenuHoldsPrintAndClose()
    {
        GraphWindow window(nullptr);
        QMenu *file = nullptr;
        for (QMenu *m : window.findChildren<QMenu *>())
            if (m->title() == "&File")
                file = m;
        QVERIFY(file);
        QCOMPARE(menuEntries(*file), (QStringList{"&Print...", "", "&Close"}));
    }

    void printCancelledPrintsNothing()
    {
        GraphWindow window(nullptr);
        QVERIFY(window.loadFile(chartPath));
        QString shown;
        // Must exist before trigger(), which does not return while the modal dialog is open. The
        // QPointer turns null if the catcher is destroyed earlier, and deleting null does nothing.
        QPointer<ModalCatcher> catcher = new ModalCatcher([&](QWidget *w) {
            shown = w->metaObject()->className();
            qobject_cast<QDialog *>(w)->reject();
        });
        actionsOf(window).print->trigger();
        delete catcher;
        QCOMPARE(shown, QString("QPrintDialog"));
    }

    void printAcceptedWritesThePage()
    {
        GraphWindow window(nullptr);
        QVERIFY(window.loadFile(chartPath));
        const QString pdf = dir.filePath("chart.pdf");
        QPointer<ModalCatcher> catcher = new ModalCatcher([&](QWidget *w) {
            auto *dialog = qobject_cast<QPrintDialog *>(w);
            // With no printer installed the dialog offers printing to a file.
            auto *fileName = dialog->findChild<QLineEdit *>("filename");
            QVERIFY(fileName);
            fileName->setText(pdf);
            dialog->accept();
        });
        actionsOf(window).print->trigger();
        delete catcher;
        QFile printed(pdf);
        QVERIFY(printed.open(QIODevice::ReadOnly));
        QVERIFY(printed.readAll().startsWith("%PDF"));
    }

    void unreadablePictureShowsWarning()
    {
        // The suffix promises a picture but the content is text, so the load has to fail on the
        // content.
        const QString path = writeFixture(dir.filePath("notapicture.png"), "this is text\n");
        GraphWindow window(nullptr);
        verifyLoadFailure(window, path, QString("Cannot load graph file %1!").arg(path));
        QVERIFY(!actionsOf(window).print->isEnabled());
    }

    void pipeDeviceOrHugeFileIsRefusedAtOnce()
    {
        verifyRefusesWhatIsNoFileToShow<GraphWindow>(dir.path(), "AP.png", "graph file", quint64{256} << 20,
                                                     "256 MiB");
    }

    void titleIsThePathAndCurrentFileItsCanonicalForm()
    {
        verifyTitlePathAndClosing<GraphWindow>(dir.path(), "dataLH.png");
    }

    void closeActionDeletesTheWindow()
    {
        // Created on the heap because the close action deletes it; a local object would be
        // destroyed a second time at the end of the scope.
        auto *window = new GraphWindow(nullptr);
        QVERIFY(window->loadFile(chartPath));
        QPointer<GraphWindow> alive(window);
        window->show();
        actionsOf(*window).close->trigger();
        // No event loop runs here, so the deferred deletion has to be delivered by hand before the
        // pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive.isNull());
    }
};

QTEST_MAIN(TestGraphWindow)
#include "test_graphwindow.moc"
