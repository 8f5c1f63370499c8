// The About box as the operator meets it: its controls, frame and place; opened from the Help
// menu without blocking the main window, destroyed by every way of closing it and built
// afresh at the next opening; its keys; and the message when no tool is found.

#include "uitest.h"

#include "ui/about.h"
#include "ui/controls.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

using namespace lumenor;
using namespace lumenor::uitest;

namespace {

const QColor Black(Qt::black);

// Opens the box through the Help menu and returns it.
frmAbout *openFromMenu(Main &main)
{
    main.findChild<QAction *>(QStringLiteral("HelpAbout"))->trigger();
    const QList<frmAbout *> boxes = main.findChildren<frmAbout *>();
    // A second box gives null just as a missing one does, so callers notice a duplicate by
    // checking the pointer.
    return boxes.size() == 1 ? boxes.front() : nullptr;
}

// Lets the deletion that closing the box scheduled happen.
void processDeletions()
{
    // Deletion by deleteLater waits for the event loop, which these tests do not return to.
    // Sending the pending delete events, for all objects, carries it out now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The window title comes first, then the labels in this order; the closing test compares the list
// with literal texts.
QStringList shownTexts(QWidget *box)
{
    QStringList texts{box->windowTitle()};
    for (const char *name : {"lblTitle", "lblVersion", "lblDescription", "lblDisclaimer"})
        texts << control<QLabel>(box, QString::fromLatin1(name))->text();
    return texts;
}

// Records the System Info button's use of the system; finds nothing, so the message is due.
struct RecordingSystem
{
    QStringList searched;
    int messages = 0;

    // The callbacks keep a pointer to this object, so it must stay in place and alive for as long
    // as the box may call them.
    SysInfoSystem system()
    {
        SysInfoSystem s;
        s.way = SysInfoSystem::Way::Path;
        // An empty string means not found, which makes the box go on to the next name and so
        // reveals the whole search order.
        s.findExecutable = [this](const QString &name) {
            searched << name;
            return QString();
        };
        s.fileExists = [](const QString &) { return false; };
        s.start = [](const QString &) { return false; };
        s.showUnavailable = [this] { ++messages; };
        return s;
    }
};

} // namespace

class AboutTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_main = quietMain(); }
    void cleanup()
    {
        // The window goes first, taking its child boxes with it; deletions still pending are then
        // run, so nothing carries over into the next test.
        m_main.reset();
        processDeletions();
    }

    void controls_data();
    void controls();
    void frame();
    void pictures();
    void separator();
    void closedBuiltAfresh_data();
    void closedBuiltAfresh();
    void openTwiceBringsItForward();
    void altS();
    void unavailableMessage();

private:
    std::unique_ptr<Main> m_main;
};

void AboutTest::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("black");

    // The conversions are needed because a value put into a row must have exactly the type of its
    // column, and the columns are QString.
    const auto row = [](const char *name, const char *kind, const char *text, QRect geometry,
                        bool black) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind)
                            << QString::fromLatin1(text) << geometry << black;
    };
    row("Picture1", "QLabel", "", {8, 16, 77, 38}, false);
    row("picIcon", "QLabel", "", {24, 72, 48, 46}, false);
    row("lblTitle", "QLabel", "Lumenor", {104, 16, 243, 32}, true);
    row("lblVersion", "QLabel", "Version 2.0.9", {104, 52, 243, 15}, false);
    row("lblDescription", "QLabel", "Digitally Addressable Lighting Interface", {104, 75, 243, 78},
        true);
    // 372 pixels from x = 6 end at 377, and 371 from x = 7 end there too. The separator test looks
    // at exactly these edges, so the two have to change together.
    row("Line1_1", "QWidget", "", {6, 163, 372, 1}, false);
    row("Line1_0", "QWidget", "", {7, 164, 371, 2}, false);
    row("lblDisclaimer", "QLabel", "Warning: ...", {17, 175, 258, 55}, true);
    row("cmdOK", "QPushButton", "OK", {283, 175, 84, 23}, false);
    row("cmdSysInfo", "QPushButton", "&System Info...", {284, 205, 83, 23}, false);
}

