// Paints the shell's toolbar and menu images and its program icon into the
// folder given as the only argument (normally shell/images). With --hicolor
// first, paints only the program icon into an icon theme folder instead: a
// PNG at every size a desktop asks for, and the same drawing as SVG, for the
// installed desktop entry.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>
#include <QtMath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// Every picture is drawn in units of a 32 x 32 grid, and the paint functions know nothing of the
// final size or format. writeIcon scales that grid to a square PNG, writeSvgIcon gives the same
// kind of function an SVG generator, and main chooses between the flat set of images and the icon
// theme folders. The helpers share the caller's painter and leave their pen and brush set in it,
// so code that runs after one chooses its own before drawing. Later shapes cover earlier ones,
// which makes the order of calls part of each picture.
const QColor Ink(60, 60, 70);
const QColor Paper(252, 252, 248);
const QColor FoldShade(215, 215, 210);

QPen inkPen(qreal width = 1.2)
{
    return QPen(Ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A sheet with a folded top-right corner, in a 32 x 32 design grid.
void drawPage(QPainter &p)
{
    // Outlines mostly sit on half units, so at 32 pixels a stroke is centred on a row or column of
    // pixels instead of straddling two. The cut from (20.5, 2.5) to (26.5, 8.5) is also the long
    // side of the fold triangle below; move both together.
    QPolygonF sheet({{6.5, 2.5}, {20.5, 2.5}, {26.5, 8.5}, {26.5, 29.5}, {6.5, 29.5}});
    p.setPen(inkPen());
    p.setBrush(Paper);
    p.drawPolygon(sheet);
    p.setBrush(FoldShade);
    p.drawPolygon(QPolygonF({{20.5, 2.5}, {20.5, 8.5}, {26.5, 8.5}}));
}

// The open folder is layered back, sheet, front: the sheet reaches down to 17.5 but the front flap
// starts at 14.5 and hides its foot, so it seems to stand inside.
void drawFolder(QPainter &p, bool open)
{
    const QColor back(214, 160, 40);
    const QColor front(246, 200, 80);
    p.setPen(inkPen());
    p.setBrush(back);
    p.drawPolygon(QPolygonF({{3.5, 7.5}, {11.5, 7.5}, {14.5, 10.5}, {27.5, 10.5}, {27.5, 26.5}, {3.5, 26.5}}));
    p.setBrush(front);
    if (open) {
        p.setBrush(Paper);
        p.drawRect(QRectF(7.5, 5.5, 16, 12));
        p.setBrush(front);
        p.drawPolygon(QPolygonF({{3.5, 26.5}, {8.5, 14.5}, {30.5, 14.5}, {26.5, 26.5}}));
    } else {
        p.drawRect(QRectF(3.5, 13.5, 24, 13));
    }
}

void drawRedCross(QPainter &p, QPointF centre, qreal radius)
{
    p.setPen(inkPen(1.0));
    p.setBrush(QColor(210, 40, 40));
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
    // Keeps the arms inside the disc: for radius 6.5, d is 2.925, so each arm ends about 4.1 from
    // the centre, or 5.1 with its round cap.
    const qreal d = radius * 0.45;
    p.drawLine(centre + QPointF(-d, -d), centre + QPointF(d, d));
    p.drawLine(centre + QPointF(-d, d), centre + QPointF(d, -d));
}

void drawStar(QPainter &p, QPointF centre, qreal outer, qreal inner, const QColor &colour)
{
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const qreal r = (i % 2 == 0) ? outer : inner;
        // The ten corners lie 36 degrees apart, outer and inner in turn. Since y grows downwards,
        // starting at -90 degrees points the first tip up: centre (9, 9) with outer 7 puts it at
        // (9, 2).
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        star << centre + QPointF(r * qCos(a), r * qSin(a));
    }
    p.setPen(inkPen(0.8));
    p.setBrush(colour);
    p.drawPolygon(star);
}

void paintFileData(QPainter &p)
{
    drawPage(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 220, 245));
    p.drawRect(QRectF(9, 11, 15, 4));
    p.setPen(QPen(QColor(40, 90, 170), 1.0));
    // Five lines from 11 to 27 and four from 9 to 24 make four rows of three cells; the blue fill
    // above is exactly the first row. The whole-number steps are exact in floating point, so the
    // last line is not lost to rounding.
    for (qreal y = 11; y <= 27; y += 4)
        p.drawLine(QPointF(9, y), QPointF(24, y));
    for (qreal x = 9; x <= 24; x += 5)
        p.drawLine(QPointF(x, 11), QPointF(x, 27));
}

