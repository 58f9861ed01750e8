#include "app/taskbar.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace mirrowin {

bool TTaskbar::InitializeTaskbarAPI() {
    Ready = QDBusConnection::sessionBus().isConnected();
    return Ready;
}

void TTaskbar::SetTaskbarProgressValue(qint64 completed, qint64 total) {
    if (total <= 0) return;
    SendUpdate(
        static_cast<double>(qBound<qint64>(0, completed, total)) / static_cast<double>(total),
        true);
}

void TTaskbar::SetTaskbarProgressState(TTaskbarProgressState state) {
    switch (state) {
        case TTaskbarProgressState::None:
            SendUpdate(0.0, false);
            break;
    }
}

void TTaskbar::SendUpdate(double progress, bool visible) {
    if (!Ready) return;
    Visible = visible;
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                   QString::fromLatin1(kInterface), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), progress);
    properties.insert(QStringLiteral("progress-visible"), visible);
    signal << QString::fromLatin1(kAppUri) << properties;
    if (QDBusConnection::sessionBus().send(signal)) ++Sent;
}

}  // namespace mirrowin
