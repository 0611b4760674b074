/*
 * Backs the online-application pages. It reads the demo bureau's application list from a JSON
 * resource, filters it by the current taxpayer's djxh, and joins each attachment slot with the
 * file count kept in the local database. The page actions find the matching application and launch
 * the attachment-library or receipt-view module with arguments drawn from it. A service handed out
 * through the factory deletes attachment records and files and recounts the slot. Attachment,
 * receipt and temporary paths are built under the local data folder, and names are checked before
 * they join a path.
 */
#include "Tamb.TaxApply.h"

#include "Tamb.App.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.Module.h"
#include "Tamb.TaxApply.Actions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {
// Creates the folder on every call so callers can write into it straight away; the result of
// mkpath is not checked.
QString DataPath(const QString& sub) {
    const QString path = TApp::GetLocalDataDir() + sub;
    QDir().mkpath(path);
    return path;
}

// Implements ITaxApplyService, taking its database from TBaseService's GetPersister.
class TTaxApplyService final : public ITaxApplyService, public TBaseService {
public:
    // Ids that are unknown or belong to another application or slot find no row and are skipped. A
    // repeated id finds nothing the second time, so only this slot's existing records are deleted.
    void RemoveAttachmentFiles(int AApplyId, const QString& AAttachmentNo,
                               const QStringList& AFileIds) override {
        if (AFileIds.isEmpty())
            return;
        const QString folder = TTaxApplyUtils::AttachmentFolder(AApplyId, AAttachmentNo);
        TPersister& p = GetPersister();
        QStringList names;
        {
            // The deletes and the slot's recount all run inside this one transaction, which is
            // committed only after the last of them.
            TTransaction t(p);
            for (const QString& id : AFileIds) {
                // The select and the delete share one key, so the delete removes exactly the
                // record whose file name was just collected.
                const QVariantList key{id, AApplyId, AAttachmentNo};
                auto ds = p.Query(QStringLiteral("SELECT file_name FROM t_apply_attachment_files "
                                                 "WHERE id = :1 AND apply_id = :2 AND attachment_no = :3"),
                                  key);
                if (ds->Eof())
                    continue;
                // Names are gathered now because the records are gone by the time files are
                // removed after the commit.
                names << ds->Fields(0).AsString();
                p.ExecuteNoneQuery(QStringLiteral("DELETE FROM t_apply_attachment_files "
                                                  "WHERE id = :1 AND apply_id = :2 AND attachment_no = :3"),
                                   key);
            }
            // The slot's figures follow what is left in it.
            p.ExecuteNoneQuery(
                QStringLiteral(
                    "UPDATE t_apply_attachments SET "
                    "file_count = (SELECT COUNT(1) FROM t_apply_attachment_files WHERE apply_id = :1 AND "
                    "attachment_no = :2), "
                    "total_size = (SELECT COALESCE(SUM(file_size), 0) FROM t_apply_attachment_files WHERE "
                    "apply_id = :1 AND attachment_no = :2) "
                    "WHERE apply_id = :1 AND no = :2"),
                QVariantList{AApplyId, AAttachmentNo});
            t.Commit();
        }
        // Files go once their records are gone for good; a file another
        // record still names stays.
        for (const QString& name : std::as_const(names)) {
            // A stored name that carries a separator, "." or ".." is left alone, so nothing
            // outside the slot folder is removed.
            if (!TTaxApplyUtils::IsPlainFileName(name))
                continue;
            // Counts the slot's remaining records that still name the file. If two records share
            // "a.pdf" and one is deleted, users is 1 and the file stays.
            const int users =
                p.Query(QStringLiteral("SELECT COUNT(1) FROM t_apply_attachment_files "
                                       "WHERE apply_id = :1 AND attachment_no = :2 AND file_name = :3"),
                        QVariantList{AApplyId, AAttachmentNo, name})
                    ->Fields(0)
                    .AsInteger();
            // The result of remove is not checked, so a failed removal leaves the file on disk
            // without notice.
            if (users == 0)
                QFile::remove(folder + QLatin1Char('/') + name);
        }
    }
};

