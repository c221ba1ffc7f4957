// Renders the reference manual from Markdown to PDF at build time, with Qt's
// own text layout, so that no typesetting toolchain is needed.
//
//   kelmara-makemanual <manual.md> <manual.pdf> [<preview folder>]
//
// With a preview folder, every page is also drawn as page-N.png there.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextStream>
#include <QUrl>

#include <cstdio>

static void writePreview(const QTextDocument &source, const QString &folder)
{
    // A4 at 100 dots per inch with 2 cm margins, like the printed pages.
    const QSizeF page(827, 1169);
    const qreal margin = 79;
    std::unique_ptr<QTextDocument> doc(source.clone());
    doc->setPageSize(page);
    doc->setDocumentMargin(margin);
    QDir().mkpath(folder);
    for (int n = 0; n < doc->pageCount(); ++n) {
        QImage image(page.toSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(0, -n * page.height());
        doc->drawContents(&painter, QRectF(QPointF(0, n * page.height()), page));
        painter.end();
        image.save(QStringLiteral("%1/page-%2.png").arg(folder).arg(n + 1));
    }
}

// Pictures are named relative to the manual's folder and keep their pixel
// size in the layout, so a screenshot would run off the page: load each one
// and shrink it to the width of the text, keeping its shape.
static void fitPictures(QTextDocument &doc, const QString &folder, qreal width)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            const QImage image(QDir(folder).filePath(format.name()));
            if (image.isNull())
                continue;
            doc.addResource(QTextDocument::ImageResource, QUrl(format.name()), image);
            if (image.width() <= width)
                continue;
            format.setWidth(width);
            format.setHeight(width * image.height() / image.width());
            QTextCursor cursor(&doc);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
}

int main(int argc, char *argv[])
{
    // A build machine need not have a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "Usage: kelmara-makemanual <manual.md> <manual.pdf> [<preview folder>]\n");
        return 1;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);

    QFile file(input);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "Cannot open file %s\n", argv[1]);
        return 1;
    }
    const QString markdown = QString::fromUtf8(file.readAll());

    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("Liberation Serif"), 11));
    doc.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    // The text of an A4 page with 2 cm margins is about 640 layout pixels wide.
    fitPictures(doc, QFileInfo(input).absolutePath(), 600);

    QPdfWriter writer(output);
    writer.setTitle(QStringLiteral("KELMARA Reference Manual"));
    writer.setCreator(QStringLiteral("kelmara-makemanual"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setResolution(300);
    doc.print(&writer);
    if (!QFileInfo(output).isFile() || QFileInfo(output).size() == 0) {
        std::fprintf(stderr, "Cannot write file %s\n", argv[2]);
        return 1;
    }

    if (argc > 3)
        writePreview(doc, QString::fromLocal8Bit(argv[3]));
    return 0;
}
