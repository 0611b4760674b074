#pragma once
// Blanking secrets in text bound for the trace log. Private to the host
// library.
#include <QByteArray>
#include <QString>
#include <QStringView>

// The longest text of one exchange the trace log keeps, in characters.
inline constexpr qsizetype TambMaxLogged = 4000;

// The text cut to TambMaxLogged characters, then every value held under a
// secret name blanked as "***". Read by structure in one pass that is linear
// in the cut length: XML element texts and attribute values, JSON values
// (escapes decoded, nested values included), and name=value or name: value
// pairs of other text. Text cut in the middle of a secret loses the rest.
QString TambRedactForLog(QStringView text);
// The same for a reply as received: only its start is decoded (as UTF-8).
QString TambRedactForLog(const QByteArray& bytes);

// The whole text with its secrets blanked, uncut; linear in its length.
QString TambRedactSecrets(QStringView text);

// Whether a name (element, attribute, JSON member, form field) holds a
// secret: passwords, keys, tokens, signatures and the time stamps signed
// with them, session tickets.
bool TambIsSecretName(QStringView name);
