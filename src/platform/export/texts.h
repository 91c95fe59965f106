#pragma once

#include <QString>

namespace exporting {

// Every text the writers put in a message or a file of their own, with %1,
// %2 where it names something. The defaults are plain English; a program
// fills in its own language once at start (setTexts), before any thread
// reads them.
struct Texts {
    // why a file could not be written
    QString noSpaceOnDisk = QStringLiteral("no space left on the disk");
    QString noWritePermission = QStringLiteral("no permission to write");
    QString diskReadOnly = QStringLiteral("the disk is read-only");
    QString folderMissing = QStringLiteral("the folder does not exist");
    QString fileInsteadOfFolder = QStringLiteral("a file stands in the path where a folder should be");
    QString folderAtPath = QStringLiteral("there is a folder at this path");
    QString fileNameTooLong = QStringLiteral("the file name is too long");
    QString fileTooLarge = QStringLiteral("the file is too large");
    QString inputOutputError = QStringLiteral("input/output error");
    QString tooManyOpenFiles = QStringLiteral("too many open files");
    QString writeErrorWithCause = QStringLiteral("write error (%1)");
    QString writeError = QStringLiteral("write error");
    QString namedFolderMissing = QStringLiteral("folder \"%1\" does not exist");
    QString notAFolder = QStringLiteral("\"%1\" is not a folder");
    QString fileWriteProtected = QStringLiteral("the file is write-protected");
    QString noWritePermissionInFolder = QStringLiteral("no permission to write in folder \"%1\"");
    QString folderTakesNoFiles = QStringLiteral("no files can be created in folder \"%1\"");
    // the whole message
    QString cannotWriteData = QStringLiteral("Could not write the data: %1");
    QString cannotWriteFile = QStringLiteral("Could not write file \"%1\": %2");
    QString noFileName = QStringLiteral("Could not write the file: no file name given");
    // a workbook sheet of a sheet without a title; %1 is its number
    QString sheetName = QStringLiteral("Sheet%1");
};

const Texts &texts();
// Set once at start, before any thread reads texts().
void setTexts(const Texts &texts);

} // namespace exporting
