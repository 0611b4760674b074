#pragma once
// The host's resource packages: folders under <install>/resources, one per
// package, addressed by keys of the form "PACKAGE@PATH"
// ("misc@script/stb/integration.js", "misc@/html/commHome.html").
#include "Tamb.Core.h"

#include <QByteArray>

class TAMB_API TResourceRepository {
public:
    // The file a key names, or an empty text when the key is malformed or its
    // path would leave the package folder ("..", backslashes, a package name
    // that is not a plain word). The file need not exist.
    static QString ResolvePath(const QString& AKey);
    // The package folder of a key's package name; empty when the name is not
    // a plain word.
    static QString PackageDir(const QString& APackage);
    // The contents of the resource. Raises ETambException when the key is
    // refused, the file is missing or it resolves (through links) outside its
    // package.
    static QByteArray GetBytes(const QString& AKey);
    // GetBytes read as UTF-8 text.
    static QString GetString(const QString& AKey);
};
