#include "app/single_instance.h"

#include <unistd.h>

#include <QDir>

namespace mirrowin {

QString TSingleInstance::LockFilePath() {
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("%1-%2.lock").arg(QLatin1String(kName)).arg(::getuid()));
}

bool TSingleInstance::Acquire() {
    Lock = std::make_unique<QLockFile>(LockFilePath());
    // The lock lives as long as the program; only a dead owner makes it stale, never its age.
    Lock->setStaleLockTime(0);
    if (Lock->tryLock(0)) return true;
    Lock.reset();
    return false;
}

}  // namespace mirrowin
