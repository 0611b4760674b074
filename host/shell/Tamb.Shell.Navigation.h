#pragma once
// What the client's navigation offers: the modules the current user's roles
// permit, by title, in the groups a taxpayer looks for them; and the
// taxpayers one can switch to.
#include <QList>
#include <QSet>
#include <QString>

struct TShellNavEntry {
    QString ModuleId;
    QString Title;
    bool Modal = false; // opens as a dialog, not in the frame
};

struct TShellNavGroup {
    QString Title;
    QList<TShellNavEntry> Entries;
};

struct TShellTaxpayerItem {
    QString Id;
    QString Name;
    QString No;
};

namespace TambShell {
// The module every session starts on.
inline const QString kHomeModuleId = QStringLiteral("ModuleOvraHome");

// The groups, in order, with the permitted modules the launcher can open.
// Modules other modules open with their own parameters (notice details,
// the query frame, the bureau's secret prompt) are not offered; permitted
// modules the table does not place go to a last group, in registration
// order. Empty groups are left out.
QList<TShellNavGroup> Navigation(const QSet<QString>& APermitted);
// The module ids the user's roles permit. Raises on a database failure.
QSet<QString> PermittedModules(const QString& AUserId);
// The taxpayers kept on this computer and enabled, by name.
QList<TShellTaxpayerItem> Taxpayers();
} // namespace TambShell
