/*
 * Broadcasts a set of named numbers as one D-Bus signal, and gives up with false when the session
 * bus is not configured or cannot be reached.
 */
#include "dbus/SessionSignals.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <cstdlib>

namespace dbus {

bool SendNotice(const std::string& name, const std::vector<std::pair<std::string, int32_t>>& values)
{
    // Without an address Qt would fall back to guessing one; no address
    // means no session bus here.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0')
        return false;
    // Qt shares this connection across the process, so later notices reuse it.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QVariantMap payload;
    // Inserting replaces, so the last value of a repeated key is the one sent.
    for (const auto& [key, value] : values)
        payload.insert(QString::fromStdString(key), QVariant::fromValue<qint32>(value));
    QDBusMessage message = QDBusMessage::createSignal(QString::fromLatin1(kNoticePath),
                                                      QString::fromLatin1(kNoticeInterface),
                                                      QString::fromStdString(name));
    message << payload;
    // True means the message was queued, not that a program received it.
    return bus.send(message);
}

} // namespace dbus
