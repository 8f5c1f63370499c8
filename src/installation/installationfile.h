#pragma once
// The installation file: every present ballast's stored settings, scenes and groups, on disk.
//
//   a regular file of at most 16 MiB -> bytes -> JSON document, no key given twice -> checked
//   record by record (first fault wins, named by key and ballast) -> Installation
//   and back:   Installation -> indented JSON -> temporary file beside the target -> renamed
//
// Nothing here knows the bus or a window: backup, restore and verify read and write these
// records, and the command line tool and the window only name the file and show the outcome.
//
// A file is a promise to users: a later version may add keys (they are ignored here), but the
// meaning of the keys below does not change within version 1.

#include "core/atomicfile.h"
#include "dali/settingstable.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace lumenor::inst {

inline constexpr char FormatName[] = "lumenor-installation";
inline constexpr int FormatVersion = 1;
// A backup of 64 ballasts is some 30 KiB; anything far larger is not an installation file, and
// reading it whole (a device, a file grown by mistake) could take all the memory there is.
inline constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;

// A level of 255 (the DALI value MASK) in a scene means "not in the scene"; the file writes it
// as null.
inline constexpr int NotInScene = 255;

// The colour temperature limits a Tc ballast (device type 8) keeps, in kelvin as the file writes
// them; warm is the low number. Read back from the bus, a value may be the negative result code
// of a query that failed.
struct ColourLimits
{
    int warmestKelvin = 0;
    int coolestKelvin = 0;

    bool operator==(const ColourLimits &) const = default;
};
// What a colour temperature in the file may be: whatever 16 bits of mirek (1-65534) can carry.
inline constexpr int LowestKelvin = 16;
inline constexpr int HighestKelvin = 1'000'000;

// One ballast's stored configuration, at its short address: the values the settings table
// says a backup keeps (dali/settingstable.h), and who the ballast was when it was saved (its
// memory bank 0), where the file records it.
struct GearRecord : StoredSettings
{
    int address = 0; // short address 0-63
    // Optional keys "gtin" and "identification_number": strings of decimal digits, as
    // lumenorctl info --json prints them, so no digit of a 64-bit number is lost.
    // null: the ballast holds MASK there, a value it does not know (the flag below; the number
    // is empty then). No key: not recorded (files of earlier backups).
    std::optional<quint64> gtin;
    std::optional<quint64> identificationNumber;
    bool gtinUnknown = false;
    bool identificationNumberUnknown = false;
    // Optional key "colour": the limits of a colour temperature ballast, empty for other gear
    // and in files of earlier backups.
    std::optional<ColourLimits> colour;
    // Optional key "energy_kwh": the ballast's energy counter (memory bank 202) when the backup
    // was made, for the use between two backups; empty for gear without the bank and in files
    // of earlier backups. Never written to a ballast, never compared.
    std::optional<double> energyKwh;

    bool operator==(const GearRecord &) const = default;
};

struct Installation
{
    QDateTime saved; // invalid when the file did not say
    QList<GearRecord> gear;

    const GearRecord *find(int address) const;
};

// What reading gave: the installation, or the first fault found as one line of text that
// names the key and the ballast ("address 7: \"min_level\" 300 is out of range 0-255").
struct ReadResult
{
    Installation installation;
    QString error; // empty when the file is good

    bool ok() const { return error.isEmpty(); }
};

ReadResult parseInstallation(const QByteArray &bytes);
// Refuses, before reading a byte, what is not a regular file (a device, a FIFO, a folder) and
// a file larger than MaxFileBytes.
ReadResult readInstallationFile(const QString &path);

// UTF-8, indented; the gear in ascending address order, groups ascending.
QByteArray installationJson(const Installation &installation);

// A backup's file, made in two steps: open() refuses a target that is not a regular file and
// creates the temporary file beside it, before the bus is asked anything; commit() writes the
// installation and renames it over `path` only when every byte is on disk. A failure at any
// point, or a writer dropped without commit(), leaves an earlier file as it was. On failure
// `error` says why, to follow the file's name: "cannot be written (No space left on device)".
class InstallationWriter
{
public:
    explicit InstallationWriter(const QString &path) : m_file(path) {}
    bool open(QString *error);
    bool commit(const Installation &installation, QString *error);

private:
    AtomicFile m_file;
};

// Both steps at once.
bool writeInstallationFile(const QString &path, const Installation &installation, QString *error);

// Which keys a comparison looks at: a restore checks what it wrote; a verify checks
// everything the file records, the kind of ballast included.
enum class Compare
{
    Written,    // settings, scenes and groups
    Everything, // also device_type and physical_minimum
};

// One line per difference between the ballast as found on the bus and its record in the
// file, in the order of the file's keys: "address 7: min_level 1, file 20". The colour limits
// are compared where the file has them, as the gear hold them (in mirek), so a backup's
// 2703 K, read back, is the 2700 K of a file written by hand.
QStringList gearDifferences(const GearRecord &bus, const GearRecord &file, Compare what);
// The line for a ballast whose identification number is not the file's: another ballast is
// at the address ("address 7: another ballast (identification number 12, file 34)"); empty
// when either does not record one, or both are the same.
QString identityDifference(const GearRecord &bus, const GearRecord &file);
// The keys of a record read from the bus whose query failed ("min_level", "scene 3",
// "groups"), in the order of the file.
QStringList failedKeys(const GearRecord &bus);
// Whether any query of the record failed with this result code.
bool anyFailedWith(const GearRecord &bus, int code);
// The line for a ballast of the file that did not answer: "address 40: absent".
QString absentLine(int address);

} // namespace lumenor::inst
