#pragma once

#include <QScrollArea>
#include <QString>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPrinter;
class QScrollBar;

// Shows a chart image; zoom, fit to window and print.
class GraphWindow : public QScrollArea
{
    Q_OBJECT

public:
    explicit GraphWindow(QWidget *parent = nullptr);
    ~GraphWindow() override;
    bool loadFile(const QString &fileName);
    QString currentFile() const;

    // The zoom factor relative to the picture's natural size.
    double zoomFactor() const { return scaleFactor; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private slots:
    void print();
    void zoomIn();
    void zoomOut();
    void normalSize();
    void fitToWindow();

private:
    void createActions();
    void createMenus();
    void updateActions();
    void scaleImage(double factor);
    static void adjustScrollBar(QScrollBar *scrollBar, double factor);

    QLabel *imageLabel;
    double scaleFactor = 1.0;
    // Made at the first Print: setting up the print system takes a noticeable
    // moment, and it keeps the choices made in the print dialog afterwards.
    std::unique_ptr<QPrinter> printer;

    QAction *printAct = nullptr;
    QAction *closeAct = nullptr;
    QAction *zoomInAct = nullptr;
    QAction *zoomOutAct = nullptr;
    QAction *normalSizeAct = nullptr;
    QAction *fitToWindowAct = nullptr;

    QMenu *fileMenu = nullptr;
    QMenu *viewMenu = nullptr;

    QString curFile;
};
