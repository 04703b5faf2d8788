#pragma once

#include <QString>

// A byte count in decimal units as file sizes are shown: "Zero KB", "1 byte", "512 bytes",
// "12 KB", "2.1 MB", "5.4 GB" (numbers in the user's locale).
QString formatByteCount(qint64 bytes);
