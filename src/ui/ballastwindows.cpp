/*
 * Builds three fixed-layout windows from coordinates in twips, which are converted to pixels on
 * the way to each control. The base constructor only sets up the window; a derived constructor
 * then adds fields, labels and buttons through the base helpers, and these record the pointers
 * that field(), warning() and setTransferButtonsEnabled() use later. Clicks on Download, Upload
 * and the scene buttons go to the shared ControlPanel as requests. Values come and go through the
 * field numbers and the group memberships, and numbers 10 to 25 stand for the sixteen scenes in
 * two of the windows.
 */
#include "ballastwindows.h"

#include "controls.h"
#include "scheduler/controlpanel.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

namespace lumenor {

namespace {

constexpr QRgb ReadOnlyBackground = 0xE0E0E0;
constexpr int FieldWidth = 495;
constexpr int FieldHeight = 285;
constexpr int LabelHeight = 255;
// Between a label's right edge and its field.
constexpr int LabelGap = 60;

// Gives object names such as C_GotoScene_9 from the zero-based index, while the visible text of
// the same control counts from 1.
QByteArray indexedName(const char *name, int index)
{
    return QByteArray(name) + '_' + QByteArray::number(index);
}

} // namespace

// --- What the three share

BallastWindow::BallastWindow(ControlPanel &control, const char *name, const QString &caption,
                             QSize clientTwips)
    : m_control(control)
{
    setUpToolWindow(*this, name, caption,
                    {fromTwips(clientTwips.width()), fromTwips(clientTwips.height())});
}

// Uses find() because operator[] would insert a null entry for an unknown number. The Groups
// window adds no fields, so it answers nullptr for every number.
QLineEdit *BallastWindow::field(int number) const
{
    const auto it = m_fields.find(number);
    return it == m_fields.end() ? nullptr : it->second;
}

// Null until addTransferControls has run. In two of the windows both labels occupy the same
// rectangle, so only one should be visible at a time.
QLabel *BallastWindow::warning(TransferWarning which) const
{
    return which == TransferWarning::Getting ? m_getting : m_sending;
}

// Uses both buttons without a null check, so a derived constructor must have called
// addTransferControls first, as the three here do.
void BallastWindow::setTransferButtonsEnabled(bool enabled)
{
    m_download->setEnabled(enabled);
    m_upload->setEnabled(enabled);
}

// The number becomes both the object name and the map key. Adding one number twice in a window
// would leave two widgets on it, with field() finding only the second. The kind sets two separate
// traits: ReadOnly is grey and locked, GreyEditable is grey but still accepts typing.
QLineEdit *BallastWindow::addField(int number, int left, int top, FieldKind kind)
{
    const QByteArray name = "T_text" + QByteArray::number(number);
    auto *edit = placeControl<QLineEdit>(this, name.constData(),
                                         twipsRect(left, top, FieldWidth, FieldHeight));
    edit->setAlignment(Qt::AlignCenter);
    if (kind != FieldKind::Editable) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, QColor(ReadOnlyBackground));
        edit->setPalette(palette);
    }
    // Locked: the operator cannot type, the download still writes.
    edit->setReadOnly(kind == FieldKind::ReadOnly);
    m_fields[number] = edit;
    return edit;
}

