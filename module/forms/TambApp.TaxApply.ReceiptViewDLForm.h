#pragma once
// Shows the receipt PDF of an online application, unpacked from the
// receipt archive the bureau returned; prints it or saves a copy.
#include "Tamb.TaxApply.h"

#include <QStringList>

class QTimer;
class QToolButton;
class TPdfReaderControl;

class TReceiptViewDLForm : public TTaxApplyAttachmentReposBaseForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleApplyReceiptView\",title:\"在线办税回执查看模块\"}")
public:
    Q_INVOKABLE explicit TReceiptViewDLForm(QWidget* parent = nullptr);
    ~TReceiptViewDLForm() override;

    // Parameters: archive path, receipt id, receipt name.
    static bool DoModal(const QVariantList& AParameters);
    QString GetTitle() const override { return FTitle; }

    QToolButton* btnExit;
    QToolButton* btnSave;
    QToolButton* btnPrint;
    QTimer* Timer1;

    void btnExitClick();
    void btnSaveClick();
    void btnPrintClick();

    TPdfReaderControl* Reader() const { return FPDFReader; }
    const QString& ShowFile() const { return FShowFile; }
    const QStringList& Files() const { return Ffiles; }

protected:
    void InitializeForm() override;
    void Finalize() override;

private:
    void FormCreate();

    QVariant FParameters;
    QString FArchive;
    QString FReceiptId;
    QString FDzbzdszlMc;
    QString FShowFile;
    QStringList Ffiles;
    TPdfReaderControl* FPDFReader = nullptr;
    bool FIsCreate = false;
    QString FTitle;
    QWidget* FBody;
};
