#pragma once
// Opening a file the shell reads, through the same check as the engine's
// and the study library's readers: only a regular file (a named pipe would
// block the window until a writer comes, a device such as /dev/zero would
// fill the memory), and no larger than what the window can show.

#include <QFile>
#include <QString>

namespace inputfile {

// Largest sizes the shell takes in whole, by what it does with them.
constexpr quint64 kTextWindowBytes = quint64{128} << 20;  // a text window (TR.txt, Run.txt, ...)
constexpr quint64 kDataWindowBytes = quint64{512} << 20;  // a data file shown as a table
constexpr quint64 kImageBytes = quint64{256} << 20;       // a chart
constexpr quint64 kSmallFileBytes = quint64{16} << 20;    // a run record, AL.txt, a project file

// Opens file (named fileName) for reading with the extra flags (Text) when
// the path names a regular file of at most maxBytes (0: any size). False
// when it does not, with *problem (if given) empty for a path that names
// nothing, cannot be read or is a folder (the windows' plain "Cannot load"
// message), else the reason: "not a regular file", "larger than 128 MiB".
bool open(QFile &file, const QString &fileName, quint64 maxBytes, QString *problem = nullptr,
          QIODevice::OpenMode extra = QIODevice::NotOpen);

// The window's message for a file it cannot load: "Cannot load text file
// F!" or, with a reason, "Cannot load text file F: not a regular file."
QString cannotLoad(const QString &what, const QString &fileName, const QString &problem);

} // namespace inputfile