void AboutTest::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);
    QFETCH(bool, black);

    frmAbout *box = openFromMenu(*m_main);
    QVERIFY(box);
    QWidget *widget = control(box, name);
    QVERIFY2(widget, qPrintable(name));
    // Compares by class name, so a subclass of the named class passes as well.
    QVERIFY(widget->inherits(kind.toLatin1().constData()));
    QCOMPARE(widget->parentWidget(), box);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->font(), box->font()); // the window's default font throughout
    QCOMPARE(box->font().pointSizeF(), DefaultPointSize);
    // The two separator lines are plain widgets and match neither branch; their text column is not
    // looked at. For a label marked false in the black column the colour is left unchecked.
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        QCOMPARE(label->text(), text);
        if (black)
            QCOMPARE(label->palette().color(QPalette::WindowText), Black);
    } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
        QCOMPARE(button->text(), text);
    }
}

void AboutTest::frame()
{
    showAndWait(*m_main);
    frmAbout *box = openFromMenu(*m_main);
    QVERIFY(box);
    // The place on the screen is settled only once the window system has shown the box, so this
    // comes before the geometry checks.
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(box->windowTitle(), QStringLiteral("About Lumenor"));
    QVERIFY(box->isWindow());
    QCOMPARE(box->parentWidget(), m_main.get()); // belongs to the main window: no task bar entry
    QCOMPARE(box->geometry(), QRect(156, 129, 382, 237));
    // Equal minimum and maximum sizes are what keep the box from being resized.
    QCOMPARE(box->minimumSize(), frmAbout::ClientSize);
    QCOMPARE(box->maximumSize(), frmAbout::ClientSize);
    const Qt::WindowFlags flags = box->windowFlags();
    // The mask separates the window type from the hints, which share the same value.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));

    // Modeless: the main window stays usable.
    QVERIFY(!box->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(m_main->isVisible() && m_main->isEnabled());
    QVERIFY(control<QPushButton>(box, QStringLiteral("cmdOK"))->isDefault());
}

void AboutTest::pictures()
{
    frmAbout *box = openFromMenu(*m_main);
    QVERIFY(box);
    auto *logo = control<QLabel>(box, QStringLiteral("Picture1"));
    auto *icon = control<QLabel>(box, QStringLiteral("picIcon"));
    QCOMPARE(logo->pixmap().size(), QSize(73, 34));
    QCOMPARE(icon->pixmap().size(), QSize(44, 42));
    // Each box is its picture and a 2-pixel border all round.
    QCOMPARE(logo->contentsRect().size(), QSize(73, 34));
    // The border takes 2 pixels from each side: 48 x 46 leaves 44 x 42, as 77 x 38 leaves 73 x 34
    // above.
    QCOMPARE(icon->contentsRect().size(), QSize(44, 42));
    // A picture, not an empty canvas.
    const QImage image = icon->pixmap().toImage();
    // Two points that have to differ in colour; in an evenly filled picture they would be equal.
    QVERIFY(image.pixelColor(22, 17) != image.pixelColor(1, 40));
}

void AboutTest::separator()
{
    frmAbout *box = openFromMenu(*m_main);
    QVERIFY(box);
    showAndWait(*box);
    const QImage image = box->grab().toImage();
    const QColor grey(0x808080), white(0xFFFFFF);
    const QColor background = image.pixelColor(200, 150);
    // The background sample must differ from both line colours, or the checks beside the lines at
    // the end would prove nothing.
    QVERIFY(background != grey && background != white);
    // First, inner and last pixel of the grey line; x = 5 and x = 378 are checked below to be
    // outside it.
    for (int x : {6, 100, 377})
        QCOMPARE(image.pixelColor(x, 163), grey);
    // The white line is two pixels high and starts one pixel further right than the grey one.
    for (int x : {7, 100, 377}) {
        QCOMPARE(image.pixelColor(x, 164), white);
        QCOMPARE(image.pixelColor(x, 165), white);
    }
    QCOMPARE(image.pixelColor(100, 162), background);
    QCOMPARE(image.pixelColor(100, 166), background);
    QCOMPARE(image.pixelColor(378, 163), background);
    QCOMPARE(image.pixelColor(5, 163), background);
}

void AboutTest::closedBuiltAfresh_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("OK") << "OK";
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("Esc") << "Esc";
    QTest::newRow("close box") << "close box";
}

