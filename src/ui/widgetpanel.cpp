/*
 * Translates the control panel's reads and writes into calls on the widgets of the main window and
 * the secondary windows. It keeps no copy of any value: each getter asks the widget at that
 * moment, and each setter changes it directly. Texts pass through unparsed, so checking numbers is
 * left to the caller. Access to a secondary window goes through Main, which creates it hidden on
 * first use, so even a getter can build a window.
 */
#include "widgetpanel.h"

#include "ballastwindows.h"
#include "indicatorlamp.h"
#include "lightlevelwindow.h"
#include "mainwindow.h"
#include "progsetup.h"
#include "senddirect.h"
#include "slider.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace lumenor {

// Only the reference may be taken here: Main builds this panel as one of its members, before its
// widget pointers, declared later, are set.
WidgetPanel::WidgetPanel(Main &main) : m_main(main) {}

QString WidgetPanel::addressText() const
{
    return m_main.addressField()->text();
}

void WidgetPanel::setAddressText(const QString &text)
{
    m_main.addressField()->setText(text);
}

bool WidgetPanel::broadcastChecked() const
{
    return m_main.broadcastBox()->isChecked();
}

bool WidgetPanel::groupChecked() const
{
    return m_main.groupBox()->isChecked();
}

void WidgetPanel::setGroupBoxEnabled(bool enabled)
{
    m_main.groupBox()->setEnabled(enabled);
}

void WidgetPanel::setAddressFieldEnabled(bool enabled)
{
    // The field and its label are greyed together, so the caption never looks active beside a dead
    // field.
    m_main.addressField()->setEnabled(enabled);
    m_main.addressLabel()->setEnabled(enabled);
}

void WidgetPanel::setAddressLabel(const QString &caption)
{
    m_main.addressLabel()->setText(caption);
}

void WidgetPanel::setAddressToolTip(const QString &tip)
{
    m_main.addressField()->setToolTip(tip);
}

int WidgetPanel::powerOutput() const
{
    // Slider has tracking off, so during a drag this is still the old value: dragging from 10 to
    // 200 reads 10 until the button is released.
    return m_main.powerSlider()->value();
}

int WidgetPanel::fadeTime() const
{
    return m_main.fadeSlider()->value();
}

void WidgetPanel::setSlidersEnabled(bool enabled)
{
    // Disabling stops the operator only; the values stay and can still be read.
    m_main.powerSlider()->setEnabled(enabled);
    m_main.fadeSlider()->setEnabled(enabled);
}

void WidgetPanel::setLampColour(Lamp lamp, QRgb colour)
{
    m_main.lamp(lamp)->setColour(colour);
}

void WidgetPanel::setLampCaption(Lamp lamp, const QString &caption)
{
    // The transaction lamp's label names it and never changes.
    if (QLabel *label = m_main.lampCaption(lamp))
        label->setText(caption);
}

QString WidgetPanel::updateRateText() const
{
    // Before anything has been typed or set, this is the default text the window's constructor put
    // there.
    return m_main.progSetup().updateRateField()->text();
}

void WidgetPanel::setUpdateRateText(const QString &text)
{
    m_main.progSetup().updateRateField()->setText(text);
}

QString WidgetPanel::eventTimerText() const
{
    return m_main.progSetup().eventTimerField()->text();
}

void WidgetPanel::setEventTimerText(const QString &text)
{
    m_main.progSetup().eventTimerField()->setText(text);
}

bool WidgetPanel::indicatorPolling() const
{
    // True from the start, even if the operator has never opened the setup window, because its
    // constructor checks the box.
    return m_main.progSetup().indicatorPollingBox()->isChecked();
}

bool WidgetPanel::lightLevelPolling() const
{
    return m_main.progSetup().lightLevelPollingBox()->isChecked();
}

void WidgetPanel::setLightLevelPolling(bool checked)
{
    m_main.progSetup().lightLevelPollingBox()->setChecked(checked);
}

QString WidgetPanel::directBridgeCommandText() const
{
    return m_main.sendDirect().bridgeCommandField()->text();
}

QString WidgetPanel::directAddressText() const
{
    return m_main.sendDirect().addressField()->text();
}

QString WidgetPanel::directCommandText() const
{
    return m_main.sendDirect().commandField()->text();
}

void WidgetPanel::setDirectBridgeCommandText(const QString &text)
{
    m_main.sendDirect().bridgeCommandField()->setText(text);
}

void WidgetPanel::setDirectAddressText(const QString &text)
{
    m_main.sendDirect().addressField()->setText(text);
}

void WidgetPanel::setDirectCommandText(const QString &text)
{
    m_main.sendDirect().commandField()->setText(text);
}

void WidgetPanel::setReceivedText(const QString &text)
{
    // The field is read-only for the operator, but setText still works on it.
    m_main.sendDirect().receivedField()->setText(text);
}

QString WidgetPanel::lightLevelRateText() const
{
    return m_main.lightLevel().rateField()->text();
}

void WidgetPanel::setLightLevelRateText(const QString &text)
{
    m_main.lightLevel().rateField()->setText(text);
}

bool WidgetPanel::lightLevelRateEditing() const
{
    // True only while the field holds the keyboard focus; it turns false when another window
    // becomes active, even if the text there is half typed.
    return m_main.lightLevel().rateField()->hasFocus();
}

void WidgetPanel::setLightLevelCaption(const QString &text)
{
    m_main.lightLevel().levelLabel()->setText(text);
}

void WidgetPanel::chartChanged()
{
    m_main.lightLevel().chartChanged();
}

QString WidgetPanel::configFieldText(ConfigWindow window, int field) const
{
    // A field number the window does not have reads as empty text, so the caller cannot tell it
    // from a blank field.
    const QLineEdit *edit = m_main.configWindow(window).field(field);
    return edit ? edit->text() : QString();
}

void WidgetPanel::setConfigFieldText(ConfigWindow window, int field, const QString &text)
{
    // Writing to a field the window does not have is silently ignored, which matches the empty
    // text read from it.
    if (QLineEdit *edit = m_main.configWindow(window).field(field))
        edit->setText(text);
}

Membership WidgetPanel::groupMembership(int index) const
{
    return m_main.groups().membership(index);
}

void WidgetPanel::setGroupMembership(int index, Membership membership)
{
    m_main.groups().setMembership(index, membership);
}

void WidgetPanel::setTransferButtonsEnabled(ConfigWindow window, bool enabled)
{
    // This applies to the window named by the argument alone; the other configuration windows keep
    // their button states.
    m_main.configWindow(window).setTransferButtonsEnabled(enabled);
}

void WidgetPanel::setTransferWarningVisible(ConfigWindow window, TransferWarning warning,
                                            bool visible)
{
    m_main.configWindow(window).warning(warning)->setVisible(visible);
}

} // namespace lumenor
