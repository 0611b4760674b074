#pragma once
// What the attachment library and the receipt view share: their PDF reader
// and how they copy files.
#include "Tamb.Core.h"

class QWidget;
class TPdfReaderControl;

namespace TaxApplyForms {
// Creates the reader filling APanel. When the reader is not installed the
// user is told and its download page opens; any other failure is shown.
// Null when there is no reader.
TPdfReaderControl* CreateReader(QWidget* APanel);
// Copies a file so that ATarget is replaced only by a complete copy.
bool CopyFileReplacing(const QString& ASource, const QString& ATarget);
} // namespace TaxApplyForms
