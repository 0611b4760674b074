#pragma once
// The host's online tax applications: the attachment store of an
// application, its service, and the base form of the attachment windows.
#include "Tamb.Container.h"
#include "Tamb.UI.SkinForm.h"

#include <QStringList>

// Files of the application attachments and the conversion's scratch file
// live in the local data folder, beside the database that lists them.
class TAMB_API TTaxApplyUtils {
public:
    // <data>/apply/data/attachment/<ApplyId>/<AttachmentNo>. Raises
    // ETambException when the number would leave that folder.
    static QString AttachmentFolder(int AApplyId, const QString& AAttachmentNo);
    // <data>/temp
    static QString TempFolder();
    // <data>/apply/receipts
    static QString ReceiptFolder();
    // True when the name is a plain file name (no folder part, no "..").
    static bool IsPlainFileName(const QString& AName);
};

class TAMB_API ITaxApplyService {
    TAMB_INTERFACE(ITaxApplyService)
public:
    virtual ~ITaxApplyService() = default;
    // Removes the attachment files with these ids from the slot: their
    // records and the slot's count and size in one transaction, then their
    // files (a file another record still names is kept). Ids of other slots
    // are ignored.
    virtual void RemoveAttachmentFiles(int AApplyId, const QString& AAttachmentNo,
                                       const QStringList& AFileIds) = 0;
};

// Base of the attachment library and the receipt view: modal, made by its
// class with the application as owner, true when closed with OK.
class TAMB_API TTaxApplyAttachmentReposBaseForm : public TTambSkinForm {
    Q_OBJECT
public:
    explicit TTaxApplyAttachmentReposBaseForm(QWidget* parent = nullptr);

    // The window title.
    virtual QString GetTitle() const { return QString(); }

protected:
    // Runs after the parameters are set, before the window is shown.
    virtual void InitializeForm() {}
    void Initialize() final;
};
