// Lumenor: command line, then the main window's load step, then the main loop.

#include "bridge/networkport.h"
#include "bridge/portmap.h"
#include "core/stopsignals.h"
#include "core/version.h"
#ifdef LUMENOR_WITH_SIMULATOR
#include "simulate.h"
#endif
#include "ui/artwork.h"
#include "ui/mainwindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr int UsageError = 2;

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// --help and --version only print, so they must work where no display is available; every
// other invocation needs the window system (which also takes Qt's own options such as
// -platform off the command line).
bool onlyPrints(int argc, char *argv[])
{
    static constexpr const char *printing[] = {"-h",         "--help", "-?",
                                               "--help-all", "-v",     "--version"};
    for (int i = 1; i < argc; ++i)
        for (const char *option : printing)
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}

std::unique_ptr<QCoreApplication> createApplication(int &argc, char *argv[])
{
    if (onlyPrints(argc, argv))
        return std::make_unique<QCoreApplication>(argc, argv);
    return std::make_unique<QApplication>(argc, argv);
}

// Applies every --port N=DEVICE to the system's mapping; false after printing what was wrong.
bool applyPortOverrides(const QStringList &values, lumenor::PortMap &ports)
{
    for (const QString &value : values) {
        int port = 0;
        QString device;
        if (!lumenor::parsePortOverride(value, &port, &device)) {
            print(stderr, QStringLiteral("Lumenor: bad --port value \"%1\": expected N=DEVICE "
                                         "with N from 1 to %2 and a device path or network port, "
                                         "e.g. --port 1=/dev/ttyUSB0\n")
                              .arg(value)
                              .arg(lumenor::PortMap::PortCount));
            return false;
        }
        QString error;
        if (lumenor::isNetworkPortName(device) && !lumenor::parseNetworkPortName(device, &error)) {
            print(stderr, QStringLiteral("Lumenor: --port %1\n").arg(error));
            return false;
        }
        ports.setOverride(port, device);
    }
    return true;
}

// NAME is a menu entry or button of the main window, WINDOW/NAME one of the window whose control
// name is WINDOW; NAME=TEXT types TEXT into the field NAME instead. Looked up when its turn
// comes, since the secondary windows are created on first use; false when there is no such
// control or it cannot be clicked.
bool clickControl(QWidget &main, const QString &click)
{
    QWidget *window = &main;
    QString path = click;
    std::optional<QString> typed;
    if (const qsizetype equals = click.indexOf(QLatin1Char('=')); equals >= 0) {
        path = click.left(equals);
        typed = click.mid(equals + 1);
    }
    QString name = path;
    if (const qsizetype slash = path.indexOf(QLatin1Char('/')); slash >= 0) {
        const QString windowName = path.left(slash);
        const QWidgetList windows = QApplication::topLevelWidgets();
        const auto found = std::find_if(windows.begin(), windows.end(),
                                        [&](QWidget *w) { return w->objectName() == windowName; });
        if (found == windows.end())
            return false;
        window = *found;
        name = path.mid(slash + 1);
    }
    if (typed) {
        auto *field = window->findChild<QLineEdit *>(name);
        if (!field || !field->isEnabled())
            return false;
        field->setText(*typed);
        return true;
    }
    if (auto *entry = window->findChild<QAction *>(name); entry && entry->isEnabled()) {
        entry->trigger();
        return true;
    }
    if (auto *button = window->findChild<QAbstractButton *>(name); button && button->isEnabled()) {
        button->click();
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QString::fromLatin1(lumenor::ApplicationTitle));
    QCoreApplication::setApplicationVersion(lumenor::versionText());
    std::unique_ptr<QCoreApplication> app = createApplication(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Lumenor - control panel for DALI lighting."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Use DEVICE (any path, a pseudo-terminal included) as I/O Port N, "
                       "N from 1 to 4. May be given once for each port."),
        QStringLiteral("N=DEVICE"));
    parser.addOption(portOption);
    const QCommandLineOption logbookOption(
        QStringLiteral("logbook"),
        QStringLiteral("Keep the emergency test results in FILE (default "
                       "~/.local/share/lumenor/emergency-logbook.sqlite)."),
        QStringLiteral("FILE"));
    parser.addOption(logbookOption);