void paintFileNew(QPainter &p)
{
    drawPage(p);
    drawStar(p, {9, 9}, 7, 3, QColor(255, 210, 40));
}

void paintFileOpen(QPainter &p)
{
    drawFolder(p, true);
}

void paintFileClose(QPainter &p)
{
    drawFolder(p, false);
    // The disc spans 17 to 30 across and 16 to 29 down, overlapping the folder's lower right
    // corner yet staying within the grid with its outline.
    drawRedCross(p, {23.5, 22.5}, 6.5);
}

void paintFileSave(QPainter &p)
{
    p.setPen(inkPen());
    p.setBrush(QColor(50, 90, 170));
    QPainterPath body;
    body.moveTo(4.5, 4.5);
    body.lineTo(24.5, 4.5);
    body.lineTo(27.5, 7.5);
    body.lineTo(27.5, 27.5);
    body.lineTo(4.5, 27.5);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(QColor(200, 205, 215));
    p.drawRect(QRectF(9.5, 4.5, 12, 8));
    // The slot takes the body's blue again, so it looks like an opening in the grey plate.
    p.setBrush(QColor(50, 90, 170));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(17, 6, 3, 5));
    p.setPen(inkPen());
    p.setBrush(Paper);
    p.drawRect(QRectF(7.5, 16.5, 17, 11));
    p.setPen(QPen(QColor(150, 150, 160), 1.0));
    p.drawLine(QPointF(10, 20), QPointF(22, 20));
    p.drawLine(QPointF(10, 23.5), QPointF(22, 23.5));
}

void paintFileGraph(QPainter &p)
{
    drawPage(p);
    p.setPen(QPen(Ink, 1.0));
    p.drawLine(QPointF(9.5, 11), QPointF(9.5, 26.5));
    p.drawLine(QPointF(9.5, 26.5), QPointF(24, 26.5));
    const QColor bars[] = {QColor(220, 60, 60), QColor(60, 160, 80), QColor(50, 100, 200)};
    const qreal heights[] = {8, 13, 5};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(bars[i]);
        // Bars grow upwards from y = 26, where the axis stroke begins, so the top is 26 less the
        // height: 13 for the middle bar. A step of 4.2 with a width of 3.2 leaves a gap of 1.
        p.drawRect(QRectF(11.5 + i * 4.2, 26 - heights[i], 3.2, heights[i]));
    }
}

void paintFileText(QPainter &p)
{
    drawPage(p);
    p.setPen(QPen(QColor(110, 110, 120), 1.4, Qt::SolidLine, Qt::FlatCap));
    const qreal ends[] = {23, 23, 19, 23, 21, 16};
    for (int i = 0; i < 6; ++i)
        p.drawLine(QPointF(9.5, 11 + i * 3), QPointF(ends[i], 11 + i * 3));
}

void paintFileQuit(QPainter &p)
{
    p.setPen(inkPen());
    p.setBrush(QColor(200, 50, 45));
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
    // at 120 and sweeping 300 ends at 60, which leaves a 60 degree gap at the top for the upright
    // stroke.
    p.drawArc(QRectF(9, 9.5, 14, 14), 120 * 16, 300 * 16);
    p.drawLine(QPointF(16, 6.5), QPointF(16, 15));
}

void paintProjectRun(QPainter &p)
{
    p.setPen(inkPen());
    p.setBrush(QColor(50, 170, 70));
    p.drawPolygon(QPolygonF({{8.5, 4.5}, {27.5, 16}, {8.5, 27.5}}));
}

void paintProjectAbort(QPainter &p)
{
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
        // The eighth of pi (22.5 degrees) turns the octagon so that it has flat sides at top,
        // bottom, left and right instead of corners there.
        const qreal a = M_PI / 8 + i * M_PI / 4;
        octagon << QPointF(16 + 13 * qCos(a), 16 + 13 * qSin(a));
    }
    p.setPen(inkPen());
    p.setBrush(QColor(210, 40, 40));
    p.drawPolygon(octagon);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 13.5, 16, 5));
}

