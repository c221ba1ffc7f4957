// Grabs each of the shell's dialogs and viewer windows, filled with small
// sample files, into the folder given as the only argument. Meant to run
// under a real X server (xvfb-run) so that fonts and styles are the
// desktop's; see scripts/screenshots.sh.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "dialogs/aboutdialog.h"
#include "dialogs/newprojectdialog.h"
#include "dialogs/newrundialog.h"
#include "viewers/datawindow.h"
#include "viewers/graphwindow.h"
#include "viewers/textwindow.h"

namespace {

// Builds a small sample project in a temporary folder, then shows windows and dialogs one after
// another and writes their pictures as PNG files. main writes the genotype, result and chart files
// first, because the windows below are pointed at them. shoot takes a widget it can show itself,
// while shootModal takes one that appears inside a blocking call; both let events run through
// settle and end in save. outFolder has to be set before the first save, and failed writes noted
// by save and writeFile decide the exit code.
QString outFolder;
int failures = 0;

void save(const QImage &image, const QString &name)
{
    const QString path = outFolder + "/" + name;
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++failures;
    } else {
        std::printf("%s\n", qPrintable(path));
    }
}

void settle()
{
    // Handling one batch of events can post more, such as layout and paint requests after a show,
    // so five rounds with 20 ms pauses give them and the X server time to finish.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

void shoot(QWidget &w, const QString &name)
{
    w.show();
    settle();
    save(w.grab().toImage(), name);
}

// Grabs the next modal window that action opens, then closes it.
void shootModal(const std::function<void()> &action, const QString &name)
{
    QTimer timer;
    bool done = false;
    // action() blocks in the modal window's own event loop, so the grab has to come from a timer
    // that ticks inside that loop. settle() runs events too and can let the timer fire again;
    // setting done first makes such a tick return at once. Closing the window ends its loop and
    // lets action() return.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || done)
            return;
        done = true;
        settle();
        save(modal->grab().toImage(), name);
        modal->close();
    });
    timer.start(50);
    action();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure just like a file that can't be opened.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ++failures;
}

// Writes a line of locus names, then two rows for each individual. Integer division puts
// individuals 1-4 in group 1, 5-8 in group 2 and 9-12 in group 3. main types the same 12 and 8
// into NewProjectDialog, so change them together.
QByteArray sampleGenotypes()
{
    QByteArray text = "Loc1 Loc2 Loc3 Loc4 Loc5 Loc6 Loc7 Loc8\n";
    const int alleles[] = {112, 114, 118, 120, 124, 126, 130, -9};
    for (int ind = 1; ind <= 12; ++ind) {
        for (int copy = 0; copy < 2; ++copy) {
            text += "ind" + QByteArray::number(ind) + "\t" + QByteArray::number((ind - 1) / 4 + 1);
            // Stepping by 5 modulo 8 uses each of the eight values once per row. Individual 1,
            // copy 0 starts at index 3 (120), then index 0 (112).
            for (int locus = 0; locus < 8; ++locus)
                text += "\t" + QByteArray::number(alleles[(ind * 3 + locus * 5 + copy * 7) % 8]);
            text += "\n";
        }
    }
    return text;
}

QByteArray sampleResults()
{
    QByteArray text = "Membership probabilities\n";
    for (int ind = 1; ind <= 40; ++ind) {
        text += QByteArray::number(ind);
        double rest = 1.0;
        for (int k = 0; k < 3; ++k) {
            // Each of the first two columns takes 15 to 78 percent of what is left and the last
            // takes the remainder, so a row adds up to 1 apart from rounding. Row 1 gives 0.36,
            // 0.64 * 0.43 = 0.2752 and 0.3648.
            const double p = k == 2 ? rest : rest * (0.15 + 0.7 * ((ind * (k + 3)) % 10) / 10.0);
            rest -= p;
            text += " " + QByteArray::number(p, 'f', 6);
        }
        text += "\n";
    }
    return text;
}

