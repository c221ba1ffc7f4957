/*
 * Opens files for the shell by letting the engine's InputFile check the path first and then
 * handing its descriptor to a QFile, so the file that was checked is the very one read.
 */
#include "common/inputfile.h"

#include <QCoreApplication>

#include "io/input_file.h"

namespace inputfile {

bool open(QFile &file, const QString &fileName, quint64 maxBytes, QString *problem, QIODevice::OpenMode extra)
{
    if (problem)
        problem->clear();
    InputFile input(QFile::encodeName(fileName).toStdString(), maxBytes);
    if (!input.Ok()) {
        const std::string message = CannotOpenMessage("", input);
        // "Cannot open file : reason" when there is a reason to give.
        const size_t colon = message.find(": ");
        // Skips the colon and the blank; a message without them leaves problem empty.
        if (problem && colon != std::string::npos)
            *problem = QString::fromStdString(message.substr(colon + 2));
        return false;
    }
    file.setFileName(fileName);
    if (!file.open(input.Fd(), QIODevice::ReadOnly | extra, QFileDevice::AutoCloseHandle))
        return false;
    // Only after QFile has taken over closing the descriptor; on a failed open, input still holds
    // it.
    input.Release();
    return true;
}

QString cannotLoad(const QString &what, const QString &fileName, const QString &problem)
{
    if (problem.isEmpty())
        return QCoreApplication::translate("inputfile", "Cannot load %1 %2!").arg(what, fileName);
    return QCoreApplication::translate("inputfile", "Cannot load %1 %2: %3.").arg(what, fileName, problem);
}

} // namespace inputfile
