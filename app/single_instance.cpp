#include "app/single_instance.h"

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace mirrowin {

QString TSingleInstance::LockFilePath() {
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("%1-%2.lock").arg(QLatin1String(kName)).arg(::getuid()));
}

bool TSingleInstance::Acquire() {
    const QString path = LockFilePath();
    Lock = std::make_unique<QLockFile>(path);
    // The lock lives as long as the program; only a dead owner makes it stale, never its age.
    Lock->setStaleLockTime(0);
    if (Lock->tryLock(0)) return true;

    // A lock file that names no owner (a copy died while writing it, or the file was damaged)
    // would otherwise keep every later copy out for good. A live copy writes its name within
    // moments of creating the file, so one that has stayed unreadable for a while is taken
    // over.
    constexpr qint64 kUnreadableForMs = 3000;
    qint64 pid = 0;
    QString host;
    QString app;
    const QFileInfo info(path);
    if (Lock->error() == QLockFile::LockFailedError && !Lock->getLockInfo(&pid, &host, &app) &&
        info.exists() &&
        info.lastModified().msecsTo(QDateTime::currentDateTime()) > kUnreadableForMs) {
        Lock->removeStaleLockFile();
        if (Lock->tryLock(0)) return true;
    }
    Lock.reset();
    return false;
}

}  // namespace mirrowin
