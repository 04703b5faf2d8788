#pragma once

#include <QString>

// A byte count as a file manager shows it, in decimal units: "656.4 MB", "1.31 GB".
QString byteCountText(qint64 bytes);
