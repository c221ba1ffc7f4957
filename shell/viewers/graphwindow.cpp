/*
 * Shows an image in a label inside a scroll area and zooms by resizing that label. Loading,
 * zooming and the fit switch all end by recomputing which actions are enabled from two pieces of
 * state, the scale factor and the fit action's check mark. Printing uses the label's unscaled
 * pixmap, so the zoom on screen does not change the page. The constructor creates the actions
 * before the menus, because the menus take them in.
 */
#include "viewers/graphwindow.h"

#include <QAction>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>

#include "common/inputfile.h"

GraphWindow::GraphWindow(QWidget *parent) : QScrollArea(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(":/images/filegraph.png"));

    imageLabel = new QLabel;
    imageLabel->setBackgroundRole(QPalette::Base);
    // The label stretches its pixmap to its own size, and the ignored size policy lets the scroll
    // area shrink it below the picture's size. Both are needed for fit to window and for zooming
    // by resize.
    imageLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    imageLabel->setScaledContents(true);
    setWidget(imageLabel);

    createActions();
    createMenus();
}

GraphWindow::~GraphWindow() = default;

bool GraphWindow::loadFile(const QString &fileName)
{
    QFile file;
    QString problem;
    QImage image;
    // A failed open leaves the image null just as a failed decode does, so the one test below
    // covers both. The picture shown before, its title and its path then stay as they were.
    if (inputfile::open(file, fileName, inputfile::kImageBytes, &problem))
        image.load(&file, nullptr);
    if (image.isNull()) {
        QMessageBox::warning(this, tr("KELMARA GUI"), inputfile::cannotLoad(tr("graph file"), fileName, problem));
        return false;
    }

    imageLabel->setPixmap(QPixmap::fromImage(image));
    // Must be set before updateActions(), which reads it to decide the zoom limits.
    scaleFactor = 1.0;
    printAct->setEnabled(true);
    fitToWindowAct->setEnabled(true);
    updateActions();
    // In fit mode the scroll area controls the label's size, so the natural size is applied only
    // outside it.
    if (!fitToWindowAct->isChecked())
        imageLabel->adjustSize();

    setWindowTitle(fileName);
    curFile = QFileInfo(fileName).canonicalFilePath();
    return true;
}

QString GraphWindow::currentFile() const
{
    return curFile;
}

void GraphWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        viewMenu->exec(event->globalPosition().toPoint());
    else
        QScrollArea::mousePressEvent(event);
}

void GraphWindow::print()
{
    if (!printer)
        printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    QPrintDialog dialog(printer.get(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;

    QPainter painter(printer.get());
    const QRect rect = painter.viewport();
    const QPixmap pixmap = imageLabel->pixmap();
    QSize size = pixmap.size();
    // The largest size of the same shape that fits the page: a 400 x 200 picture on an 800 x 600
    // viewport becomes 800 x 400. With the window set to the pixmap's own rectangle, drawing at 0,
    // 0 in picture coordinates fills exactly that area.
    size.scale(rect.size(), Qt::KeepAspectRatio);
    painter.setViewport(rect.x(), rect.y(), size.width(), size.height());
    painter.setWindow(pixmap.rect());
    painter.drawPixmap(0, 0, pixmap);
}

void GraphWindow::zoomIn()
{
    scaleImage(1.25);
}

void GraphWindow::zoomOut()
{
    // The inverse of 1.25, so one step in and one step out return to the same size.
    scaleImage(0.8);
}

void GraphWindow::normalSize()
{
    imageLabel->adjustSize();
    scaleFactor = 1.0;
    updateActions();
}

void GraphWindow::fitToWindow()
{
    // A checkable action changes its state before it emits triggered, so this is already the new
    // setting. Leaving fit mode goes through normalSize(), since the label would otherwise keep
    // its fitted size while the scale factor said something else.
    const bool fit = fitToWindowAct->isChecked();
    setWidgetResizable(fit);
    if (fit)
        updateActions();
    else
        normalSize();
}

void GraphWindow::createActions()
{
    printAct = new QAction(tr("&Print..."), this);
    printAct->setEnabled(false);
    connect(printAct, &QAction::triggered, this, &GraphWindow::print);

    closeAct = new QAction(tr("&Close"), this);
    connect(closeAct, &QAction::triggered, this, &GraphWindow::close);

    zoomInAct = new QAction(tr("Zoom &In (25%)"), this);
    zoomInAct->setEnabled(false);
    connect(zoomInAct, &QAction::triggered, this, &GraphWindow::zoomIn);

    zoomOutAct = new QAction(tr("Zoom &Out (25%)"), this);
    zoomOutAct->setEnabled(false);
    connect(zoomOutAct, &QAction::triggered, this, &GraphWindow::zoomOut);

    normalSizeAct = new QAction(tr("&Normal Size"), this);
    normalSizeAct->setEnabled(false);
    connect(normalSizeAct, &QAction::triggered, this, &GraphWindow::normalSize);

    fitToWindowAct = new QAction(tr("&Fit to Window"), this);
    fitToWindowAct->setEnabled(false);
    fitToWindowAct->setCheckable(true);
    connect(fitToWindowAct, &QAction::triggered, this, &GraphWindow::fitToWindow);
}

void GraphWindow::createMenus()
{
    fileMenu = new QMenu(tr("&File"), this);
    fileMenu->addAction(printAct);
    fileMenu->addSeparator();
    fileMenu->addAction(closeAct);

    viewMenu = new QMenu(tr("&View"), this);
    viewMenu->addAction(zoomInAct);
    viewMenu->addAction(zoomOutAct);
    viewMenu->addAction(normalSizeAct);
    viewMenu->addSeparator();
    viewMenu->addAction(fitToWindowAct);
    // The window has no menu bar, so the right-click menu is the only way to
    // reach Print and Close.
    viewMenu->addSeparator();
    viewMenu->addMenu(fileMenu);
}

// Zoom is off while the picture fits the window; otherwise each direction
// stops at its limit, and both are open again at natural size.
void GraphWindow::updateActions()
{
    const bool zoomable = !fitToWindowAct->isChecked();
    // The limits are tested before a step, not after it: seven steps in from 1.0 give about 4.77,
    // which still allows an eighth to about 5.96. Likewise 0.21 allows one more step out to about
    // 0.17.
    zoomInAct->setEnabled(zoomable && scaleFactor < 5.0);
    zoomOutAct->setEnabled(zoomable && scaleFactor > 0.2);
    normalSizeAct->setEnabled(zoomable);
}

void GraphWindow::scaleImage(double factor)
{
    scaleFactor *= factor;
    // Computed from the natural size each time, so rounding does not build up over repeated steps.
    const QSize natural = imageLabel->pixmap().size();
    imageLabel->resize(qRound(natural.width() * scaleFactor), qRound(natural.height() * scaleFactor));

    adjustScrollBar(horizontalScrollBar(), factor);
    adjustScrollBar(verticalScrollBar(), factor);
    updateActions();
}

void GraphWindow::adjustScrollBar(QScrollBar *scrollBar, double factor)
{
    // Keeps the middle of the view in place. With value 100, page 200 and factor 1.25 the middle
    // is at 200 and moves to 250, so the new value is 125 + 25 = 150.
    scrollBar->setValue(int(factor * scrollBar->value() + ((factor - 1) * scrollBar->pageStep() * 0.5)));
}