// The demo bureau's applications, made from the demo world at build time.
QJsonArray LoadApplications() {
    // A missing or unreadable file yields an empty array, so no applications are listed or found.
    QFile f(TTambApp::GetRootPath() + QStringLiteral("/resources/apply/demo/applications.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // At most 4 MiB is read, and a longer file is cut off. Text that does not parse, or a top
    // level that is not an array, also gives an empty array.
    return QJsonDocument::fromJson(f.read(4 * 1024 * 1024)).array();
}

// Both applyId and djxh must match, so an id belonging to another taxpayer is treated as not found
// and throws.
QJsonObject FindApplication(int AApplyId) {
    const QString djxh = TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh;
    for (const QJsonValue& v : LoadApplications()) {
        const QJsonObject a = v.toObject();
        if (a.value(QStringLiteral("applyId")).toInt() == AApplyId &&
            a.value(QStringLiteral("djxh")).toString() == djxh)
            return a;
    }
    throw ETambException(QStringLiteral("找不到申请[%1]").arg(AApplyId));
}

// One to 64 ASCII letters, digits or underscores, so the value cannot bring '/', '.' or '..' into
// the file names built from it.
bool IsCode(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    return re.match(s).hasMatch();
}
} // namespace

// Returns a maker only for ITaxApplyService and nullptr for any other interface. Each call of the
// maker creates a new service.
std::function<std::shared_ptr<void>()> TambTaxApplyServiceFactory(std::type_index iface) {
    if (iface == std::type_index(typeid(ITaxApplyService)))
        return [] {
            std::shared_ptr<ITaxApplyService> p = std::make_shared<TTaxApplyService>();
            return std::static_pointer_cast<void>(p);
        };
    return nullptr;
}

// Rejects empty, "." and "..", and anything with a slash, backslash or NUL: "a.pdf" passes, "../a"
// fails.
bool TTaxApplyUtils::IsPlainFileName(const QString& AName) {
    return !AName.isEmpty() && AName != QLatin1String(".") && AName != QLatin1String("..") &&
           !AName.contains(QLatin1Char('/')) && !AName.contains(QLatin1Char('\\')) &&
           !AName.contains(QChar(0));
}

// An empty number is allowed and yields the application's folder with a trailing slash. (12,
// "A01") gives ".../apply/data/attachment/12/A01". Unlike the other folders, this one is not
// created here.
QString TTaxApplyUtils::AttachmentFolder(int AApplyId, const QString& AAttachmentNo) {
    if (!AAttachmentNo.isEmpty() && !IsPlainFileName(AAttachmentNo))
        throw ETambException(QStringLiteral("附列资料编号[%1]无效").arg(AAttachmentNo));
    return TApp::GetLocalDataDir() + QStringLiteral("/apply/data/attachment/") + QString::number(AApplyId) +
           QLatin1Char('/') + AAttachmentNo;
}

QString TTaxApplyUtils::TempFolder() {
    return DataPath(QStringLiteral("/temp"));
}

QString TTaxApplyUtils::ReceiptFolder() {
    return DataPath(QStringLiteral("/apply/receipts"));
}

TTaxApplyAttachmentReposBaseForm::TTaxApplyAttachmentReposBaseForm(QWidget* parent) : TTambSkinForm(parent) {}

// InitializeForm runs before GetTitle, and an empty title leaves the window's current one in
// place.
void TTaxApplyAttachmentReposBaseForm::Initialize() {
    InitializeForm();
    const QString title = GetTitle();
    if (!title.isEmpty())
        setWindowTitle(title);
}

// ---- page actions --------------------------------------------------------

QString THostTaxApplyActions::GetApplications() {
    // With no current taxpayer, djxh is empty and every application is skipped, so the result is
    // "[]".
    const QString djxh = TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh;
    TPersister& p = TDatabase::Default()->Persister();
    QJsonArray out;
    for (const QJsonValue& v : LoadApplications()) {
        QJsonObject a = v.toObject();
        if (djxh.isEmpty() || a.value(QStringLiteral("djxh")).toString() != djxh)
            continue;
        const int applyId = a.value(QStringLiteral("applyId")).toInt();
        QJsonArray slotList;
        for (const QJsonValue& s : a.value(QStringLiteral("attachments")).toArray()) {
            QJsonObject slot = s.toObject();
            // One query per slot. A slot with no row in t_apply_attachments is reported with
            // fileCount 0.
            auto ds = p.Query(
                QStringLiteral("SELECT file_count FROM t_apply_attachments WHERE apply_id = :1 AND no = :2"),
                QVariantList{applyId, slot.value(QStringLiteral("no")).toString()});
            slot.insert(QStringLiteral("fileCount"), ds->Eof() ? 0 : ds->Fields(0).AsInteger());
            slotList.append(slot);
        }
        // Replaces the slot array with the copies that carry fileCount.
        a.insert(QStringLiteral("attachments"), slotList);
        out.append(a);
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact));
}