QImage sampleChart()
{
    QImage image(520, 360, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.drawLine(50, 320, 500, 320);
    p.drawLine(50, 320, 50, 30);
    p.drawText(QRect(0, 330, 520, 24), Qt::AlignCenter, "Iteration");
    QPolygonF curve;
    // y grows downwards, so the curve climbs from 300 towards 50 and flattens: at i = 25 it is
    // near 142.
    for (int i = 0; i <= 200; ++i)
        curve << QPointF(50 + i * 2.2, 300 - 250 * (1 - std::exp(-i / 25.0)));
    p.setPen(QPen(QColor(40, 90, 200), 2));
    p.drawPolyline(curve);
    return image;
}

QImage iconSheet()
{
    const QStringList names = QDir(":/images").entryList({"*.png"});
    QImage sheet(names.size() * 80 + 16, 110, QImage::Format_RGB32);
    sheet.fill(QColor(240, 240, 240));
    QPainter p(&sheet);
    int x = 16;
    for (const QString &name : names) {
        const QImage icon(":/images/" + name);
        // Both icon sizes and the label are centred on x + 32, so a change to one offset needs the
        // others moved too.
        p.drawImage(QRect(x + 8, 10, 48, 48), icon);
        p.drawImage(x + 16, 66, icon.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        p.setFont(QFont("Sans", 6));
        p.drawText(QRect(x - 8, 98, 80, 12), Qt::AlignCenter, name.chopped(4));
        x += 80;
    }
    return sheet;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: take_screenshots <folder>\n");
        return 1;
    }
    outFolder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outFolder);

    // The folder and its files are deleted when main returns, after the windows in the inner
    // blocks are gone.
    QTemporaryDir work;
    const QString project = work.filePath("wolves");
    QDir().mkpath(project);
    const QString data = project + "/wolves.txt";
    writeFile(data, sampleGenotypes());
    const QString results = project + "/wolves_RUN_000001/wolves.txtTR.txt";
    // QFile doesn't create missing folders, so this comes before the write.
    QDir().mkpath(project + "/wolves_RUN_000001");
    writeFile(results, sampleResults());
    const QString chart = project + "/wolves_RUN_000001/wolves.txtLH.png";
    sampleChart().save(chart);

    save(iconSheet(), "icons.png");

    {
        DataWindow window(nullptr);
        // The window lives on the stack, so deleting it on close would free memory that never came
        // from new.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.loadFile(data);
        window.resize(640, 360);
        shoot(window, "datawindow.png");
    }
    {
        TextWindow window(nullptr);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.loadFile(results);
        window.resize(520, 320);
        shoot(window, "textwindow.png");
    }
    {
        GraphWindow window(nullptr);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.loadFile(chart);
        window.resize(480, 320);
        shoot(window, "graphwindow.png");

        QMenu *view = nullptr;
        for (QMenu *m : window.findChildren<QMenu *>())
            if (m->title() == "&View")
                view = m;
        if (view) {
            const QPoint at(120, 80);
            // popup() returns at once, unlike exec(), so the code can go on to grab. The menu is a
            // top-level window of its own and is missing from window.grab(), hence it is painted
            // in at the same offset.
            view->popup(window.mapToGlobal(at));
            settle();
            QImage composed = window.grab().toImage();
            QPainter p(&composed);
            p.drawImage(at, view->grab().toImage());
            // Painting has to end before the image is saved.
            p.end();
            view->hide();
            save(composed, "graphwindow-viewmenu.png");
        }
    }
    {
        NewProjectDialog dialog(nullptr);
        dialog.projectNameEdit->setText("wolves");
        dialog.projectPathEdit->setText(project);
        dialog.projectDataEdit->setText(data);
        dialog.individualsEdit->setText("12");
        dialog.lociEdit->setText("8");
        dialog.extraRowsEdit->setText("1");
        dialog.extraColumnsEdit->setText("1");
        shoot(dialog, "newprojectdialog.png");
        shootModal([&] { dialog.accept(); }, "newprojectdialog-columns.png");
        // The button is found by its object name, which has to stay in step with the dialog.
        shootModal([&] { dialog.findChild<QPushButton *>("viewDataButton")->click(); }, "projectdata.png");
    }
    {
        NewRunDialog dialog(nullptr);
        dialog.runsEdit->setText("1");
        dialog.iterationsEdit->setText("200");
        shoot(dialog, "newrundialog.png");
        shootModal([&] { dialog.accept(); }, "newrundialog-clusters.png");
    }
    {
        // Example settings; a real build sets them with -DKELMARA_CITATION=... etc.
        AboutDialog dialog(AboutTexts{"A. Author and B. Author (2024) Inference of population structure by EM. "
                                      "<i>Journal of Examples</i> <b>1</b>: 1-10.",
                                      "kelmara@example.org", "https://example.org/kelmara"},
                           nullptr);
        shoot(dialog, "aboutdialog.png");
    }
    // Returning the count itself could read as success, since Unix keeps only the low eight bits
    // of an exit status: 256 would become 0.
    return failures == 0 ? 0 : 1;
}
