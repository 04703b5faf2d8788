#pragma once

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "harness/desktop/DesktopProgram.h"

// A web browser of the desktop showing one page: Firefox ESR or Chromium with a fresh profile
// of its own, or a GTK 3 window holding a WebKitGTK view (web_page_window). Ended with the
// test.
class WebBrowser {
public:
    enum class Engine { firefox, chromium, webKitGtk };

    // `wayland`: as a native Wayland client (the session must have a compositor); else as an
    // X11 client.
    WebBrowser(Engine engine, const QUrl& page, bool wayland = false);

    // The application id its windows carry.
    static QString appId(Engine engine);
    static const char* nameOf(Engine engine);

    DesktopProgram& program() { return *program_; }
    // Stops the WebKitGTK window's web process, whose page then answers nothing over the
    // accessibility bus while the window itself still does; true once it was found.
    bool stopWebProcess();

private:
    QTemporaryDir profile_;
    std::unique_ptr<DesktopProgram> program_;
};
