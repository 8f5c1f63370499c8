#pragma once
// The three ballast configuration windows: F_BallastSettings, F_GotoSceneLevel (Scenes) and
// F_GotoGroup (Groups). Their fields are the only store of a downloaded configuration; the
// download writes them and the upload reads them through the panel (BallastFields), shown or
// hidden. The buttons only leave requests; closing a window hides it and keeps its values.

#include "panel/ballastconfiguration.h"

#include <QCheckBox>
#include <QWidget>
#include <array>
#include <map>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lumenor {

class ControlPanel;

// What the three windows share: numbered fields, Download and Upload with their two warning
// labels, and a close that only hides.
class BallastWindow : public QWidget
{
    Q_OBJECT
public:
    // T_text<number>, or nullptr where this window has no such field.
    QLineEdit *field(int number) const;
    QPushButton *downloadButton() const { return m_download; }
    QPushButton *uploadButton() const { return m_upload; }
    QLabel *warning(TransferWarning which) const;
    void setTransferButtonsEnabled(bool enabled);

protected:
    BallastWindow(ControlPanel &control, const char *name, const QString &caption,
                  QSize clientTwips);
    void closeEvent(QCloseEvent *event) override;

    enum class FieldKind
    {
        Editable,
        ReadOnly,
        GreyEditable
    };
    QLineEdit *addField(int number, int left, int top, FieldKind kind);
    // A label right-aligned against the field whose left edge is fieldLeft.
    QLabel *addFieldLabel(int number, const QString &text, int fieldLeft, int top, int width);
    void addTransferControls(QRect getting, QRect sending, QRect download, QRect upload);
    QPushButton *addClose(QRect geometry);

    ControlPanel &m_control;

private:
    std::map<int, QLineEdit *> m_fields;
    QPushButton *m_download = nullptr;
    QPushButton *m_upload = nullptr;
    QLabel *m_getting = nullptr;
    QLabel *m_sending = nullptr;
};

class F_BallastSettings : public BallastWindow
{
    Q_OBJECT
public:
    explicit F_BallastSettings(ControlPanel &control);
};

class F_GotoSceneLevel : public BallastWindow
{
    Q_OBJECT
public:
    // Outer widths of the two layouts, in twips; the frame takes BorderTwips of them.
    static constexpr int NarrowTwips = 2385;
    static constexpr int WideTwips = 5475;
    static constexpr int BorderTwips = 105;

    explicit F_GotoSceneLevel(ControlPanel &control);

    QPushButton *sceneButton(int index) const { return m_scenes.at(std::size_t(index)); }
    QPushButton *advancedButton() const { return m_advanced; }
    int outerWidthTwips() const;
    void setOuterWidthTwips(int twips);
    // C_Advanced: the width alone tells which layout is showing.
    void switchLayout();

private:
    std::array<QPushButton *, 16> m_scenes{};
    QPushButton *m_advanced;
};

// A group box, partially checked ("unknown") until a download or a click sets it, and again
// after a download the ballast did not answer; a click on it makes it checked or unchecked,
// never unknown again.
class GroupCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override;
};

class F_GotoGroup : public BallastWindow
{
    Q_OBJECT
public:
    explicit F_GotoGroup(ControlPanel &control);

    GroupCheckBox *groupBox(int index) const { return m_groups.at(std::size_t(index)); }
    Membership membership(int index) const;
    void setMembership(int index, Membership membership);

private:
    std::array<GroupCheckBox *, 16> m_groups{};
};

} // namespace lumenor
