#include "harness/desktop/SilentFile.h"

#include "harness/TestSupport.h"

SilentFile::SilentFile() {
    helper_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper_.start(QStringLiteral(FUSE_SILENT_FILE), {mountpoint_.path()});
    ready_ = helper_.waitForReadyRead(10000) && helper_.readLine().trimmed() == "ready";
}

SilentFile::~SilentFile() {
    TestSupport::quitHelper(helper_);
}
