#include "networkport.h"

#include <QHostAddress>
#include <QUrl>
#include <QUrlQuery>

namespace lumenor {

namespace {
constexpr char Tcp[] = "tcp://";
constexpr char Rfc2217[] = "rfc2217://";
} // namespace

bool isNetworkPortName(const QString &name)
{
    return name.startsWith(QLatin1String(Tcp), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String(Rfc2217), Qt::CaseInsensitive);
}

std::optional<NetworkPortName> parseNetworkPortName(const QString &name, QString *error)
{
    const auto bad = [error, &name](const QString &why) {
        if (error)
            *error = QStringLiteral("bad network port \"%1\": %2 (expected tcp://HOST:PORT or "
                                    "rfc2217://HOST:PORT)")
                         .arg(name, why);
        return std::nullopt;
    };
    if (!isNetworkPortName(name))
        return bad(QStringLiteral("not a network port"));
    const QUrl url(name, QUrl::StrictMode);
    if (!url.isValid())
        return bad(url.errorString());
    NetworkPortName out;
    out.protocol = url.scheme().compare(QLatin1String("rfc2217"), Qt::CaseInsensitive) == 0
                       ? NetworkPortName::Protocol::Rfc2217
                       : NetworkPortName::Protocol::RawTcp;
    out.host = url.host();
    if (out.host.isEmpty())
        return bad(QStringLiteral("no host"));
    if (!url.userInfo().isEmpty() || !url.fragment().isEmpty() ||
        (!url.path().isEmpty() && url.path() != QLatin1String("/")))
        return bad(QStringLiteral("only a host, a port and ?allowance=MS may be given"));
    if (url.port() < 1 || url.port() > 65535)
        return bad(QStringLiteral("no port number 1-65535"));
    out.port = quint16(url.port());
    const QUrlQuery query(url);
    for (const auto &[key, value] : query.queryItems()) {
        if (key != QLatin1String("allowance"))
            return bad(QStringLiteral("unknown setting \"%1\"").arg(key));
        bool ok = false;
        const int ms = value.toInt(&ok);
        if (!ok || ms < 0 || ms > int(NetworkAllowanceMost.count()))
            return bad(
                QStringLiteral("allowance must be 0-%1 ms").arg(NetworkAllowanceMost.count()));
        out.allowance = std::chrono::milliseconds(ms);
    }
    return out;
}

} // namespace lumenor
