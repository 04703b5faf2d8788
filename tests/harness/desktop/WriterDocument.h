#pragma once

#include <QString>
#include <QTemporaryDir>

#include "Platform/TextInput/X11Workspace.h"
#include "harness/desktop/DesktopProgram.h"

class XTestKeyboard;

// LibreOffice Writer on a new empty document, with a profile of its own, through one of its
// X11 toolkits: "gtk3" (on the accessibility bus) or "gen" (plain X11, off the bus). Its
// document canvas announces no focus of its own.
class WriterDocument {
public:
    explicit WriterDocument(const QString& toolkit);

    // Waits until its document window is the active window (its toolkits name the
    // application differently). A first start on a new profile restarts itself and takes long.
    bool waitUntilFrontmost();
    // The document's whole text, as select-all and copy put it on the clipboard; empty when
    // nothing came.
    QString text(XTestKeyboard& keyboard);

private:
    QTemporaryDir profile_;
    X11Workspace workspace_;
    DesktopProgram program_;
};
