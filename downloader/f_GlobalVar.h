#pragma once
// Process-wide objects of the downloader.
#include "f_Logger.h"

// The logger every part of the program writes to; created at start-up
// (InitGlobalLogger) before any window exists.
TLogger* GlobalLogger();
void InitGlobalLogger(const QString& ALogDir = QString());