// A table of runs: a header row and a grid, one row picked out.
void paintProjectRuns(QPainter &p)
{
    p.setPen(inkPen());
    p.setBrush(Paper);
    p.drawRect(QRectF(3.5, 5.5, 25, 21));
    // Both fills come before the grid lines, which would otherwise be partly covered. The
    // picked-out row fits between the lines at 15 and 19, and the column lines start at 10.5,
    // where the header ends.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 120, 170));
    p.drawRect(QRectF(4, 6, 24, 4.5));
    p.setBrush(QColor(250, 215, 110));
    p.drawRect(QRectF(4, 15.5, 24, 3.5));
    p.setPen(QPen(QColor(150, 150, 160), 1.0));
    for (qreal y : {15.0, 19.0, 23.0})
        p.drawLine(QPointF(4, y), QPointF(28, y));
    p.drawLine(QPointF(12.5, 10.5), QPointF(12.5, 26));
    p.drawLine(QPointF(20.5, 10.5), QPointF(20.5, 26));
}

// A curve that rises steeply and levels off, its bend marked: where K lies.
void paintProjectChooseK(QPainter &p)
{
    p.setPen(QPen(Ink, 1.0));
    p.drawLine(QPointF(5.5, 4), QPointF(5.5, 27.5));
    p.drawLine(QPointF(5.5, 27.5), QPointF(29, 27.5));
    QPainterPath curve(QPointF(7, 25));
    curve.cubicTo(QPointF(11, 11), QPointF(14, 9), QPointF(27, 8));
    p.setPen(QPen(QColor(50, 100, 200), 2.0, Qt::SolidLine, Qt::RoundCap));
    // drawPath fills even an open path when a brush is set, which would colour the area under the
    // curve.
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);
    p.setPen(inkPen(0.8));
    p.setBrush(QColor(220, 60, 60));
    // Placed by hand on the curve, which passes (13.6, 11.6) at its halfway parameter; changing
    // the control points means moving this too.
    p.drawEllipse(QPointF(13.2, 11.4), 2.6, 2.6);
}

// Stacked membership bars of a bar plot in the cluster colours.
void paintProjectBarPlot(QPainter &p)
{
    const QColor colours[] = {QColor(220, 60, 60), QColor(60, 160, 80), QColor(50, 100, 200)};
    // Each row adds up to 1, so its pieces fill the height of 24 from y = 4 to 28: the first bar
    // is 21.6 + 1.2 + 1.2. The frame is drawn last, unfilled, to cover the outer edges.
    const qreal shares[][3] = {{0.9, 0.05, 0.05}, {0.7, 0.2, 0.1}, {0.15, 0.8, 0.05}, {0.1, 0.7, 0.2},
                               {0.05, 0.1, 0.85}, {0.1, 0.2, 0.7}};
    p.setPen(Qt::NoPen);
    for (int bar = 0; bar < 6; ++bar) {
        qreal top = 4;
        for (int k = 0; k < 3; ++k) {
            const qreal height = 24 * shares[bar][k];
            p.setBrush(colours[k]);
            p.drawRect(QRectF(3 + bar * 4.4, top, 4.4, height));
            top += height;
        }
    }
    p.setPen(inkPen(1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(2.5, 3.5, 27, 25));
}

void paintViewClear(QPainter &p)
{
    p.setPen(QPen(QColor(150, 150, 160), 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3, 28.5), QPointF(29, 28.5));
    // The block is drawn upright around its own origin and tilted by the painter. The shift and
    // turn add to the scale already set by writeIcon, and restore removes only these two.
    p.save();
    p.translate(16, 15);
    p.rotate(-40);
    p.setPen(inkPen());
    p.setBrush(QColor(240, 130, 150));
    p.drawRect(QRectF(-4, -11, 8, 14));
    p.setBrush(QColor(235, 235, 245));
    p.drawRect(QRectF(-4, 3, 8, 7));
    p.restore();
}

void paintHelpReference(QPainter &p)
{
    p.setPen(inkPen());
    p.setBrush(Paper);
    p.drawRect(QRectF(8.5, 5.5, 19, 23));
    p.setBrush(QColor(40, 100, 160));
    // The cover is the same size as the pages but 3 units left and 2 up, so only a strip of paper
    // shows at the right and bottom.
    p.drawRect(QRectF(5.5, 3.5, 19, 23));
    p.setPen(QPen(QColor(255, 255, 255, 200), 1.2));
    p.drawLine(QPointF(9, 9), QPointF(21, 9));
    p.drawLine(QPointF(9, 12), QPointF(18, 12));
    p.setPen(QPen(QColor(25, 70, 120), 1.6));
    p.drawLine(QPointF(7.5, 4.5), QPointF(7.5, 25.5));
}

void paintHelpAbout(QPainter &p)
{
    p.setPen(inkPen());
    p.setBrush(QColor(40, 110, 200));
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 9.5), 2.2, 2.2);
    p.drawRoundedRect(QRectF(14, 13.5, 4, 11), 1, 1);
}

