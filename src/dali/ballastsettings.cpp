#include "ballastsettings.h"

#include "frames.h"

namespace lumenor {

namespace {

constexpr bool isScene(Setting s)
{
    return settingRow(s).scene >= 0;
}

constexpr int LowNibble = 0x0F;

} // namespace

QString settingCaption(Setting setting)
{
    const SettingRow &row = settingRow(setting);
    const QString caption = QString::fromLatin1(row.caption.data(), qsizetype(row.caption.size()));
    return row.scene >= 0 ? caption + QStringLiteral(" %1").arg(row.scene + 1) : caption;
}

QString groupCaption(int group)
{
    return QStringLiteral("Group %1").arg(group + 1);
}

DownloadEnd downloadSettings(FrameRoute &route, const dali::Address &ballast, SettingsSink &sink,
                             Asked which, std::optional<int> deviceType)
{
    bool silent = false;
    for (const SettingsQuery &q : SettingsQueries) {
        if (!q.asked(which))
            continue;
        // Once the bridge has gone silent, what it would give each query is known: its code.
        qint16 r = ReplyInvalid;
        if (deviceType && q.command == dali::QueryDeviceType) {
            r = qint16(*deviceType); // the presence question has asked it
        } else if (!silent) {
            r = route.send(dali::command(ballast, q.command));
            // The program is ending: the answer is nobody's, and no further query goes out.
            if (route.ending())
                return DownloadEnd::ShutDown;
            // Invalid every time, as a line without any marker byte gives it. A ballast that
            // is merely absent answers "no answer" and costs nothing more.
            silent = r == ReplyInvalid && route.bridgeSilent();
        }
        // A code is no answer: it is passed on as it is, never split into nibbles or bits.
        const bool answered = r >= 0;
        switch (q.split) {
        case Split::Text:
            sink.settingReceived(q.setting, r);
            break;
        case Split::FadeNibbles:
            sink.settingReceived(q.setting, answered ? qint16(r & LowNibble) : r);
            sink.settingReceived(q.high, answered ? qint16((r >> 4) & LowNibble) : r);
            break;
        case Split::GroupBits:
            sink.settingReceived(q.setting, r);
            for (int bit = 0; bit < 8; ++bit)
                sink.groupReceived(q.firstGroup + bit, !answered        ? Membership::Unknown
                                                       : (r >> bit) & 1 ? Membership::In
                                                                        : Membership::Out);
            break;
        }
    }
    return silent ? DownloadEnd::BridgeSilent : DownloadEnd::Completed;
}

QStringList uploadSettings(FrameRoute &route, const dali::Address &ballast, SettingsSource &source,
                           QStringList *written)
{
    QStringList skipped;
    for (const UploadStep &step : UploadSteps) {
        if (route.ending())
            break;
        if (step.kind == UploadStep::Store) {
            const std::optional<int> value = source.settingToSend(step.setting);
            if (!value || *value < 0 || *value > step.highest) {
                skipped << settingCaption(step.setting);
                continue;
            }
            // The register load reaches every ballast; only the target stores it. A value the
            // register holds already (the scenes a ballast leaves out, a level twice) is not
            // loaded again.
            route.loadDtr0(*value);
            route.send(dali::command(ballast, step.storeCommand));
            if (written)
                *written << settingCaption(step.setting);
        } else {
            const Membership m = source.groupToSend(step.group);
            if (m == Membership::Unknown) {
                skipped << groupCaption(step.group);
                continue;
            }
            const dali::CommandId command =
                (m == Membership::In ? dali::AddToGroup0 : dali::RemoveFromGroup0) + step.group;
            route.send(dali::command(ballast, command));
            if (written)
                *written << groupCaption(step.group);
        }
    }
    return skipped;
}

// --- A backup's values as sink and source

namespace {

// The download into a backup's values: the answers as they are, a failed query as its code.
class StoredSink : public SettingsSink
{
public:
    explicit StoredSink(StoredSettings &settings) : m_settings(settings) {}

    void settingReceived(Setting setting, qint16 value) override
    {
        const SettingRow &row = settingRow(setting);
        if (row.part == Part::GroupBits) {
            // Half the memberships unknown makes the whole list unknown.
            if (value < 0)
                m_failedGroups = value;
            return;
        }
        if (int *stored = storedValue(m_settings, row))
            *stored = value;
    }
    void groupReceived(int group, Membership membership) override
    {
        if (membership == Membership::In)
            m_groups |= 1 << group;
    }
    // Every download asks for the groups: a backup keeps them and a restore writes them.
    void finish() { m_settings.groups = m_failedGroups < 0 ? m_failedGroups : m_groups; }

private:
    StoredSettings &m_settings;
    int m_groups = 0;
    int m_failedGroups = 0;
};

// The upload from a backup's values.
class StoredSource : public SettingsSource
{
public:
    explicit StoredSource(const StoredSettings &settings) : m_settings(settings) {}

    std::optional<int> settingToSend(Setting setting) override
    {
        if (const int *stored = storedValue(m_settings, settingRow(setting)))
            return *stored;
        return std::nullopt;
    }
    Membership groupToSend(int group) override
    {
        return m_settings.inGroup(group + 1) ? Membership::In : Membership::Out;
    }

private:
    const StoredSettings &m_settings;
};

} // namespace

void readStoredSettings(BusSession &session, const dali::Address &ballast, Asked which,
                        StoredSettings &settings, std::optional<int> deviceType)
{
    StoredSink sink(settings);
    const DownloadEnd end = downloadSettings(session, ballast, sink, which, deviceType);
    // The codes of a silent bridge are nobody's settings: the run ends.
    if (end == DownloadEnd::BridgeSilent)
        session.end(RunEnd::How::BridgeSilent);
    sink.finish();
}

void writeStoredSettings(BusSession &session, const dali::Address &ballast,
                         const StoredSettings &settings, QStringList *written)
{
    StoredSource source(settings);
    uploadSettings(session, ballast, source, written);
}

} // namespace lumenor
