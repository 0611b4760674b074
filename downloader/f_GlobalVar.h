#pragma once
// Process-wide objects of the downloader.
#include "f_Logger.h"

#include <QStringList>

// The logger every part of the program writes to; created at start-up
// (StartGlobalLogger) before any window exists.
TLogger* GlobalLogger();
// A logger in ALogDir as given, or (empty) in the program folder's Marlinsk/Log/.
void InitGlobalLogger(const QString& ALogDir = QString());
// Drops the logger and the chosen data folder.
void DoneGlobalLogger();

// The folders that may hold Marlinsk/ (the installer and its Log/), in order
// of preference: the program's own folder, then the user's data folder
// (XDG_DATA_HOME, ~/.local/share). Each ends in "/".
QStringList DataFolderBases();
// The Marlinsk/ folder StartGlobalLogger settled on (with a trailing "/"),
// empty before.
QString DataFolder();

// Program start: the logger goes into Marlinsk/Log/ of the first base whose
// folders can be made and written; settling on a later one is noted in the
// log. When none can, the message box shows the logger's error and the
// result is false.
bool StartGlobalLogger(const QStringList& ABases = DataFolderBases());
