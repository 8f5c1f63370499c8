// lumenor-mqtt: one bridge's bus on an MQTT broker. The process around the gateway: the
// command line, the password file, the serial port held for the whole run, the simulated
// bridge of --simulate, and SIGTERM/SIGINT/SIGHUP ending it cleanly.

#include "bridge/bridgelink.h"
#include "bridge/portobject.h"
#include "core/qtplatform.h"
#include "core/stopsignals.h"
#include "core/systemclock.h"
#include "core/version.h"
#include "dali/traffic.h"
#include "gateway.h"
#include "mosquittoclient.h"
#include "options.h"

#ifdef LUMENOR_WITH_SIMULATOR
#include "sim/simulator.h"
#endif

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cstdio>

using namespace lumenor;
using namespace lumenor::mqtt;

namespace {

// ExitUsage covers what is wrong with the options or the files they name, and a client that cannot
// be set up. ExitFailed covers a simulator that does not start and an event loop that ends with a
// nonzero status.
constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

void report(const QString &line)
{
    std::fputs(("lumenor-mqtt: " + line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// The link's log: its port failure lines, each reason once until it changes, on stderr.
class StderrLog : public StackLog
{
public:
    void AddToStack(const QString &line) override
    {
        // Dropped without touching m_last, so the same reason before and after this line still
        // counts as a repeat.
        if (line == QLatin1String(PortFailureLine))
            return;
        // Only the text after the first two spaces is compared: "abc  xyz" gives "xyz", so a
        // changing front part does not make an old reason look new.
        const QString detail = line.mid(line.indexOf(QLatin1String("  ")) + 2);
        if (detail == m_last)
            return;
        m_last = detail;
        report(QStringLiteral("port %1").arg(detail));
    }

private:
    // Holds just the latest reason, so reasons coming as A, B, A are reported three times.
    QString m_last;
};

// A secret that other users may read, said once, as ssh does for its keys (it is still used:
// the file may be shared on purpose, and refusing would stop a running service at an upgrade).
void warnIfReadableByOthers(const QString &option, const QString &path)
{
    const QFile::Permissions others = QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions mode = QFileInfo(path).permissions();
    if (mode & others)
        report(QStringLiteral("warning: %1 %2 is readable by other users (%3); chmod 600 it")
                   .arg(option, path,
                        (mode & QFile::ReadOther) ? QStringLiteral("everyone")
                                                  : QStringLiteral("its group")));
}

// The password file's first line; the file is never echoed, its content never logged.
std::optional<QByteArray> readPassword(const QString &path, QString *error)
{
    QFile file(path);
    // Checked before opening, so a missing path, a directory or a pipe gets this plain message and
    // open() only has to explain the other failures.
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("--password-file %1: not a readable file").arg(path);
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("--password-file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // The line end is looked for in these first 4096 bytes; an empty file gives an empty password,
    // not an error.
    QByteArray password = file.read(4096);
    const qsizetype newline = password.indexOf('\n');
    if (newline >= 0)
        password.truncate(newline);
    // A file with CRLF line ends leaves "abc\r" after the cut at the newline; the carriage return
    // must not become part of the password.
    if (password.endsWith('\r'))
        password.chop(1);
    return password;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumenor-mqtt"));
    QCoreApplication::setApplicationVersion(versionText());

    const auto parsed = parseOptions(app.arguments().mid(1), PortMap::fromSystem().device(1));
    if (const QString *error = std::get_if<QString>(&parsed)) {
        report(*error);
        return ExitUsage;
    }
    const Options &options = std::get<Options>(parsed);
    if (options.help) {
        std::fputs(usageText().toLocal8Bit().constData(), stdout);
        return ExitDone;
    }
    if (options.version) {
        std::printf("lumenor-mqtt %s\n", qPrintable(versionText()));
        return ExitDone;
    }

    BrokerSettings broker;
    broker.host = options.brokerHost;
    broker.port = options.brokerPort;
    broker.username = options.username;
    if (!options.passwordFile.isEmpty()) {
        QString error;
        std::optional<QByteArray> password = readPassword(options.passwordFile, &error);
        if (!password) {
            report(error);
            return ExitUsage;
        }
        broker.password = *password;
        password->fill('\0');
        warnIfReadableByOthers(QStringLiteral("--password-file"), options.passwordFile);
    }
    for (const auto &[option, path] : {std::pair{QStringLiteral("--cafile"), options.cafile},
                                       std::pair{QStringLiteral("--cert"), options.certfile},
                                       std::pair{QStringLiteral("--key"), options.keyfile}}) {
        if (!path.isEmpty() && !(QFileInfo(path).isFile() && QFileInfo(path).isReadable())) {
            report(QStringLiteral("%1 %2: not a readable file").arg(option, path));
            return ExitUsage;
        }
    }
    if (!options.keyfile.isEmpty())
        warnIfReadableByOthers(QStringLiteral("--key"), options.keyfile);
    broker.cafile = options.cafile;
    broker.certfile = options.certfile;
    broker.keyfile = options.keyfile;

    QString device = options.device;
    if (options.simulate) {
#ifdef LUMENOR_WITH_SIMULATOR
        static auto *simulator = new sim::Simulator(sim::Installation::defaultInstallation());
        QString error;
        if (!simulator->start(&error)) {
            report(QStringLiteral("the simulated bridge could not be started: %1").arg(error));
            return ExitFailed;
        }
        device = simulator->slavePath();
#else
        report(QStringLiteral("--simulate: this build has no simulated bridge"));
        return ExitUsage;
#endif
    }

    const GatewaySettings &settings = options;
    broker.clientId = QStringLiteral("lumenor-mqtt-%1").arg(settings.base()).replace('/', '-');
    broker.willTopic = Topics(settings.base()).status();
    broker.willPayload = QByteArrayLiteral("offline");

    // The port failures are reported once each, by the log below.
    QLoggingCategory::setFilterRules(QStringLiteral("lumenor.port.warning=false"));
    // The port is the gateway's for its whole run.
    SystemClock clock;
    QtEventPump pump;
    PortObject port(PortMap::withPortOne(device), ChannelOptions{ChannelHold::ForTheRun, &pump});
    StderrLog log;
    BridgeLink link(port, clock, pump, log);
    TracePrinter trace([](const QString &line) { report(line); });
    if (options.trace)
        link.addObserver(&trace);
    GatewayBus bus(link);
    if (!settings.logbook.isEmpty()) {
        QString error;
        if (!bus.openLogbook(settings.logbook, settings.bus, &error)) {
            report(error);
            return ExitFailed;
        }
    }

    MosquittoClient client(broker);
    broker.password.fill('\0');
    if (!client.setupError().isEmpty()) {
        report(client.setupError());
        return ExitUsage;
    }
    QObject::connect(&client, &MosquittoClient::problem, &report);
    // What trying again cannot mend ends the gateway with the status of bad usage, which the
    // systemd unit does not restart.
    int exitStatus = ExitDone;
    Gateway *running = nullptr;
    const auto endWith = [&](const QString &line) {
        report(line);
        exitStatus = ExitUsage;
        if (running)
            running->stop();
    };
    QObject::connect(&client, &MosquittoClient::takenOver, [&] {
        endWith(QStringLiteral("broker %1: another gateway uses the client id %2 (the same "
                               "--prefix and --bus) and has taken the connection over; ending")
                    .arg(client.brokerText(), client.clientId()));
    });
    QObject::connect(&client, &MosquittoClient::setupFailed, [&](const QString &line) {
        endWith(QStringLiteral("broker %1: TLS: %2").arg(client.brokerText(), line));
    });
    QObject::connect(&client, &MosquittoClient::connected, [&] {
        report(QStringLiteral("broker %1: connected").arg(client.brokerText()));
    });

    Gateway gateway(settings, client, bus);
    running = &gateway;
    if (options.trace)
        gateway.setTrace(&report);
    gateway.setBridgeReport([](const QByteArray &word) {
        report(QStringLiteral("bridge: %1").arg(QString::fromLatin1(word)));
    });
    // Queued: the gateway may finish before the loop runs (a set-up that fails at once), and a
    // quit() before exec() would be lost.
    QObject::connect(&gateway, &Gateway::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    // SIGTERM (systemd, kill), SIGINT (Ctrl+C) and SIGHUP (the terminal closed) end it as one
    // clean stop on the event loop; a second signal ends it at once.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::requested, &gateway, &Gateway::stop);

    report(QStringLiteral("bus %1 on %2, broker %3, topics under %4")
               .arg(settings.bus, device, client.brokerText(), settings.base()));
    gateway.start();
    const int status = app.exec();
    port.release();
    return status != 0 ? ExitFailed : exitStatus;
}