void THostTaxApplyActions::OpenAttachmentRepository(int AApplyId, const QString& AAttachmentNo) {
    // Throws when the current taxpayer has no application with this id.
    const QJsonObject a = FindApplication(AApplyId);
    for (const QJsonValue& v : a.value(QStringLiteral("attachments")).toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value(QStringLiteral("no")).toString() != AAttachmentNo)
            continue;
        const QString code = s.value(QStringLiteral("resourceId")).toString();
        // A form document goes along only when the slot asks for generation and its resourceId
        // passes IsCode. Otherwise generate is false and the path is empty. For example, "F_01"
        // gives ".../resources/apply/forms/F_01.xlsx".
        const bool generate = s.value(QStringLiteral("generate")).toBool() && IsCode(code);
        const QString document = generate
                                     ? TTambApp::GetRootPath() + QStringLiteral("/resources/apply/forms/") +
                                           code + QStringLiteral(".xlsx")
                                     : QString();
        // The module receives, in this order: apply id, slot number, slot name, sqdbz, resource
        // code, generate flag and form path.
        ModuleLauncher().LaunchWithArgs(
            QStringLiteral("ModuleApplyAttachmentRepos"),
            QVariantList{AApplyId, AAttachmentNo, s.value(QStringLiteral("name")).toString(),
                         a.value(QStringLiteral("sqdbz")).toString(), code, generate, document});
        // Only the first slot with a matching number is opened.
        return;
    }
    // The application exists but has no slot with this number.
    throw ETambException(QStringLiteral("申请[%1]没有附列资料[%2]").arg(AApplyId).arg(AAttachmentNo));
}

void THostTaxApplyActions::OpenReceipt(int AApplyId) {
    const QJsonObject r = FindApplication(AApplyId).value(QStringLiteral("receipt")).toObject();
    const QString id = r.value(QStringLiteral("id")).toString();
    // A missing or empty receipt id fails IsCode and is reported as no receipt yet.
    if (!IsCode(id))
        throw ETambException(QStringLiteral("该申请尚无回执"));
    // The bureau's archive, fetched once into the receipt folder.
    const QString archive = TTaxApplyUtils::ReceiptFolder() + QLatin1Char('/') + id + QStringLiteral(".zip");
    // An archive already in the receipt folder is reused as it is and never fetched again.
    if (!QFileInfo::exists(archive)) {
        const QString source = TTambApp::GetRootPath() + QStringLiteral("/resources/apply/demo/receipts/") +
                               id + QStringLiteral(".zip");
        // The copy fails when the source is missing, since the destination was just found absent.
        if (!QFile::copy(source, archive))
            throw ETambException(QStringLiteral("下载回执文件失败"));
        // Limits the copy to owner read and write; the result is not checked.
        QFile(archive).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // The view receives the archive path, the receipt id and the receipt's name.
    ModuleLauncher().LaunchWithArgs(QStringLiteral("ModuleApplyReceiptView"),
                                    QVariantList{archive, id, r.value(QStringLiteral("name")).toString()});
}
