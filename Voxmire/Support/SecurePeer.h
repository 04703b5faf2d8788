#pragma once

#include <QUrl>

// The peers the application talks to: HTTPS anywhere, plain HTTP only on this computer.
namespace SecurePeer {
bool accepts(const QUrl& url);
}
