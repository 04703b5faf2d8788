#pragma once

#include <QString>
#include <QUuid>
#include <optional>

// The stores write UUIDs in one canonical form (upper-case, hyphenated, no braces) and
// read either case, so that an id written by hand or by another build still matches.
namespace StorageUuid {

// The canonical form: 8-4-4-4-12 upper-case hexadecimal digits.
QString canonical(const QUuid& id);

// Parses the hyphenated textual form in either case; none for anything else (braces,
// surrounding text, the nil UUID written any other way included).
std::optional<QUuid> parse(const QString& text);

}  // namespace StorageUuid