#ifdef LUMENOR_WITH_SIMULATOR
    const QCommandLineOption simulateOption(
        QString::fromLatin1(lumenor::SimulateOption),
        QStringLiteral("Run against a simulated bridge and DALI bus on I/O Port 1."));
    parser.addOption(simulateOption);
#endif
    // For scripts/screenshots.sh: clicks menu entries and buttons, by control name, once the
    // main window is up, as the operator would. Not in --help: it is not meant for operators.
    QCommandLineOption clickOption(
        QStringLiteral("click"),
        QStringLiteral("Click the menu entry or button NAME of the main window, or WINDOW/NAME "
                       "of another window, after start-up; NAME=TEXT types TEXT into a field."),
        QStringLiteral("NAME"));
    clickOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(clickOption);

    const QCommandLineOption helpAllOption(QStringLiteral("help-all"));
    const auto parse = [&parser](const QStringList &arguments) {
        if (parser.parse(arguments))
            return true;
        print(stderr,
              QStringLiteral("Lumenor: %1\nTry --help for the options.\n").arg(parser.errorText()));
        return false;
    };
    if (!parse(app->arguments()))
        return UsageError;
    if (parser.isSet(helpOption) || parser.isSet(helpAllOption)) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(versionOption)) {
        print(stdout, QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                    QCoreApplication::applicationVersion()));
        return 0;
    }
    if (!qobject_cast<QApplication *>(app.get())) {
        // What looked like --help or --version was the value of another option: the window
        // system is needed after all, and it takes its own options off the command line.
        app.reset();
        app = std::make_unique<QApplication>(argc, argv);
        if (!parse(app->arguments()))
            return UsageError;
    }
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, QStringLiteral("Lumenor: unexpected argument \"%1\"\n"
                                     "Try --help for the options.\n")
                          .arg(parser.positionalArguments().constFirst()));
        return UsageError;
    }

    lumenor::PortMap ports = lumenor::PortMap::fromSystem();
    if (!applyPortOverrides(parser.values(portOption), ports))
        return UsageError;
#ifdef LUMENOR_WITH_SIMULATOR
    if (!startSimulatorIfRequested(parser, ports))
        return 1;
#endif

    QApplication::setWindowIcon(lumenor::artwork::applicationIcon());
    lumenor::Main window(ports);
    if (parser.isSet(logbookOption) && parser.value(logbookOption).isEmpty()) {
        print(stderr, QStringLiteral("Lumenor: --logbook: missing FILE\n"));
        return UsageError;
    }
    // The simulated bus is the same bus at every start, whatever its pseudo-terminal is called.
    QString bus;
#ifdef LUMENOR_WITH_SIMULATOR
    if (parser.isSet(simulateOption))
        bus = QStringLiteral("simulated");
#endif
    window.setEmergencyLogbook(parser.value(logbookOption), bus);
    // kill, systemd, a closed terminal or ssh session: the program ends as its Quit does, so a
    // search under way still sends TERMINATE and a run logs how far it got. A second signal
    // ends it at once, a search's TERMINATE written first.
    lumenor::StopSignals stopSignals;
    QObject::connect(&stopSignals, &lumenor::StopSignals::requested, &window, &QWidget::close);
    stopSignals.setPartingAction([&window] { window.control().shutDown(); });
    window.load();
    // Closed during start-up: there is no main loop yet to leave.
    if (window.control().shuttingDown())
        return 0;
    window.show();
    for (const QString &path : parser.values(clickOption)) {
        QTimer::singleShot(0, &window, [&window, path] {
            if (clickControl(window, path))
                return;
            print(stderr, QStringLiteral("Lumenor: --click: there is no menu entry or button "
                                         "\"%1\" that can be clicked\n")
                              .arg(path));
            QCoreApplication::exit(UsageError);
        });
    }
    return app->exec();
}
