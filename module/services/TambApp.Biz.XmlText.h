#pragma once
// Values placed into the XML request bodies sent to the tax platform. A
// title such as `a<b & "c"` must reach the platform as that text, not break
// the request, so every value is escaped on its way into a template.
#include <QString>
#include <QStringList>

// Element text: &, <, >, " and ' as entities, a carriage return as a
// character reference (a parser would otherwise fold it into a line feed),
// and characters XML cannot carry at all (other control characters, lone
// surrogates, U+FFFE/U+FFFF) left out.
QString XmlEscape(const QString& AText);

// The template with its "%s" markers replaced, in order, by the escaped
// values. Markers beyond the values become empty; values beyond the markers
// are ignored. Nothing in a value is read as a marker.
QString XmlFormat(const QString& ATemplate, const QStringList& AValues);