void AboutTest::closedBuiltAfresh()
{
    QFETCH(QString, how);
    showAndWait(*m_main);
    // QPointer becomes null when the box is destroyed, which is how the test tells destroyed from
    // hidden.
    QPointer<frmAbout> box = openFromMenu(*m_main);
    QVERIFY(box);
    // Enter and Esc go to the active window, so the box has to be active before a key is sent.
    QVERIFY(QTest::qWaitForWindowActive(box));
    const QStringList texts = shownTexts(box);
    QCOMPARE(texts, (QStringList{"About Lumenor", "Lumenor", "Version 2.0.9",
                                 "Digitally Addressable Lighting Interface", "Warning: ..."}));
    // Something the next opening must not remember.
    control<QLabel>(box, QStringLiteral("lblDisclaimer"))->setText(QStringLiteral("changed"));

    if (how == QLatin1String("OK"))
        QTest::mouseClick(control<QPushButton>(box, QStringLiteral("cmdOK")), Qt::LeftButton);
    else if (how == QLatin1String("Enter"))
        QTest::keyClick(box, Qt::Key_Return);
    else if (how == QLatin1String("Esc"))
        QTest::keyClick(box, Qt::Key_Escape);
    else
        QVERIFY(box->close());
    // Closing only schedules the deletion; without this step the pointer would still be set at the
    // next check.
    processDeletions();
    QVERIFY(!box); // destroyed, not hidden

    box = openFromMenu(*m_main);
    QVERIFY(box);
    QVERIFY(box->isVisible());
    // The changed disclaimer must be gone, which shows that the second box was built anew.
    QCOMPARE(shownTexts(box), texts);
}

void AboutTest::openTwiceBringsItForward()
{
    showAndWait(*m_main);
    QPointer<frmAbout> first = openFromMenu(*m_main);
    QVERIFY(first);
    // The helper returns null if there are two boxes, so equality proves both that there is one
    // and that it is the first.
    QCOMPARE(openFromMenu(*m_main), first.data()); // still open: the same box, not a second
    QVERIFY(first->isVisible());
}

void AboutTest::altS()
{
    RecordingSystem recording;
    // Built directly instead of through the menu, as this is the way to hand it the recording
    // system.
    QPointer<frmAbout> box = new frmAbout(recording.system(), m_main.get());
    showAndWait(*box);
    QVERIFY(QTest::qWaitForWindowActive(box));

    QTest::keyClick(box, Qt::Key_S, Qt::AltModifier);
    // A mnemonic presses the button visibly: the click comes a moment later.
    QTRY_COMPARE(recording.searched,
                 (QStringList{"hardinfo2", "hardinfo", "kinfocenter", "gnome-system-monitor"}));
    // Four failed searches lead to a single message, not one for each name.
    QCOMPARE(recording.messages, 1);
    QVERIFY(box && box->isVisible()); // the box stays open

    QTest::mouseClick(control<QPushButton>(box, QStringLiteral("cmdSysInfo")), Qt::LeftButton);
    // A mouse click takes effect before the call returns, so no waiting is needed here, unlike
    // with the mnemonic.
    QCOMPARE(recording.messages, 2);
    box->close();
}

void AboutTest::unavailableMessage()
{
    frmAbout *box = openFromMenu(*m_main);
    QVERIFY(box);
    // Returns at once, without an event loop of its own.
    QPointer<QMessageBox> message = showSysInfoUnavailable(box);
    QVERIFY(message);
    QVERIFY(message->isVisible());
    QCOMPARE(message->parentWidget(), box);
    QCOMPARE(message->windowTitle(), QStringLiteral("Lumenor"));
    QCOMPARE(message->text(), QStringLiteral("System Information Is Unavailable At This Time"));
    QCOMPARE(message->standardButtons(), QMessageBox::Ok);
    QCOMPARE(message->icon(), QMessageBox::NoIcon);
    QCOMPARE(message->windowModality(), Qt::WindowModal); // blocks the About box only

    QTest::mouseClick(message->button(QMessageBox::Ok), Qt::LeftButton);
    // Pressing OK closes the message and schedules its deletion, which has to run before the
    // pointer can be null.
    processDeletions();
    QVERIFY(!message);
}

// Creates a full QApplication, which widgets cannot do without.
QTEST_MAIN(AboutTest)
#include "tst_ui_about.moc"