// The width is counted leftwards from the gap. With fieldLeft 1560 and width 1335 the label runs
// from 165 to 1500, 60 short of the field, and its top is lowered by (285 - 255) / 2 = 15 twips.
QLabel *BallastWindow::addFieldLabel(int number, const QString &text, int fieldLeft, int top,
                                     int width)
{
    const QByteArray name = "L_text" + QByteArray::number(number);
    // Centred on the field's height.
    auto *label =
        placeControl<QLabel>(this, name.constData(),
                             twipsRect(fieldLeft - LabelGap - width,
                                       top + (FieldHeight - LabelHeight) / 2, width, LabelHeight),
                             text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The rectangles hold twips, not pixels; QRect only carries the four numbers as far as twipsRect.
void BallastWindow::addTransferControls(QRect getting, QRect sending, QRect download, QRect upload)
{
    const auto warningLabel = [this](const char *name, QRect r, const QString &text) {
        auto *label =
            placeControl<QLabel>(this, name, twipsRect(r.x(), r.y(), r.width(), r.height()), text);
        label->setAlignment(Qt::AlignCenter);
        // Qt shows child widgets together with their parent unless they were hidden explicitly, so
        // without this both warnings would appear when the window opens.
        label->hide();
        return label;
    };
    m_getting = warningLabel("L_Warning", getting, QStringLiteral("Getting Data ..."));
    m_sending = warningLabel("L_Warning2", sending, QStringLiteral("Sending Data ..."));

    m_download = placeControl<QPushButton>(
        this, "C_Download",
        twipsRect(download.x(), download.y(), download.width(), download.height()),
        QStringLiteral("Download"));
    m_download->setToolTip(QStringLiteral("Get ballast settings ..."));
    m_upload = placeControl<QPushButton>(
        this, "C_Upload", twipsRect(upload.x(), upload.y(), upload.width(), upload.height()),
        QStringLiteral("Upload"));
    m_upload->setToolTip(QStringLiteral("Upload settings to ballast ..."));
    // All three windows share one request bit for each.
    connect(m_download, &QPushButton::clicked, this, [this] { m_control.requestDownload(); });
    connect(m_upload, &QPushButton::clicked, this, [this] { m_control.requestUpload(); });
}

QPushButton *BallastWindow::addClose(QRect r)
{
    auto *close = placeControl<QPushButton>(
        this, "C_Close", twipsRect(r.x(), r.y(), r.width(), r.height()), QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    return close;
}

// An ignored event leaves the window open, so hide() has to be called here. The Close button calls
// hide() directly and does not pass through this handler.
void BallastWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    hide();
}

// --- Ballast Settings

F_BallastSettings::F_BallastSettings(ControlPanel &control)
    : BallastWindow(control, "F_BallastSettings", QStringLiteral("Ballast Settings"), {7200, 3345})
{
    // One row of a column. The field numbers do not follow the screen order, so the table is what
    // ties a position to its number, caption and kind.
    struct Place
    {
        int field;
        const char *label;
        FieldKind kind;
    };
    // Columns A and B, rows 1-6.
    static constexpr Place columnA[] = {
        {2, "Power On Level", FieldKind::Editable}, {3, "Failure Level", FieldKind::Editable},
        {1, "Actual Level", FieldKind::ReadOnly},   {29, "Physical Min", FieldKind::ReadOnly},
        {28, "Device Type", FieldKind::ReadOnly},   {9, "Version", FieldKind::ReadOnly},
    };
    static constexpr Place columnB[] = {
        {4, "Min Level", FieldKind::Editable},    {5, "Max Level", FieldKind::Editable},
        {6, "Fade Rate", FieldKind::Editable},    {7, "Fade Time", FieldKind::Editable},
        {26, "Group 1 - 8", FieldKind::ReadOnly}, {27, "Group 9 - 16", FieldKind::GreyEditable},
    };
    constexpr int LeftA = 1560;
    constexpr int LeftB = 3360;
    constexpr int LeftC = 4920;
    constexpr int LeftD = 6480;
    const auto rowTop = [](int row) { return 240 + 360 * row; };
    // Each label fills the room between the field before it and its own field.
    constexpr int LabelA = 1335;
    // LabelB is 3360 - 60 - (1560 + 495 + 60) = 1185 and LabelCD is 4920 - 60 - (3360 + 495 + 60)
    // = 945. Column D lies 1560 after C, just as C does after B, so one width serves both.
    constexpr int LabelB = LeftB - LabelGap - (LeftA + FieldWidth + LabelGap);
    constexpr int LabelCD = LeftC - LabelGap - (LeftB + FieldWidth + LabelGap);

    for (int r = 0; r < 6; ++r) {
        const Place &a = columnA[r];
        addField(a.field, LeftA, rowTop(r), a.kind);
        QLabel *label =
            addFieldLabel(a.field, QString::fromLatin1(a.label), LeftA, rowTop(r), LabelA);
        // Field 9 alone gets a centred caption, replacing the right alignment that addFieldLabel
        // has just set.
        if (a.field == 9)
            label->setAlignment(Qt::AlignCenter);
        const Place &b = columnB[r];
        addField(b.field, LeftB, rowTop(r), b.kind);
        addFieldLabel(b.field, QString::fromLatin1(b.label), LeftB, rowTop(r), LabelB);
    }
    // For k = 3 this adds field 13 as Scene 4 and field 21 as Scene 12. These eight rows reach
    // down beside the buttons, and column C's labels start at 4920 - 60 - 945 = 3915, just right
    // of the Close button's edge at 3855.
    for (int k = 0; k < 8; ++k) {
        addField(10 + k, LeftC, rowTop(k), FieldKind::ReadOnly);
        addFieldLabel(10 + k, QStringLiteral("Scene %1").arg(k + 1), LeftC, rowTop(k), LabelCD);
        addField(18 + k, LeftD, rowTop(k), FieldKind::ReadOnly);
        addFieldLabel(18 + k, QStringLiteral("Scene %1").arg(k + 9), LeftD, rowTop(k), LabelCD);
    }

    addTransferControls({360, 2520, 2055, 255}, {360, 2520, 2055, 255}, {360, 2760, 975, 375},
                        {1440, 2760, 975, 375});
    addClose({2640, 2760, 1215, 375});
}

// --- Scenes

F_GotoSceneLevel::F_GotoSceneLevel(ControlPanel &control)
    : BallastWindow(control, "F_GotoSceneLevel", QStringLiteral("Scenes"), {2280, 3780})
{
    // Two columns of eight: i = 9 lands at left 1200, top 480 and reads "Scene 10", while its
    // request carries the zero-based 9.
    for (int i = 0; i < 16; ++i) {
        const QByteArray name = indexedName("C_GotoScene", i);
        auto *button = placeControl<QPushButton>(
            this, name.constData(), twipsRect(i < 8 ? 240 : 1200, 120 + 360 * (i % 8), 855, 255),
            QStringLiteral("Scene %1").arg(i + 1));
        button->setProperty("index", i);
        button->setToolTip(QStringLiteral("Goto Scene Level %1 ...").arg(i + 1));
        // The index is captured by value, since the loop variable no longer exists when the button
        // is clicked.
        connect(button, &QPushButton::clicked, this, [this, i] { m_control.requestGotoScene(i); });
        m_scenes[std::size_t(i)] = button;
    }
    m_advanced = placeControl<QPushButton>(this, "C_Advanced", twipsRect(240, 3000, 1815, 255),
                                           QStringLiteral("Advanced"));
    connect(m_advanced, &QPushButton::clicked, this, &F_GotoSceneLevel::switchLayout);
    addClose({240, 3360, 1815, 255});

    // The right part, cut off by the narrow width.
    constexpr int LabelWidth = 3120 - LabelGap - 2280;
    // The first label column starts at 3120 - 60 - 780 = 2280, exactly the client width of the
    // narrow layout, so nothing of this part shows there. The numbers match the scene fields of
    // the settings window, but here they can be edited.
    for (int k = 0; k < 8; ++k) {
        const int top = 120 + 360 * k;
        addField(10 + k, 3120, top, FieldKind::Editable);
        addFieldLabel(10 + k, QStringLiteral("Scene %1").arg(k + 1), 3120, top, LabelWidth);
        addField(18 + k, 4680, top, FieldKind::Editable);
        addFieldLabel(18 + k, QStringLiteral("Scene %1").arg(k + 9), 4680, top, LabelWidth);
    }
    addTransferControls({2520, 3000, 2535, 255}, {2400, 3000, 2655, 255}, {2400, 3240, 1335, 375},
                        {3840, 3240, 1335, 375});
}

// Works back from pixels at 15 twips each: a client width of 152 gives 152 * 15 + 105 = 2385, the
// narrow layout.
int F_GotoSceneLevel::outerWidthTwips() const
{
    return width() * 15 + BorderTwips;
}

// The width is fixed, so the user cannot drag the window to a size between the two layouts, and
// switchLayout can rely on an exact comparison.
void F_GotoSceneLevel::setOuterWidthTwips(int twips)
{
    setFixedWidth(fromTwips(twips - BorderTwips));
}

void F_GotoSceneLevel::switchLayout()
{
    // The wide client width, 5475 - 105 = 5370 twips, is 358 whole pixels and converts back to
    // exactly 5475. A new width constant must also leave a multiple of 15 after the border, or
    // this test would never match. Any other width counts as narrow.
    if (outerWidthTwips() == WideTwips) {
        setOuterWidthTwips(NarrowTwips);
        m_advanced->setText(QStringLiteral("Advanced"));
    } else {
        setOuterWidthTwips(WideTwips);
        m_advanced->setText(QStringLiteral("Basic"));
    }
}

// --- Groups

void GroupCheckBox::nextCheckState()
{
    // Setting a box to partially checked makes it tristate in Qt, and the default click would then
    // cycle through all three states. Here unknown and unchecked both go to checked, and checked
    // goes to unchecked.
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

F_GotoGroup::F_GotoGroup(ControlPanel &control)
    : BallastWindow(control, "F_GotoGroup", QStringLiteral("Groups"), {2610, 3285})
{
    for (int i = 0; i < 16; ++i) {
        const QByteArray name = indexedName("Chk_Groups", i);
        auto *box = placeControl<GroupCheckBox>(
            this, name.constData(), twipsRect(i < 8 ? 240 : 1440, 120 + 240 * (i % 8), 975, 255),
            QStringLiteral("Group %1").arg(i + 1));
        box->setProperty("index", i);
        // Nothing is known of the ballast's groups until a download or a click says so; an
        // unchecked box would send REMOVE FROM GROUP on Upload.
        box->setCheckState(Qt::PartiallyChecked);
        m_groups[std::size_t(i)] = box;
    }
    addTransferControls({240, 2160, 2175, 255}, {240, 2160, 2175, 255}, {240, 2400, 975, 255},
                        {1440, 2400, 975, 255});
    addClose({240, 2760, 2175, 375});
}

// The index is zero-based, 0 to 15; the array's at() throws for anything else.
Membership F_GotoGroup::membership(int index) const
{
    switch (groupBox(index)->checkState()) {
    case Qt::Unchecked:
        return Membership::Out;
    case Qt::PartiallyChecked:
        return Membership::Unknown;
    case Qt::Checked:
        break;
    }
    // Reached from the Checked case, which leaves the switch instead of returning there.
    return Membership::In;
}

// Setting the state from code does not go through nextCheckState, so this can put a box back to
// unknown, which a click cannot.
void F_GotoGroup::setMembership(int index, Membership membership)
{
    GroupCheckBox *box = groupBox(index);
    switch (membership) {
    case Membership::Out:
        box->setCheckState(Qt::Unchecked);
        break;
    case Membership::In:
        box->setCheckState(Qt::Checked);
        break;
    case Membership::Unknown:
        box->setCheckState(Qt::PartiallyChecked);
        break;
    }
}

} // namespace lumenor
