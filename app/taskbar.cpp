/*
 * Puts the launcher entry's Update signal on the session bus, with the desktop entry's URI and a
 * map of progress, visibility and urgency. InitializeTaskbarAPI must succeed first: until Ready is
 * set, SendUpdate returns without storing or sending anything. Every update made while Ready
 * stores its values, so Paused and Normal resend the last fraction, None resets it to 0, and a new
 * value keeps the current urgent flag.
 */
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
    // Clamped into 0..total before dividing, so 7 of 5 sends 1.0 and -3 of 5 sends 0.0.
    SendUpdate(
        static_cast<double>(qBound<qint64>(0, completed, total)) / static_cast<double>(total), true,
        Urgent);
}

void TTaskbar::SetTaskbarProgressState(TTaskbarProgressState state) {
    switch (state) {
        case TTaskbarProgressState::None:
            SendUpdate(0.0, false, false);
            break;
        case TTaskbarProgressState::Paused:
            SendUpdate(Progress, true, true);
            break;
        case TTaskbarProgressState::Normal:
            SendUpdate(Progress, true, false);
            break;
    }
}

void TTaskbar::SendUpdate(double progress, bool visible, bool urgent) {
    if (!Ready) return;
    Progress = progress;
    Visible = visible;
    Urgent = urgent;
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                   QString::fromLatin1(kInterface), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), progress);
    properties.insert(QStringLiteral("progress-visible"), visible);
    properties.insert(QStringLiteral("urgent"), urgent);
    signal << QString::fromLatin1(kAppUri) << properties;
    if (QDBusConnection::sessionBus().send(signal)) ++Sent;
}

}  // namespace mirrowin
