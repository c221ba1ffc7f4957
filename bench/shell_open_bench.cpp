// Time and peak memory of opening large files in the shell's viewers: a
// 20,000 x 2 x 1,000 genotype file (about 100 MB) in a data window and in the
// new project dialog's scan, and a 30 MB result text in a text window. Each
// measurement runs in a child process of its own so that its peak resident
// size is its own.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>
#include <type_traits>
#include <sys/resource.h>

#include "dialogs/newprojectdialog.h"
#include "viewers/datawindow.h"
#include "viewers/textwindow.h"

namespace {

constexpr int Individuals = 20000;
constexpr int Ploidy = 2;
constexpr int Loci = 1000;

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double currentMegabytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

bool writeGenotypeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(20240301);
    QByteArray line;
    for (int row = 0; row < Individuals * Ploidy; ++row) {
        line.clear();
        for (int locus = 0; locus < Loci; ++locus) {
            const int allele = random.bounded(40) == 0 ? -9 : int(random.bounded(1, 31));
            line += QByteArray::number(allele);
            line += locus + 1 < Loci ? '\t' : '\n';
        }
        if (file.write(line) != line.size())
            return false;
    }
    return true;
}

// Membership probabilities of many individuals in five clusters, the bulk of
// a large TR.txt.
bool writeResultText(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QRandomGenerator random(7);
    qint64 written = 0;
    for (int individual = 1; written < bytes; ++individual) {
        QByteArray line = QByteArray::number(individual);
        for (int k = 0; k < 5; ++k)
            line += ' ' + QByteArray::number(random.generateDouble(), 'f', 6);
        line += '\n';
        if (file.write(line) != line.size())
            return false;
        written += line.size();
    }
    return true;
}

// Milliseconds to repaint the view after each of steps jumps over the file.
template <typename View>
double scrollMilliseconds(QApplication &app, View &view, int steps)
{
    QElapsedTimer timer;
    timer.start();
    QScrollBar *bar = view.verticalScrollBar();
    for (int i = 1; i <= steps; ++i) {
        bar->setValue(int(qint64(bar->maximum()) * i / steps));
        view.viewport()->repaint();
        app.processEvents();
    }
    return double(timer.elapsed()) / steps;
}

// Opens path in a shown window of the given class and repaints it; returns
// the seconds taken and the repaint time after scroll jumps, or -1.
template <typename Window>
double openInWindow(QApplication &app, const QString &path, double &scrollMs)
{
    Window window(nullptr);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.resize(1000, 700);
    window.show();
    app.processEvents();
    QElapsedTimer timer;
    timer.start();
    if (!window.loadFile(path))
        return -1;
    window.viewport()->repaint();
    app.processEvents();
    const double seconds = timer.elapsed() / 1000.0;
    scrollMs = scrollMilliseconds(app, window, 50);
    if constexpr (std::is_same_v<Window, DataWindow>)
        std::printf("rows %d, columns %d\n", window.model()->rowCount(), window.model()->columnCount());
    else
        std::printf("text blocks %d\n", window.document()->blockCount());
    return seconds;
}

int measure(QApplication &app, const QString &what, const QString &path)
{
    const double before = currentMegabytes();
    double openSeconds = 0;
    double scrollMs = 0;
    if (what == "data") {
        openSeconds = openInWindow<DataWindow>(app, path, scrollMs);
    } else if (what == "text") {
        openSeconds = openInWindow<TextWindow>(app, path, scrollMs);
    } else if (what == "scan") {
        NewProjectDialog dialog(nullptr);
        QElapsedTimer timer;
        timer.start();
        const QList<int> counts = dialog.verifyDataFile(path);
        openSeconds = timer.elapsed() / 1000.0;
        std::printf("data lines %lld\n", static_cast<long long>(counts.size()));
    } else {
        return 2;
    }
    if (openSeconds < 0)
        return 1;
    std::printf("open %.2f s", openSeconds);
    if (what != "scan")
        std::printf(", repaint after a scroll jump %.1f ms", scrollMs);
    std::printf("; resident before %.0f MB, peak %.0f MB\n", before, peakMegabytes());
    return 0;
}

int runChild(const QString &what, const QString &path, const QString &label)
{
    const double megabytes = QFileInfo(path).size() / 1e6;
    std::printf("%s (%.1f MB file):\n", qPrintable(label), megabytes);
    std::fflush(stdout);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {what, path});
    child.waitForFinished(-1);
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3)
        return measure(app, args[1], args[2]);

    QTemporaryDir dir;
    const QString data = dir.filePath("genotypes.txt");
    const QString text = dir.filePath("resultsTR.txt");
    if (!writeGenotypeFile(data) || !writeResultText(text, 30'000'000)) {
        std::fprintf(stderr, "cannot write the benchmark files\n");
        return 1;
    }
    int failures = 0;
    failures += runChild("data", data, "Data window, 20,000 x 2 x 1,000 genotypes") != 0;
    failures += runChild("scan", data, "New project check of the same file") != 0;
    failures += runChild("text", text, "Text window, result text") != 0;
    return failures == 0 ? 0 : 1;
}
