#include "about.h"

#include "artwork.h"
#include "controls.h"
#include "core/version.h"

#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>

namespace lumenor {

namespace {

QLabel *textLabel(QWidget *parent, const char *name, const QRect &geometry, const QString &text,
                  bool black)
{
    auto *label = placeControl<QLabel>(parent, name, geometry, text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    if (black) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    }
    return label;
}

QLabel *pictureBox(QWidget *parent, const char *name, const QRect &geometry, const QPixmap &picture)
{
    // Sized to its picture: the picture inside a 2-pixel sunken border.
    auto *box = placeControl<QLabel>(parent, name, geometry);
    box->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    box->setPixmap(picture);
    return box;
}

// One stroke of the etched separator: a plain bar of colour.
void lineStroke(QWidget *parent, int index, const QRect &geometry, QRgb colour)
{
    const QByteArray name = "Line1_" + QByteArray::number(index);
    auto *line = placeControl<QWidget>(parent, name.constData(), geometry);
    line->setProperty("index", index);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(colour));
    line->setPalette(palette);
}

} // namespace

frmAbout::frmAbout(QWidget *parent) : frmAbout(SysInfoSystem::platform(), parent) {}

frmAbout::frmAbout(SysInfoSystem system, QWidget *parent)
    : QDialog(parent), m_system(std::move(system))
{
    if (!m_system.showUnavailable)
        m_system.showUnavailable = [this] { showSysInfoUnavailable(this); };
    setObjectName(QStringLiteral("frmAbout"));
    // A fixed dialog border: title and close box, no help, minimise or maximise button. As a
    // dialog of its parent it stays out of the task bar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFont(panelFont(DefaultPointSize));
    setFixedSize(ClientSize);
    // A top-level widget's geometry is that of its client area, which is what is placed.
    setGeometry(QRect(ClientPlace, ClientSize));

    const QString title = QString::fromLatin1(ApplicationTitle);
    setWindowTitle(QStringLiteral("About ") + title);

    pictureBox(this, "Picture1", {8, 16, 77, 38}, artwork::smallLogo());
    pictureBox(this, "picIcon", {24, 72, 48, 46}, artwork::aboutPicture());
    textLabel(this, "lblTitle", {104, 16, 243, 32}, title, true);
    textLabel(this, "lblVersion", {104, 52, 243, 15}, QStringLiteral("Version ") + versionText(),
              false);
    textLabel(this, "lblDescription", {104, 75, 243, 78},
              QStringLiteral("Digitally Addressable Lighting Interface"), true);
    // Grey above white: a groove across the box, above the buttons.
    lineStroke(this, 1, {6, 163, 372, 1}, 0x808080);
    lineStroke(this, 0, {7, 164, 371, 2}, 0xFFFFFF);
    textLabel(this, "lblDisclaimer", {17, 175, 258, 55}, QStringLiteral("Warning: ..."), true);

    auto *ok = placeControl<QPushButton>(this, "cmdOK", {283, 175, 84, 23}, QStringLiteral("OK"));
    // Enter presses it through the dialog's default button, Esc closes the dialog the same way.
    ok->setDefault(true);
    auto *sysInfo = placeControl<QPushButton>(this, "cmdSysInfo", {284, 205, 83, 23},
                                              QStringLiteral("&System Info..."));
    setTabOrder(ok, sysInfo);
    ok->setFocus();

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(sysInfo, &QPushButton::clicked, this, [this] { StartSysInfo(m_system); });
}

QMessageBox *showSysInfoUnavailable(QWidget *parent)
{
    auto *box =
        new QMessageBox(QMessageBox::NoIcon, QString::fromLatin1(ApplicationTitle),
                        QString::fromLatin1(SysInfoUnavailableText), QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("SysInfoUnavailable"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

} // namespace lumenor