// Three clusters of individuals in three colours.
void paintProgramIcon(QPainter &p)
{
    p.setPen(inkPen());
    p.setBrush(QColor(245, 245, 238));
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 5, 5);
    const struct
    {
        QPointF centre;
        QColor colour;
    } clusters[] = {{{10.5, 11}, QColor(220, 60, 60)}, {{21.5, 11.5}, QColor(50, 110, 210)},
                    {{16, 21.5}, QColor(60, 165, 80)}};
    // One pattern of six dots serves all three clusters, moved to each centre: the second dot of
    // the first cluster lands at (7.1, 12.8).
    const QPointF offsets[] = {{0, 0}, {-3.4, 1.8}, {3.2, 2}, {0.2, -3.6}, {-2.6, -2.4}, {2.8, -2.2}};
    p.setPen(QPen(Ink, 0.5));
    for (const auto &c : clusters) {
        p.setBrush(c.colour);
        for (const QPointF &o : offsets)
            p.drawEllipse(c.centre + o, 1.6, 1.6);
    }
}

bool writeIcon(const QString &folder, const QString &name, int size, const std::function<void(QPainter &)> &paint)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared; transparent keeps whatever the
    // drawing leaves bare see-through.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the grid to the image, so paint must run after this: size 16 gives a factor of 0.5,
    // size 256 a factor of 8.
    p.scale(size / 32.0, size / 32.0);
    paint(p);
    p.end();
    const QString path = folder + "/" + name;
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The drawing is made in a 32 x 32 grid; the SVG keeps that grid as its view
// box, so it scales as the PNGs do.
bool writeSvgIcon(const QString &path, const QString &title, const std::function<void(QPainter &)> &paint)
{
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setSize(QSize(32, 32));
    generator.setViewBox(QRect(0, 0, 32, 32));
    generator.setTitle(title);
    QPainter p;
    // Opening the output here rather than in the painter's constructor lets a failure be reported
    // before anything is drawn.
    if (!p.begin(&generator)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return p.end();
}

// <folder>/<n>x<n>/apps/kelmara.png and <folder>/scalable/apps/kelmara.svg,
// the layout of a freedesktop.org icon theme.
bool writeThemeIcons(const QString &folder)
{
    bool ok = true;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        // Having ok last means a failed size does not stop the others from being written, while a
        // folder that cannot be made skips its own icon.
        ok = QDir().mkpath(apps) && writeIcon(apps, "kelmara.png", size, paintProgramIcon) && ok;
    }
    const QString scalable = folder + "/scalable/apps";
    ok = QDir().mkpath(scalable) && writeSvgIcon(scalable + "/kelmara.svg", "KELMARA GUI", paintProgramIcon) && ok;
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt removes the options it recognises from argc and argv, so the arguments are counted only
    // after this.
    QGuiApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--hicolor") == 0)
        return writeThemeIcons(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    if (argc != 2) {
        std::fprintf(stderr, "usage: paint_icons <folder>\n       paint_icons --hicolor <theme folder>\n");
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    // A new image needs a paint function and a row here; the loop below writes each at 32 pixels,
    // one per grid unit.
    const std::pair<const char *, void (*)(QPainter &)> icons[] = {
        {"filedata.png", paintFileData},         {"filenew.png", paintFileNew},
        {"fileopen.png", paintFileOpen},         {"fileclose.png", paintFileClose},
        {"filesave.png", paintFileSave},         {"filegraph.png", paintFileGraph},
        {"filetext.png", paintFileText},         {"filequit.png", paintFileQuit},
        {"projectrun.png", paintProjectRun},     {"projectabort.png", paintProjectAbort},
        {"viewclear.png", paintViewClear},       {"helpreference.png", paintHelpReference},
        {"helpabout.png", paintHelpAbout},
        {"projectruns.png", paintProjectRuns},   {"projectchoosek.png", paintProjectChooseK},
        {"projectbarplot.png", paintProjectBarPlot},
    };
    bool ok = true;
    for (const auto &[name, paint] : icons)
        ok = writeIcon(folder, name, 32, paint) && ok;
    ok = writeIcon(folder, "kelmara.png", 64, paintProgramIcon) && ok;
    return ok ? 0 : 1;
}
