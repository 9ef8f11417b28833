#pragma once

#include <QString>
#include <QUrl>

namespace AppInfo {

// Shown by the About box and sent to the update page.
inline constexpr char version[] = "1.0.5.2";
// The one place that names the program's web host: the update page and the About box's links.
inline constexpr char webHost[] = "https://velmora.example";
inline constexpr char organisationDomain[] = "velmora.example";

// The name the update page knows this platform's download by.
inline QString updateOs()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("win32");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("mac");
#else
    return QStringLiteral("linux");
#endif
}

inline QUrl updateAddress()
{
    return QUrl(QString::fromLatin1(webHost) + QStringLiteral("/update/?")
                + QStringLiteral("os=%1&version=%2").arg(updateOs(), QString::fromLatin1(version)));
}

} // namespace AppInfo
