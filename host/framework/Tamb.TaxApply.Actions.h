#pragma once
// The host's online-application page actions, "apply" on the pages of the
// online tax home: the current taxpayer's applications and the windows of
// their attachments and receipts.
#include "Tamb.Core.h"

#include <QObject>

class THostTaxApplyActions : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE THostTaxApplyActions() = default;

    // The current taxpayer's applications as a JSON array; each attachment
    // slot carries its file count.
    Q_INVOKABLE QString GetApplications();
    // Opens the attachment library of one slot; returns after it closed.
    Q_INVOKABLE void OpenAttachmentRepository(int AApplyId, const QString& AAttachmentNo);
    // Fetches the application's receipt archive and opens the receipt view.
    Q_INVOKABLE void OpenReceipt(int AApplyId);
};
