#pragma once
// The application's title and version, as the main window's caption and the About box show
// them. The numbers come from the project version in the build.

#include <QString>

namespace lumenor {

inline constexpr char ApplicationTitle[] = "Lumenor";
inline constexpr int VersionMajor = LUMENOR_VERSION_MAJOR;
inline constexpr int VersionMinor = LUMENOR_VERSION_MINOR;
inline constexpr int VersionRevision = LUMENOR_VERSION_REVISION;

// "2.0.9"
inline QString versionText()
{
    return QStringLiteral("%1.%2.%3").arg(VersionMajor).arg(VersionMinor).arg(VersionRevision);
}

// "Lumenor  v2.0.9": two blanks before the v.
inline QString mainWindowCaption()
{
    return QString::fromLatin1(ApplicationTitle) + QStringLiteral("  v") + versionText();
}

} // namespace lumenor
